// The method-call decoder on arbitrary bytes: a call (a text name and one arguments value) or an
// error, in work linear in the input; a decoded call encodes to bytes that decode to the same call.
#include <cstddef>
#include <cstdint>

#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vyn;
  const StandardMethodCodec& codec = StandardMethodCodec::sharedInstance();
  const fuzz::WorkMeter meter;
  Decoded<MethodCall> decoded = codec.decodeMethodCall(ByteSpan(data, size));
  meter.checkWithin(size, "decode");
  if (!decoded.ok()) {
    fuzz::check(!decoded.error().empty(), "a failed decode without a reason");
    return 0;
  }
  const Bytes bytes = codec.encodeMethodCall(decoded.value());
  Decoded<MethodCall> again = codec.decodeMethodCall(bytes);
  fuzz::check(again.ok(), "re-encoded call does not decode: " + again.error());
  fuzz::check(again.value().method == decoded.value().method, "method name changed");
  fuzz::check(again.value().arguments == decoded.value().arguments, "arguments changed");
  fuzz::check(codec.encodeMethodCall(again.value()) == bytes, "encoding is not stable");
  return 0;
}
