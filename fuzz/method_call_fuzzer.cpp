// The method-call decoder on arbitrary bytes: a call (a text name and one arguments value) or an
// error, in work linear in the input; a decoded call encodes to bytes that decode to the same call.
#include <cstddef>
#include <cstdint>

#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vyn;
  const StandardMethodCodec& codec = StandardMethodCodec::sharedInstance();
  const auto decode = [&](ByteSpan bytes) { return codec.decodeMethodCall(bytes); };
  const Decoded<MethodCall> decoded = fuzz::decodeWithin(ByteSpan(data, size), decode);
  if (!decoded.ok()) return 0;
  fuzz::checkRoundTrip(
      decoded.value(), [&](const MethodCall& call) { return codec.encodeMethodCall(call); }, decode,
      [](const MethodCall& a, const MethodCall& b) {
        return a.method == b.method && a.arguments == b.arguments;
      },
      "call");
  return 0;
}
