// The host program's account of a run: one line per thing that happened, either readable by a
// person or as one JSON object per line.
//
// Lines are written and flushed as they come, so a person typing steps sees each step's outcome
// at once. Values print in the JSON form of cli/json_value.h: exact in JSON lines, with every
// integer bare in readable lines.
#ifndef VYN_CLI_TRANSCRIPT_H_
#define VYN_CLI_TRANSCRIPT_H_

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/ui_driver.h"
#include "platform/native_view.h"
#include "platform/value.h"
#include "sim/player_log.h"

namespace vyn {

struct TranscriptOptions {
  bool json = false;       // one JSON object per line instead of readable lines
  bool playerLog = false;  // also every operation the plugin makes on a vendor player
  bool wire = false;       // also the bytes of every call, event and reply
};

class Transcript {
 public:
  // `out` must outlive the transcript.
  Transcript(std::ostream& out, TranscriptOptions options);

  const TranscriptOptions& options() const { return options_; }

  // A scenario comment, shown as narration in readable output only.
  void comment(const std::string& text);
  // A view the host created: its native view's number, frame and background.
  void created(int64_t time, int64_t viewId, int rootNumber, const NativeView& root,
               const std::optional<Value>& args);
  void destroyed(int64_t time, int64_t viewId);
  void call(int64_t time, int64_t viewId, const std::string& method,
            const std::optional<Value>& args, const std::vector<uint8_t>& bytes);
  void invocation(int64_t viewId, const UiInvocation& invocation);
  void reply(int64_t viewId, const UiReply& reply);
  // An operation on player `player`; `rootNumber` is the number of the native view it names
  // (0 when it names none or one the transcript does not know). Written only with `playerLog`.
  void playerOp(int64_t time, int64_t player, const PlayerOp& op, int rootNumber);

 private:
  void write(const std::string& line);

  std::ostream& out_;
  const TranscriptOptions options_;
};

// The readable form of an "event" payload: type, position, duration, buffered position,
// buffering flag and speed, then any other keys.
std::string describeEvent(const Value& payload);

}  // namespace vyn

#endif  // VYN_CLI_TRANSCRIPT_H_
