// The host's standard codecs: the message codec (values to bytes) and the method codec (calls and
// replies to bytes), byte for byte as the real host writes and reads them.
//
// Decoding never throws and never trusts a size before the bytes for it are there: truncated
// input, sizes beyond the input, unknown type bytes, nesting deeper than `kMaxDepth` and trailing
// bytes all give a `Decoded` holding an error text. The codecs are stateless; any thread may use
// them.
#ifndef VYN_PLATFORM_STANDARD_CODEC_H_
#define VYN_PLATFORM_STANDARD_CODEC_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/method_call.h"
#include "platform/value.h"

namespace vyn {

using Bytes = std::vector<uint8_t>;
using ByteSpan = std::span<const uint8_t>;

// A decoded T, or why there is none.
template <typename T>
class Decoded {
 public:
  Decoded(T value) : value_(std::move(value)) {}  // NOLINT: implicit, like a result type
  static Decoded failure(std::string error) {
    Decoded d;
    d.error_ = std::move(error);
    return d;
  }
  bool ok() const { return value_.has_value(); }
  // REQUIRES: ok().
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  // Empty iff ok().
  const std::string& error() const { return error_; }

 private:
  Decoded() = default;
  std::optional<T> value_;
  std::string error_;
};

class MessageCodec {
 public:
  MessageCodec() = default;
  MessageCodec(const MessageCodec&) = delete;
  MessageCodec& operator=(const MessageCodec&) = delete;
  virtual ~MessageCodec() = default;

  virtual Bytes encodeMessage(const Value& value) const = 0;
  // Decodes exactly one value that fills `bytes` to the end.
  virtual Decoded<Value> decodeMessage(ByteSpan bytes) const = 0;
};

class StandardMessageCodec final : public MessageCodec {
 public:
  // Lists and maps nested deeper than this are refused when decoding.
  static constexpr int kMaxDepth = 64;

  // The one shared instance; it holds no state.
  static const StandardMessageCodec& sharedInstance();

  Bytes encodeMessage(const Value& value) const override;
  Decoded<Value> decodeMessage(ByteSpan bytes) const override;
};

class MethodCodec {
 public:
  MethodCodec() = default;
  MethodCodec(const MethodCodec&) = delete;
  MethodCodec& operator=(const MethodCodec&) = delete;
  virtual ~MethodCodec() = default;

  virtual Bytes encodeMethodCall(const MethodCall& call) const = 0;
  virtual Decoded<MethodCall> decodeMethodCall(ByteSpan bytes) const = 0;
  // Success and error replies; the not-implemented marker encodes as no bytes at all, and no
  // bytes decode as that marker.
  virtual Bytes encodeResponse(const MethodResponse& response) const = 0;
  virtual Decoded<MethodResponse> decodeResponse(ByteSpan bytes) const = 0;
};

class StandardMethodCodec final : public MethodCodec {
 public:
  static const StandardMethodCodec& sharedInstance();

  Bytes encodeMethodCall(const MethodCall& call) const override;
  Decoded<MethodCall> decodeMethodCall(ByteSpan bytes) const override;
  Bytes encodeResponse(const MethodResponse& response) const override;
  Decoded<MethodResponse> decodeResponse(ByteSpan bytes) const override;
};

}  // namespace vyn

#endif  // VYN_PLATFORM_STANDARD_CODEC_H_
