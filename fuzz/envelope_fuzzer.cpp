// The reply-envelope decoder on arbitrary bytes: a success value, an error (text code, text or
// null message, details, optional stack trace), the not-implemented marker for no bytes, or an
// error text; in work linear in the input, and a decoded reply survives encoding again.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <variant>

#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vyn;
  const StandardMethodCodec& codec = StandardMethodCodec::sharedInstance();
  const auto decode = [&](ByteSpan bytes) { return codec.decodeResponse(bytes); };
  const Decoded<MethodResponse> decoded = fuzz::decodeWithin(ByteSpan(data, size), decode);
  if (!decoded.ok()) return 0;
  fuzz::check(std::holds_alternative<MethodNotImplemented>(decoded.value()) == (size == 0),
              "not implemented is no bytes, and only that");
  fuzz::checkRoundTrip(
      decoded.value(), [&](const MethodResponse& r) { return codec.encodeResponse(r); }, decode,
      std::equal_to<>(), "reply");
  return 0;
}
