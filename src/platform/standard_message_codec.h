// The host's standard message codec: values to bytes and back, byte for byte as the real host
// writes and reads them. Decoding never throws: truncated input, sizes beyond the input, unknown
// type bytes, nesting deeper than `kMaxDepth` and trailing bytes all give an error. Stateless; any
// thread may use it.
#ifndef VYN_PLATFORM_STANDARD_MESSAGE_CODEC_H_
#define VYN_PLATFORM_STANDARD_MESSAGE_CODEC_H_

#include "platform/message_codec.h"
#include "platform/standard_reader.h"

namespace vyn {

class StandardMessageCodec final : public MessageCodec {
 public:
  // Lists and maps nested deeper than this are refused when decoding.
  static constexpr int kMaxDepth = StandardReader::kMaxDepth;

  // The one shared instance; it holds no state.
  static const StandardMessageCodec& sharedInstance();

  Bytes encodeMessage(const Value& value) const override;
  Decoded<Value> decodeMessage(ByteSpan bytes) const override;
};

}  // namespace vyn

#endif  // VYN_PLATFORM_STANDARD_MESSAGE_CODEC_H_
