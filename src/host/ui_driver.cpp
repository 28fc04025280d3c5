/*
 * Plays the UI's side of the messenger and records what happens there. Incoming and discarded
 * messages are decoded by `received`, answers by the callback in the longer `sendRaw`, and both
 * kinds end in `record`, which stores them and tells the observer. Sending does not wait: answers
 * come as the loop runs. The callbacks given to the messenger share `alive_`, which the destructor
 * clears, since they may be called after the driver is gone.
 */
#include "host/ui_driver.h"

#include <algorithm>
#include <utility>

#include "host/platform_views_channel.h"
#include "platform/standard_message_codec.h"
#include "platform/standard_method_codec.h"

namespace vyn {

UiDriver::UiDriver(std::shared_ptr<UiMessenger> messenger, const TaskLoop& loop)
    : messenger_(std::move(messenger)), loop_(loop) {
  messenger_->setDiscardObserver(
      [this, alive = alive_](const std::string& channel, const std::vector<uint8_t>& message) {
        if (*alive) record(UiDiscard{received(channel, message)});
      });
}

UiDriver::~UiDriver() {
  *alive_ = false;
  // The messenger is shared and may outlive the driver, so the observer and the handlers are taken
  // off it. Answers still on their way cannot be taken back; for those the flag cleared above does
  // the work.
  messenger_->setDiscardObserver(nullptr);
  for (const std::string& channel : listening_) messenger_->setMessageHandler(channel, nullptr);
}

// Only builds the record; the callers store it. A message that does not decode as a method call
// still gives one, with the error set and the method and arguments left at their defaults.
UiInvocation UiDriver::received(const std::string& channel, std::vector<uint8_t> message) const {
  Decoded<MethodCall> call = StandardMethodCodec::sharedInstance().decodeMethodCall(message);
  UiInvocation invocation;
  invocation.time = loop_.now();
  invocation.channel = channel;
  if (call.ok()) {
    invocation.method = std::move(call.value().method);
    invocation.arguments = std::move(call.value().arguments);
  } else {
    invocation.decodeError = call.error();
  }
  // Moved last, as the decoding above reads the same bytes.
  invocation.bytes = std::move(message);
  return invocation;
}

void UiDriver::listen(const std::string& channel) {
  // Listed once however often it is called for, so that a single `stopListening` takes the channel
  // off the list.
  if (std::find(listening_.begin(), listening_.end(), channel) == listening_.end()) {
    listening_.push_back(channel);
  }
  // Setting the handler also lets the messenger hand over what it buffered for the channel, so
  // messages sent before this call may still arrive here.
  messenger_->setMessageHandler(
      channel,
      [this, alive = alive_, channel](std::vector<uint8_t> message, const BinaryReply& reply) {
        if (!*alive) return;
        UiInvocation invocation = received(channel, std::move(message));
        // A decoded call is answered with a success holding a null value; one that does not decode
        // gets the empty answer.
        if (reply && invocation.decodeError.empty())
          invocation.answer = StandardMethodCodec::sharedInstance().encodeResponse(Value());
        // Copied before the invocation is moved into the record, which keeps the answer as well.
        // Recording comes first, so the observer hears of the call before its sender gets the
        // answer.
        std::vector<uint8_t> answer = invocation.answer;
        record(std::move(invocation));
        if (reply) reply(std::move(answer));
      });
}

void UiDriver::stopListening(const std::string& channel) {
  auto it = std::find(listening_.begin(), listening_.end(), channel);
  // A channel that this driver does not listen to is left alone, along with any handler set there
  // by others.
  if (it == listening_.end()) return;
  listening_.erase(it);
  messenger_->setMessageHandler(channel, nullptr);
}

void UiDriver::createView(int64_t viewId, const std::string& viewType,
                          const std::optional<Value>& args, const Rect& frame,
                          const std::string& channel) {
  PlatformViewRequest request{viewId, viewType, std::nullopt, frame};
  // Without `args` the call has no params at all, whereas a null Value is still encoded and sent
  // as params.
  if (args) request.params = StandardMessageCodec::sharedInstance().encodeMessage(*args);
  std::vector<uint8_t> bytes =
      StandardMethodCodec::sharedInstance().encodeMethodCall(createViewCall(request));
  sendRaw(kPlatformViewsChannel, std::move(bytes), "create", [this, channel](const UiReply& r) {
    const Value* made = std::get_if<Value>(&r.response);
    // Listens only after a success. `decodeError` is checked as well, because an undecodable
    // answer leaves `response` at its default, which says nothing of what the host did.
    if (made != nullptr && r.decodeError.empty() && !channel.empty()) listen(channel);
  });
}

void UiDriver::destroyView(int64_t viewId) {
  sendRaw(kPlatformViewsChannel,
          StandardMethodCodec::sharedInstance().encodeMethodCall(disposeViewCall(viewId)),
          "dispose");
}

std::vector<uint8_t> UiDriver::invoke(const std::string& channel, const std::string& method,
                                      const Value& arguments) {
  std::vector<uint8_t> bytes =
      StandardMethodCodec::sharedInstance().encodeMethodCall(MethodCall{method, arguments});
  // Sends a copy, so that the caller gets back the very bytes that were sent.
  sendRaw(channel, bytes, method);
  return bytes;
}

void UiDriver::sendRaw(const std::string& channel, std::vector<uint8_t> bytes,
                       const std::string& label) {
  sendRaw(channel, std::move(bytes), label, nullptr);
}

void UiDriver::sendRaw(const std::string& channel, std::vector<uint8_t> bytes,
                       const std::string& label, std::function<void(const UiReply&)> then) {
  messenger_->send(
      channel, std::move(bytes),
      [this, alive = alive_, channel, label, then = std::move(then)](std::vector<uint8_t> answer) {
        // The driver may be gone by the time the loop delivers the answer.
        if (!*alive) return;
        UiReply reply;
        reply.time = loop_.now();
        reply.channel = channel;
        reply.method = label;
        Decoded<MethodResponse> response =
            StandardMethodCodec::sharedInstance().decodeResponse(answer);
        if (response.ok()) {
          reply.response = std::move(response.value());
        } else {
          reply.decodeError = response.error();
        }
        reply.bytes = std::move(answer);
        // Recorded before `then` runs, so a view's "create" reply stands in the records ahead of
        // anything that arrives on the channel `then` starts listening to.
        record(reply);
        if (then) then(reply);
      });
}

// An empty channel or method matches everything. Calls that failed to decode have no method name,
// so a method filter leaves them out, and discarded messages are a record type of their own and
// not returned.
std::vector<UiInvocation> UiDriver::invocations(const std::string& channel,
                                                const std::string& method) const {
  std::vector<UiInvocation> found;
  for (const UiRecord& r : records_) {
    const UiInvocation* invocation = std::get_if<UiInvocation>(&r);
    if (invocation == nullptr) continue;
    if (!channel.empty() && invocation->channel != channel) continue;
    if (!method.empty() && invocation->method != method) continue;
    found.push_back(*invocation);
  }
  return found;
}

std::vector<UiReply> UiDriver::replies(const std::string& channel) const {
  std::vector<UiReply> found;
  for (const UiRecord& r : records_) {
    const UiReply* reply = std::get_if<UiReply>(&r);
    if (reply != nullptr && (channel.empty() || reply->channel == channel)) found.push_back(*reply);
  }
  return found;
}

void UiDriver::record(const UiRecord& r) {
  // Stored before the observer is told, so an observer that reads the records finds this one among
  // them.
  records_.push_back(r);
  if (!observer_) return;
  // Copies: the observer may clear the records or replace itself.
  Observer observer = observer_;
  // Passes the caller's object and not the stored element, which would dangle if the observer
  // cleared the records.
  observer(r);
}

}  // namespace vyn
