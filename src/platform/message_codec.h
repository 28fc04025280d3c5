// A message codec: values to bytes and back, as the host's channels carry them. The standard one
// is platform/standard_message_codec.h. Implementations are stateless; any thread may use them.
#ifndef VYN_PLATFORM_MESSAGE_CODEC_H_
#define VYN_PLATFORM_MESSAGE_CODEC_H_

#include <cstdint>
#include <span>
#include <vector>

#include "platform/decoded.h"
#include "platform/value.h"

namespace vyn {

using Bytes = std::vector<uint8_t>;
using ByteSpan = std::span<const uint8_t>;

class MessageCodec {
 public:
  MessageCodec() = default;
  MessageCodec(const MessageCodec&) = delete;
  MessageCodec& operator=(const MessageCodec&) = delete;
  virtual ~MessageCodec() = default;

  virtual Bytes encodeMessage(const Value& value) const = 0;
  // Decodes exactly one value that fills `bytes` to the end.
  virtual Decoded<Value> decodeMessage(ByteSpan bytes) const = 0;
};

}  // namespace vyn

#endif  // VYN_PLATFORM_MESSAGE_CODEC_H_
