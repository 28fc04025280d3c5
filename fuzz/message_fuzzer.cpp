// The message decoder on arbitrary bytes: a value or an error, never a crash, in work linear in
// the input; a decoded value survives encoding again.
#include <cstddef>
#include <cstdint>

#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vyn;
  const fuzz::WorkMeter meter;
  Decoded<Value> decoded = StandardMessageCodec::sharedInstance().decodeMessage(ByteSpan(data, size));
  meter.checkWithin(size, "decode");
  if (!decoded.ok()) {
    fuzz::check(!decoded.error().empty(), "a failed decode without a reason");
    return 0;
  }
  fuzz::checkMessageRoundTrip(decoded.value());
  return 0;
}
