// The host program's account of a run: one item per thing that happened, built once and written
// either readable by a person or as one JSON object per line.
//
// Lines are written and flushed as they come, so a person typing steps sees each step's outcome
// at once. Values print in the JSON form of cli/json_value.h: exact in JSON lines, with every
// integer bare in readable lines. Observers see every item, whatever is written.
#ifndef VYN_CLI_TRANSCRIPT_H_
#define VYN_CLI_TRANSCRIPT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "host/ui_driver.h"
#include "platform/native_view.h"
#include "platform/value.h"
#include "players/doubles/player_log.h"

namespace vyn {

struct TranscriptOptions {
  bool json = false;       // one JSON object per line instead of readable lines
  bool playerLog = false;  // also every operation the plugin makes on a vendor player
  bool wire = false;       // also the bytes of every call, event and reply
};

// A scenario comment, shown as narration in readable output only.
struct CommentItem {
  std::string text;
};
// A view the host created: its native view's number, frame and background.
struct CreatedItem {
  int64_t time = 0;
  int64_t viewId = 0;
  int rootNumber = 0;
  Rect frame;
  Color background;
  std::optional<Value> args;
};
struct DestroyedItem {
  int64_t time = 0;
  int64_t viewId = 0;
};
// A call the UI made, with its bytes on the wire.
struct CallItem {
  int64_t time = 0;
  int64_t viewId = 0;
  std::string method;
  std::optional<Value> args;
  std::vector<uint8_t> bytes;
};
// Something the plugin invoked on a view's channel (an event, normally).
struct InvocationItem {
  int64_t viewId = 0;
  UiInvocation invocation;
};
struct ReplyItem {
  int64_t viewId = 0;
  UiReply reply;
};
// An operation on player `player`; `rootNumber` is the number of the native view it names (0
// when it names none or one the transcript does not know). Written only with `playerLog`.
struct PlayerOpItem {
  int64_t time = 0;
  int64_t player = 0;
  PlayerOp op;
  int rootNumber = 0;
};
// The run is over at `time`: the last item of every run, for observers only (neither form
// writes it), so that what is still going on can be closed at the run's end.
struct RunEndItem {
  int64_t time = 0;
};

using TranscriptItem = std::variant<CommentItem, CreatedItem, DestroyedItem, CallItem,
                                    InvocationItem, ReplyItem, PlayerOpItem, RunEndItem>;

// Renders items as lines of one form (defined where the transcript is).
class TranscriptWriter;

class Transcript {
 public:
  using Observer = std::function<void(const TranscriptItem& item)>;

  // `out` must outlive the transcript.
  Transcript(std::ostream& out, TranscriptOptions options);
  ~Transcript();

  const TranscriptOptions& options() const { return options_; }

  // Writes the item's line (player operations only with `playerLog`) and shows it to the
  // observers.
  void add(const TranscriptItem& item);
  void addObserver(Observer observer) { observers_.push_back(std::move(observer)); }

 private:
  std::ostream& out_;
  const TranscriptOptions options_;
  const std::unique_ptr<TranscriptWriter> writer_;
  std::vector<Observer> observers_;
};

// Milliseconds as seconds with three decimals: 1500 as "1.500s".
std::string secondsText(int64_t ms);

// The readable form of an "event" payload: type, position, duration, buffered position,
// buffering flag and speed, then any other keys.
std::string describeEvent(const Value& payload);

// The type of an "event" payload: its "type" entry when that is text, else nullptr.
const std::string* eventTypeOf(const Value& payload);

}  // namespace vyn

#endif  // VYN_CLI_TRANSCRIPT_H_
