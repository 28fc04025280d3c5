// The reply-envelope decoder on arbitrary bytes: a success value, an error (text code, text or
// null message, details, optional stack trace), the not-implemented marker for no bytes, or an
// error text; in work linear in the input, and a decoded reply survives encoding again.
#include <cstddef>
#include <cstdint>
#include <variant>

#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vyn;
  const StandardMethodCodec& codec = StandardMethodCodec::sharedInstance();
  const fuzz::WorkMeter meter;
  Decoded<MethodResponse> decoded = codec.decodeResponse(ByteSpan(data, size));
  meter.checkWithin(size, "decode");
  if (!decoded.ok()) {
    fuzz::check(!decoded.error().empty(), "a failed decode without a reason");
    return 0;
  }
  fuzz::check(std::holds_alternative<MethodNotImplemented>(decoded.value()) == (size == 0),
              "not implemented is no bytes, and only that");
  const Bytes bytes = codec.encodeResponse(decoded.value());
  Decoded<MethodResponse> again = codec.decodeResponse(bytes);
  fuzz::check(again.ok(), "re-encoded reply does not decode: " + again.error());
  fuzz::check(again.value() == decoded.value(), "re-encoded reply decodes to another reply");
  fuzz::check(codec.encodeResponse(again.value()) == bytes, "encoding is not stable");
  return 0;
}
