// What every fuzz target shares: a check that stops the run with a message when an invariant
// breaks (libFuzzer then keeps the input as a crash), and the codec's round-trip and work checks.
#ifndef VYN_FUZZ_CHECK_H_
#define VYN_FUZZ_CHECK_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/standard_codec.h"
#include "platform/value.h"

namespace vyn::fuzz {

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

inline void check(bool ok, const std::string& what) {
  if (!ok) fail(what);
}

// Comparing and hashing may revisit a value once for each map that encloses it (at most the
// nesting limit) when decoding, and again when comparing: a fixed multiple of the input, however
// the keys collide.
inline constexpr uint64_t kWorkPerByte = 4 * StandardMessageCodec::kMaxDepth;

// Counts the value comparison work from construction to `check`.
class WorkMeter {
 public:
  WorkMeter() : start_(valueComparisonWork()) {}
  void checkWithin(size_t inputSize, const char* what) const {
    const uint64_t work = valueComparisonWork() - start_;
    if (work > kWorkPerByte * (inputSize + 1)) {
      fail(std::string(what) + ": work " + std::to_string(work) + " for " +
           std::to_string(inputSize) + " bytes");
    }
  }

 private:
  uint64_t start_;
};

// A decoded value encodes to bytes that decode to an equal value and encode to the same bytes.
inline void checkMessageRoundTrip(const Value& value) {
  const StandardMessageCodec& codec = StandardMessageCodec::sharedInstance();
  const Bytes bytes = codec.encodeMessage(value);
  const WorkMeter meter;
  Decoded<Value> again = codec.decodeMessage(bytes);
  check(again.ok(), "re-encoded value does not decode: " + again.error());
  check(again.value() == value, "re-encoded value decodes to another value");
  meter.checkWithin(bytes.size(), "re-decode and compare");
  check(codec.encodeMessage(again.value()) == bytes, "encoding is not stable");
}

}  // namespace vyn::fuzz

#endif  // VYN_FUZZ_CHECK_H_
