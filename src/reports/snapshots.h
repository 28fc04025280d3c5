// The pictures of a run, for `vyn-host --snapshots DIR`: what each view shows, written as a PNG
// file at the moments that tell the story of its picture. A view's first frame is written when
// its "firstFrame" event arrives, a rebind (a session's player set up on another view than
// before) once the step that made it is over, and every live view at the end of the run. Files
// are named after the virtual time, the view and the moment, so that they sort in the order
// they were taken: "000300ms-view1-firstFrame.png".
//
// Watches the items of the run's record; used on the runner's thread only.
#ifndef VYN_REPORTS_SNAPSHOTS_H_
#define VYN_REPORTS_SNAPSHOTS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/native_view.h"
#include "reports/run_record.h"

namespace vyn {

class StorySnapshots {
 public:
  // Finds the native view of a live view id, or nullptr.
  using ViewFinder = std::function<std::shared_ptr<NativeView>(int64_t viewId)>;
  using Clock = std::function<int64_t()>;

  StorySnapshots(std::string directory, ViewFinder findView, Clock now);

  // Makes the directory where it is missing. Returns what went wrong, or an empty text.
  std::string prepare();
  // Sees every item of the record, as it is added.
  void observe(const TranscriptItem& item);
  // Writes the rebinds of the step just run. Returns the first thing that went wrong since the
  // last call (a first frame that could not be written, say), or an empty text.
  std::string afterStep();
  // Writes every live view, as the run ends.
  std::string atEnd();

  const std::vector<std::string>& written() const { return written_; }

 private:
  void write(int64_t viewId, std::string_view moment);

  const std::string directory_;
  const ViewFinder findView_;
  const Clock now_;
  // Views by their native view's number, and which ones are still there.
  std::map<int, int64_t> viewOfRoot_;
  std::set<int64_t> liveViews_;
  // The native view each player was last set up on.
  std::map<int64_t, int> rootOfPlayer_;
  std::vector<int64_t> rebound_;
  std::string error_;
  std::vector<std::string> written_;
};

}  // namespace vyn

#endif  // VYN_REPORTS_SNAPSHOTS_H_
