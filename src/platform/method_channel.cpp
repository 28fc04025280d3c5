/*
 * Ties a channel name on a shared messenger to a codec: incoming bytes are decoded, handled and
 * answered through it, while outgoing calls are encoded and sent without a reply callable.
 */
#include "platform/method_channel.h"

#include <utility>

namespace vyn {

MethodChannel::MethodChannel(std::string name, std::shared_ptr<BinaryMessenger> messenger,
                             const MethodCodec& codec)
    : name_(std::move(name)), messenger_(std::move(messenger)), codec_(codec) {}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
  if (!handler) {
    messenger_->setMessageHandler(name_, nullptr);
    return;
  }
  // The closure below captures the codec itself, not `this`, so it stays usable after the channel
  // is gone, as long as the codec lives.
  const MethodCodec& codec = codec_;
  messenger_->setMessageHandler(name_, [&codec, handler = std::move(handler)](
                                           std::vector<uint8_t> message, BinaryReply binaryReply) {
    Decoded<MethodCall> call = codec.decodeMethodCall(message);
    if (!call.ok()) {
      // The not-implemented marker encodes to the same empty reply.
      if (binaryReply) binaryReply({});
      return;
    }
    auto answer = [&codec, binaryReply = std::move(binaryReply),
                   answered = false](const MethodResponse& response) mutable {
      if (answered) return;
      // Set before replying, so that re-entering this same callable sends nothing more.
      answered = true;
      if (binaryReply) binaryReply(codec.encodeResponse(response));
    };
    // `call` is a local: a handler that answers later must copy what it needs.
    handler(call.value(), MethodReply(std::move(answer)));
  });
}

void MethodChannel::invokeMethod(const std::string& method, Value arguments) {
  messenger_->send(name_, codec_.encodeMethodCall(MethodCall{method, std::move(arguments)}),
                   nullptr);
}

void MethodChannel::invokeMethod(std::string_view method, const WrittenArguments& arguments) {
  messenger_->send(name_, codec_.encodeMethodCall(method, arguments), nullptr);
}

}  // namespace vyn
