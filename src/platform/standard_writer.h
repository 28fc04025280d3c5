// Writes values in the standard message codec's bytes, one after another, into one message buffer
// of its own; padding counts from the buffer's first byte. The standard codecs write through it,
// and so does a caller with no `Value` to give (platform/written_arguments.h), which writes a map
// entry by entry: `writeMapHeader`, then each key and value. Used on the caller's thread.
#ifndef VYN_PLATFORM_STANDARD_WRITER_H_
#define VYN_PLATFORM_STANDARD_WRITER_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/message_codec.h"
#include "platform/standard_types.h"
#include "platform/value.h"

namespace vyn {

class StandardWriter {
 public:
  // The room a type byte and a size claim, the size at its widest; text claims this and its
  // bytes. A bound on a value's bytes that counts this much for each leaves no claim short.
  static constexpr size_t kSizedRoom = 6;

  // Room for `expectedBytes` is made at once; the buffer grows by doubling beyond it.
  explicit StandardWriter(size_t expectedBytes = 64)
      : out_(expectedBytes), at_(out_.data()), end_(out_.data() + out_.size()) {}
  StandardWriter(const StandardWriter&) = delete;
  StandardWriter& operator=(const StandardWriter&) = delete;

  // The scalar kinds inline, as the event path writes them most.
  void writeValue(const Value& value) {
    if (const double* d = value.getIf<double>()) {
      writeFloat64(*d);
    } else if (const std::string* s = value.getIf<std::string>()) {
      writeString(*s);
    } else if (const int64_t* i64 = value.getIf<int64_t>()) {
      writeInt64(*i64);
    } else if (const int32_t* i = value.getIf<int32_t>()) {
      writeInt32(*i);
    } else if (const bool* b = value.getIf<bool>()) {
      writeBool(*b);
    } else {
      writeOtherValue(value);
    }
  }
  void writeNull() { writeByte(standard_type::kNull); }
  void writeBool(bool b) { writeByte(b ? standard_type::kTrue : standard_type::kFalse); }
  void writeInt32(int32_t i) {
    uint8_t* p = claim(5);
    p[0] = standard_type::kInt32;
    putLittleEndian(p + 1, static_cast<uint32_t>(i));
    at_ = p + 5;
  }
  void writeInt64(int64_t i) {
    uint8_t* p = claim(9);
    p[0] = standard_type::kInt64;
    putLittleEndian(p + 1, static_cast<uint64_t>(i));
    at_ = p + 9;
  }
  void writeFloat64(double d) {
    uint8_t* p = claim(16);
    p[0] = standard_type::kFloat64;
    // The padding bytes are zero already: the buffer only grows by zero-filled resizing.
    const size_t padding = 7 - position() % 8;
    putLittleEndian(p + 1 + padding, std::bit_cast<uint64_t>(d));
    at_ = p + 9 + padding;
  }
  void writeString(std::string_view s) {
    uint8_t* p = claim(kSizedRoom + s.size());
    p[0] = standard_type::kString;
    p += 1 + putSize(p + 1, s.size());
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    at_ = p + s.size();
  }
  // A map's type byte and size; its `entries` keys and values follow.
  void writeMapHeader(size_t entries) { writeSized(standard_type::kMap, entries); }
  // A type byte and a size.
  void writeSized(uint8_t type, size_t size) {
    uint8_t* p = claim(kSizedRoom);
    p[0] = type;
    at_ = p + 1 + putSize(p + 1, size);
  }
  void writeByte(uint8_t b) {
    uint8_t* p = claim(1);
    *p = b;
    at_ = p + 1;
  }
  void writeBytes(const void* data, size_t n) {
    uint8_t* p = claim(n);
    if (n != 0) std::memcpy(p, data, n);
    at_ = p + n;
  }

  // At most the bytes `value` encodes to, padding counted at its widest, and at least the room
  // the writer claims on the way: a writer made with this room never grows.
  static size_t boundOf(const Value& value);

  // The bytes written. The writer is left empty.
  Bytes finish() {
    out_.resize(position());
    Bytes done = std::move(out_);
    out_.clear();
    at_ = end_ = out_.data();
    return done;
  }

  size_t position() const { return static_cast<size_t>(at_ - out_.data()); }
  // Replaces the byte written at `at`. REQUIRES: at < position().
  void setByte(size_t at, uint8_t b) { out_[at] = b; }

  // `u` little-endian at `p`, whatever the machine's byte order.
  template <typename U>
  static void putLittleEndian(uint8_t* p, U u) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p, &u, sizeof u);
    } else {
      for (size_t i = 0; i < sizeof(U); ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
    }
  }

 private:
  // Where the next `n` bytes go, once there is room for them. The bytes are written through the
  // pointer and `at_` moved on after: a byte store may alias the writer's own fields, so writing
  // through them would reload them after every byte.
  uint8_t* claim(size_t n) {
    if (static_cast<size_t>(end_ - at_) < n) grow(n);
    return at_;
  }
  // Below 254 one byte; up to 0xffff, 254 and two bytes; beyond, 255 and four bytes. Returns
  // how many bytes it wrote at `p`.
  static size_t putSize(uint8_t* p, size_t size) {
    if (size < 254) {
      p[0] = static_cast<uint8_t>(size);
      return 1;
    }
    if (size <= 0xffff) {
      p[0] = 254;
      putLittleEndian(p + 1, static_cast<uint16_t>(size));
      return 3;
    }
    p[0] = 255;
    putLittleEndian(p + 1, static_cast<uint32_t>(size));
    return 5;
  }
  void grow(size_t n);
  void writeOtherValue(const Value& value);

  Bytes out_;
  // The next byte to write and the end of the room made, in `out_`.
  uint8_t* at_;
  uint8_t* end_;
};

}  // namespace vyn

#endif  // VYN_PLATFORM_STANDARD_WRITER_H_
