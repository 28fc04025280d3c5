// A method codec: method calls and their replies to bytes and back. The standard one is
// platform/standard_method_codec.h. Implementations are stateless; any thread may use them.
#ifndef VYN_PLATFORM_METHOD_CODEC_H_
#define VYN_PLATFORM_METHOD_CODEC_H_

#include <string_view>

#include "platform/decoded.h"
#include "platform/message_codec.h"
#include "platform/method_call.h"
#include "platform/written_arguments.h"

namespace vyn {

class MethodCodec {
 public:
  MethodCodec() = default;
  MethodCodec(const MethodCodec&) = delete;
  MethodCodec& operator=(const MethodCodec&) = delete;
  virtual ~MethodCodec() = default;

  virtual Bytes encodeMethodCall(const MethodCall& call) const = 0;
  // The call `method` with the value that `arguments` writes.
  virtual Bytes encodeMethodCall(std::string_view method,
                                 const WrittenArguments& arguments) const = 0;
  virtual Decoded<MethodCall> decodeMethodCall(ByteSpan bytes) const = 0;
  // Success and error replies; the not-implemented marker encodes as no bytes at all, and no
  // bytes decode as that marker.
  virtual Bytes encodeResponse(const MethodResponse& response) const = 0;
  virtual Decoded<MethodResponse> decodeResponse(ByteSpan bytes) const = 0;
};

}  // namespace vyn

#endif  // VYN_PLATFORM_METHOD_CODEC_H_
