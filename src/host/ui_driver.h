// The UI side of the plugin's channels in the headless host: asks the host for views, invokes
// methods on channels, receives the replies, and records every method invocation that the
// platform side sends, each with the virtual time at which it arrived and the exact bytes that
// crossed the messenger, and every one that the UI's end discarded because the channel had no
// handler yet and its buffer was full (headless_messenger.h).
//
// Everything arrives through the task loop, so records appear only as the loop runs. Not
// thread-safe.
#ifndef VYN_HOST_UI_DRIVER_H_
#define VYN_HOST_UI_DRIVER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/headless_messenger.h"
#include "host/task_loop.h"
#include "platform/message_codec.h"
#include "platform/method_call.h"
#include "platform/native_view.h"

namespace vyn {

// A method invocation that reached the UI (an "event", say).
struct UiInvocation {
  int64_t time = 0;
  std::string channel;
  std::string method;
  Value arguments;
  // Why the bytes could not be decoded as a method call; empty when they could.
  std::string decodeError;
  std::vector<uint8_t> bytes;
  // What the UI answered with, back across the messenger (empty when no answer was asked for).
  std::vector<uint8_t> answer;
};

// A reply that reached the UI for one of its calls.
struct UiReply {
  int64_t time = 0;
  std::string channel;
  std::string method;
  // The decoded answer: a success value, an error, or not implemented (an empty reply). Null
  // when the bytes did not decode.
  MethodResponse response;
  // Why the reply's bytes could not be decoded; empty when they could.
  std::string decodeError;
  std::vector<uint8_t> bytes;
};

// A method invocation that the UI's end discarded: it came on a channel whose handler was not set
// yet, and a later message pushed it out of the channel's buffer. Never seen by the UI.
struct UiDiscard {
  UiInvocation invocation;  // with the time of the discard, and no answer
};

// Everything the UI received or lost, in arrival order.
using UiRecord = std::variant<UiInvocation, UiReply, UiDiscard>;

class UiDriver {
 public:
  using Observer = std::function<void(const UiRecord& record)>;

  // `messenger` is the UI end; `loop` supplies the clock and must outlive the driver. The driver
  // records what the messenger discards from now on.
  UiDriver(std::shared_ptr<UiMessenger> messenger, const TaskLoop& loop);
  UiDriver(const UiDriver&) = delete;
  UiDriver& operator=(const UiDriver&) = delete;
  ~UiDriver();

  // Starts recording the invocations that arrive on `channel`; they are answered with no value
  // (bytes that are no method call get the empty reply, and are recorded with their error).
  void listen(const std::string& channel);
  void stopListening(const std::string& channel);

  // Asks the host for a view on the platform-views channel (platform_views_channel.h), with
  // `args` (absent: none) encoded by the standard message codec, as a UI's platform-view widget
  // does. The reply is recorded when it arrives; once it says the view is made, the driver listens
  // on `channel` (empty: on none), as a UI sets a view channel's handler in its view-created
  // callback. So what the view sends while it is made waits in that channel's buffer, or is
  // discarded from it, until then.
  void createView(int64_t viewId, const std::string& viewType, const std::optional<Value>& args,
                  const Rect& frame, const std::string& channel);
  // Asks the host to let the view go ("dispose" on the platform-views channel).
  void destroyView(int64_t viewId);

  // Sends a method call on `channel` and returns the bytes sent. The reply is recorded when the
  // loop delivers it.
  std::vector<uint8_t> invoke(const std::string& channel, const std::string& method,
                              const Value& arguments);
  // Sends raw bytes as a call on `channel` (for malformed input); the reply is recorded as above,
  // under the method name `label`.
  void sendRaw(const std::string& channel, std::vector<uint8_t> bytes, const std::string& label);

  // Called for each record as it arrives, after it is stored.
  void setObserver(Observer observer) { observer_ = std::move(observer); }

  const std::vector<UiRecord>& records() const { return records_; }
  // The invocations that arrived on `channel` (all channels when empty) named `method` (any name
  // when empty).
  std::vector<UiInvocation> invocations(const std::string& channel,
                                        const std::string& method = "event") const;
  std::vector<UiReply> replies(const std::string& channel = "") const;
  void clear() { records_.clear(); }

 private:
  void record(const UiRecord& r);
  // `sendRaw`, then `then` with the reply once it is recorded.
  void sendRaw(const std::string& channel, std::vector<uint8_t> bytes, const std::string& label,
               std::function<void(const UiReply&)> then);

  // The invocation as it reached the UI's end, decoded.
  UiInvocation received(const std::string& channel, std::vector<uint8_t> message) const;

  const std::shared_ptr<UiMessenger> messenger_;
  const TaskLoop& loop_;
  std::vector<UiRecord> records_;
  std::vector<std::string> listening_;
  Observer observer_;
  // Replies may arrive after the driver is gone; they check this first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vyn

#endif  // VYN_HOST_UI_DRIVER_H_
