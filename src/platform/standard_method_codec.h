// The host's standard method codec: method calls and their replies to bytes and back, byte for
// byte as the real host writes and reads them. A call is its method name as text, then its
// arguments value; a reply is the success envelope and its value, the error envelope with its
// code, message, details and an optional stack trace, or no bytes at all for "not implemented".
// Decoding never throws. Stateless; any thread may use it.
#ifndef VYN_PLATFORM_STANDARD_METHOD_CODEC_H_
#define VYN_PLATFORM_STANDARD_METHOD_CODEC_H_

#include <string_view>

#include "platform/method_codec.h"

namespace vyn {

class StandardMethodCodec final : public MethodCodec {
 public:
  // The one shared instance; it holds no state.
  static const StandardMethodCodec& sharedInstance();

  Bytes encodeMethodCall(const MethodCall& call) const override;
  Bytes encodeMethodCall(std::string_view method, const WrittenArguments& arguments) const override;
  Decoded<MethodCall> decodeMethodCall(ByteSpan bytes) const override;
  Bytes encodeResponse(const MethodResponse& response) const override;
  Decoded<MethodResponse> decodeResponse(ByteSpan bytes) const override;
};

}  // namespace vyn

#endif  // VYN_PLATFORM_STANDARD_METHOD_CODEC_H_
