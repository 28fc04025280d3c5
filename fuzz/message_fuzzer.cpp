// The message decoder on arbitrary bytes: a value or an error, never a crash, in work linear in
// the input; a decoded value survives encoding again.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vyn;
  const StandardMessageCodec& codec = StandardMessageCodec::sharedInstance();
  const auto decode = [&](ByteSpan bytes) { return codec.decodeMessage(bytes); };
  const Decoded<Value> decoded = fuzz::decodeWithin(ByteSpan(data, size), decode);
  if (!decoded.ok()) return 0;
  fuzz::checkRoundTrip(
      decoded.value(), [&](const Value& v) { return codec.encodeMessage(v); }, decode,
      std::equal_to<>(), "value");
  return 0;
}
