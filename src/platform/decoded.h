// The result of decoding: a value, or why there is none. Decoding never throws; a failure is a
// value of this type, which the caller looks at. Plain data, for any thread.
#ifndef VYN_PLATFORM_DECODED_H_
#define VYN_PLATFORM_DECODED_H_

#include <optional>
#include <string>
#include <utility>

namespace vyn {

template <typename T>
class Decoded {
 public:
  Decoded(T value) : value_(std::move(value)) {}  // NOLINT: implicit, like a result type
  static Decoded failure(std::string error) { return Decoded(std::move(error), Failure{}); }
  bool ok() const { return value_.has_value(); }
  // REQUIRES: ok().
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  // Empty iff ok().
  const std::string& error() const { return error_; }

 private:
  struct Failure {};
  Decoded(std::string error, Failure) : error_(std::move(error)) {}
  std::optional<T> value_;
  std::string error_;
};

}  // namespace vyn

#endif  // VYN_PLATFORM_DECODED_H_
