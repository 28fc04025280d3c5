// What every fuzz target shares: a check that stops the run with a message when an invariant
// breaks (libFuzzer then keeps the input as a crash), and the codec's round-trip and work checks.
#ifndef VYN_FUZZ_CHECK_H_
#define VYN_FUZZ_CHECK_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/standard_message_codec.h"
#include "platform/standard_method_codec.h"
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

// `decode(input)`, in work linear in the input; a failure must give its reason.
template <typename Decode>
auto decodeWithin(ByteSpan input, Decode decode) {
  const WorkMeter meter;
  auto decoded = decode(input);
  meter.checkWithin(input.size(), "decode");
  if (!decoded.ok()) check(!decoded.error().empty(), "a failed decode without a reason");
  return decoded;
}

// A decoded `what` (a value, a call, a reply) encodes to bytes that decode again, in work linear
// in them with the comparison, to one `same` as it, and that encode to the same bytes.
template <typename T, typename Encode, typename Decode, typename Same>
void checkRoundTrip(const T& decoded, Encode encode, Decode decode, Same same,
                    const std::string& what) {
  const Bytes bytes = encode(decoded);
  const WorkMeter meter;
  const auto again = decode(ByteSpan(bytes));
  check(again.ok(), "re-encoded " + what + " does not decode: " + again.error());
  check(same(again.value(), decoded), "re-encoded " + what + " decodes to another " + what);
  meter.checkWithin(bytes.size(), "re-decode and compare");
  check(encode(again.value()) == bytes, "encoding is not stable");
}

}  // namespace vyn::fuzz

#endif  // VYN_FUZZ_CHECK_H_
