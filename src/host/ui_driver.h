// The UI side of the plugin's channels in the headless host: invokes methods on channels, receives
// the replies, and records every method invocation that the platform side sends, each with the
// virtual time at which it arrived and the exact bytes that crossed the messenger.
//
// Everything arrives through the task loop, so records appear only as the loop runs. Not
// thread-safe.
#ifndef VYN_HOST_UI_DRIVER_H_
#define VYN_HOST_UI_DRIVER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "host/task_loop.h"
#include "platform/binary_messenger.h"
#include "platform/message_codec.h"
#include "platform/method_call.h"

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

// Everything the UI received, in arrival order.
using UiRecord = std::variant<UiInvocation, UiReply>;

class UiDriver {
 public:
  using Observer = std::function<void(const UiRecord& record)>;

  // `messenger` is the UI end; `loop` supplies the clock and must outlive the driver.
  UiDriver(std::shared_ptr<BinaryMessenger> messenger, const TaskLoop& loop);
  UiDriver(const UiDriver&) = delete;
  UiDriver& operator=(const UiDriver&) = delete;
  ~UiDriver();

  // Starts recording the invocations that arrive on `channel`; they are answered with no value
  // (bytes that are no method call get the empty reply, and are recorded with their error).
  void listen(const std::string& channel);
  void stopListening(const std::string& channel);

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

  const std::shared_ptr<BinaryMessenger> messenger_;
  const TaskLoop& loop_;
  std::vector<UiRecord> records_;
  std::vector<std::string> listening_;
  Observer observer_;
  // Replies may arrive after the driver is gone; they check this first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vyn

#endif  // VYN_HOST_UI_DRIVER_H_
