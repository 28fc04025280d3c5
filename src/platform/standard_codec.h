// The host's standard codecs: the message codec (values to bytes) and the method codec (calls and
// replies to bytes), byte for byte as the real host writes and reads them.
//
// Decoding never throws and never trusts a size before the bytes for it are there: truncated
// input, sizes beyond the input, unknown type bytes, nesting deeper than `kMaxDepth` and trailing
// bytes all give a `Decoded` holding an error text. The codecs are stateless; any thread may use
// them.
#ifndef VYN_PLATFORM_STANDARD_CODEC_H_
#define VYN_PLATFORM_STANDARD_CODEC_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// Writes values one after another, in the standard codec's bytes, into one message buffer of its
// own (padding counts from the buffer's first byte). The codecs below write through it; a caller
// with no `Value` to give writes a map entry by entry: `writeMapHeader`, then each key and value.
class StandardWriter {
 public:
  // Room for `expectedBytes` is made at once; the buffer grows by doubling beyond it.
  explicit StandardWriter(size_t expectedBytes = 64) { out_.resize(expectedBytes); }

  void writeValue(const Value& value);
  void writeNull() { writeByte(0); }
  void writeBool(bool b) { writeByte(b ? 1 : 2); }
  void writeInt64(int64_t i) {
    reserve(9);
    put(4);
    putLittleEndian(static_cast<uint64_t>(i));
  }
  void writeFloat64(double d) {
    reserve(16);
    put(6);
    // The padding bytes are zero already: the buffer only grows by zero-filled resizing.
    pos_ = (pos_ + 7) & ~size_t{7};
    putLittleEndian(std::bit_cast<uint64_t>(d));
  }
  void writeString(std::string_view s) {
    reserve(6 + s.size());
    put(7);
    putSize(s.size());
    putBytes(s.data(), s.size());
  }
  // A map's type byte and size; its `entries` keys and values follow.
  void writeMapHeader(size_t entries) {
    reserve(6);
    put(13);
    putSize(entries);
  }
  void writeByte(uint8_t b) {
    reserve(1);
    put(b);
  }

  // The bytes written. The writer is left empty.
  Bytes finish() {
    out_.resize(pos_);
    pos_ = 0;
    Bytes done = std::move(out_);
    out_.clear();
    return done;
  }

  // For the codec's own writing of typed lists.
  size_t position() const { return pos_; }
  void reserve(size_t n) {
    if (out_.size() - pos_ < n) grow(n);
  }
  void put(uint8_t b) { out_[pos_++] = b; }
  void putBytes(const void* data, size_t n) {
    if (n != 0) std::memcpy(out_.data() + pos_, data, n);
    pos_ += n;
  }
  template <typename U>
  void putLittleEndian(U u) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out_.data() + pos_, &u, sizeof u);
      pos_ += sizeof u;
    } else {
      for (size_t i = 0; i < sizeof(U); ++i) put(static_cast<uint8_t>(u >> (8 * i)));
    }
  }
  // Below 254 one byte; up to 0xffff, 254 and two bytes; beyond, 255 and four bytes.
  void putSize(size_t size) {
    if (size < 254) {
      put(static_cast<uint8_t>(size));
    } else if (size <= 0xffff) {
      put(254);
      putLittleEndian(static_cast<uint16_t>(size));
    } else {
      put(255);
      putLittleEndian(static_cast<uint32_t>(size));
    }
  }

 private:
  void grow(size_t n);

  Bytes out_;
  size_t pos_ = 0;
};

// Method-call arguments that write themselves through a `StandardWriter`, for a caller that has
// no `Value` to give: they write exactly one value.
class WrittenArguments {
 public:
  virtual void writeTo(StandardWriter& writer) const = 0;
  // About how many bytes the arguments take, to make room for at once.
  virtual size_t expectedBytes() const = 0;

 protected:
  ~WrittenArguments() = default;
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
  // The call `method` with the value that `arguments` writes.
  virtual Bytes encodeMethodCall(std::string_view method,
                                 const WrittenArguments& arguments) const = 0;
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
  Bytes encodeMethodCall(std::string_view method, const WrittenArguments& arguments) const override;
  Decoded<MethodCall> decodeMethodCall(ByteSpan bytes) const override;
  Bytes encodeResponse(const MethodResponse& response) const override;
  Decoded<MethodResponse> decodeResponse(ByteSpan bytes) const override;
};

}  // namespace vyn

#endif  // VYN_PLATFORM_STANDARD_CODEC_H_
