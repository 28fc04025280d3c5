// A run's record: one item per thing that happened, in the order it happened. The program's
// runner makes the items and its transcript prints them; the reports (the session summary, the
// timeline, the snapshots) are made from them alone.
//
// Times are the run's milliseconds: virtual on the simulated players' clock, wall time since the
// start on the real engine's.
#ifndef VYN_REPORTS_RUN_RECORD_H_
#define VYN_REPORTS_RUN_RECORD_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/ui_driver.h"
#include "platform/native_view.h"
#include "platform/value.h"
#include "players/doubles/player_log.h"

namespace vyn {

// A scenario comment, shown as narration in readable output only.
struct CommentItem {
  std::string text;
};
// A view the host created: its native view's number, frame and background, and the session it
// bound as the plugin found it: the controller id it is kept under and the session's number
// (sessions are numbered from 1 in the order the plugin made them).
struct CreatedItem {
  int64_t time = 0;
  int64_t viewId = 0;
  int rootNumber = 0;
  Rect frame;
  Color background;
  std::optional<Value> args;
  int64_t controllerId = 0;
  int64_t session = 0;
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
// A call the UI made on the plugin's sessions channel, with its bytes on the wire, and the
// controller id its arguments name as the plugin reads them (none when they name none).
struct SessionsCallItem {
  int64_t time = 0;
  std::string method;
  std::optional<Value> args;
  std::vector<uint8_t> bytes;
  std::optional<int64_t> controllerId;
};
// The reply to a call on the sessions channel.
struct SessionsReplyItem {
  UiReply reply;
};
// The plugin holds session `session` under `controllerId`, made by the sessions call before it
// (a "prepare") rather than by a view. Comes before that call's reply.
struct SessionMadeItem {
  int64_t time = 0;
  int64_t controllerId = 0;
  int64_t session = 0;
};
// Something the plugin invoked on a view's channel (an event, normally).
struct InvocationItem {
  int64_t viewId = 0;
  UiInvocation invocation;
};
// Something the plugin invoked on a view's channel that the UI never received: it came before
// the UI set the channel's handler, and a later message pushed it out of the channel's buffer.
struct DiscardedItem {
  int64_t viewId = 0;
  UiInvocation invocation;
};
struct ReplyItem {
  int64_t viewId = 0;
  UiReply reply;
};
// An operation on player `player`; `rootNumber` is the number of the native view it names (0
// when it names none or one the record does not know).
struct PlayerOpItem {
  int64_t time = 0;
  int64_t player = 0;
  PlayerOp op;
  int rootNumber = 0;
};
// The plugin released session `session` (a "dispose" ended it): it has left the store and sends
// nothing more. Comes before anything else the UI received after the release.
struct ReleasedItem {
  int64_t time = 0;
  int64_t session = 0;
};
// The run is over at `time`: the last item of every run, so that what is still going on can be
// closed at the run's end.
struct RunEndItem {
  int64_t time = 0;
};

using TranscriptItem =
    std::variant<CommentItem, CreatedItem, DestroyedItem, CallItem, SessionsCallItem,
                 InvocationItem, DiscardedItem, ReplyItem, SessionsReplyItem, PlayerOpItem,
                 SessionMadeItem, ReleasedItem, RunEndItem>;

// Sees each item as it is added to the record.
using ItemObserver = std::function<void(const TranscriptItem& item)>;

// The type of an "event" payload: its "type" entry when that is text, else nullptr.
const std::string* eventTypeOf(const Value& payload);

// Milliseconds as seconds with three decimals: 1500 as "1.500s".
std::string secondsText(int64_t ms);

}  // namespace vyn

#endif  // VYN_REPORTS_RUN_RECORD_H_
