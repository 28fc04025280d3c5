// Reads the standard message codec's bytes from one whole message, for the standard codecs.
//
// Every read checks the bytes that remain first and never trusts a size before the bytes for it
// are there; on the first failure (truncated input, a size beyond the input, an unknown type
// byte, nesting deeper than `kMaxDepth`) the reader keeps the reason and every later read fails
// too. Used on the caller's thread.
#ifndef VYN_PLATFORM_STANDARD_READER_H_
#define VYN_PLATFORM_STANDARD_READER_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/message_codec.h"
#include "platform/standard_types.h"
#include "platform/value.h"

namespace vyn {

class StandardReader {
 public:
  // Lists and maps nested deeper than this are refused.
  static constexpr int kMaxDepth = 64;

  explicit StandardReader(ByteSpan bytes) : bytes_(bytes) {}

  // Why reading failed; empty while it has not.
  const std::string& error() const { return error_; }
  bool atEnd() const { return pos_ == bytes_.size(); }
  // Fails the reader with `reason`, unless it failed already; returns false.
  bool fail(std::string_view reason);

  bool readByte(uint8_t& b);
  // One value; nothing when the reader failed.
  std::optional<Value> readValue();
  // One value that ends the message: anything after it is a failure ("trailing bytes").
  std::optional<Value> readLastValue();

 private:
  size_t remaining() const { return bytes_.size() - pos_; }
  template <typename U>
  bool readUnsigned(U& u);
  bool readInt32(int32_t& i);
  bool readInt64(int64_t& i);
  bool readFloat32(float& f);
  bool readFloat64(double& d);
  bool readSize(size_t& size);
  bool readAlignment(size_t alignment);
  // The size and bytes of text whose type byte was read, as a view into the input.
  bool readText(std::string_view& out);
  template <typename T, typename ReadElement>
  bool readTypedList(Value& out, ReadElement readElement);
  // A value into `out` (which holds null); `depth` counts the lists and maps around it.
  bool read(Value& out, int depth);
  bool readList(Value& out, int depth);
  bool readMap(Value& out, int depth);

  ByteSpan bytes_;
  size_t pos_ = 0;
  std::string error_;
};

// The reads of single items, inline: every value's reading goes through them.

inline bool StandardReader::readByte(uint8_t& b) {
  if (remaining() < 1) return fail("truncated");
  b = bytes_[pos_++];
  return true;
}

template <typename U>
bool StandardReader::readUnsigned(U& u) {
  static_assert(std::is_unsigned_v<U>);
  if (remaining() < sizeof(U)) return fail("truncated");
  // Little-endian whatever the machine's byte order.
  const uint8_t* p = bytes_.data() + pos_;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&u, p, sizeof u);
  } else {
    u = 0;
    for (size_t i = 0; i < sizeof(U); ++i) u |= static_cast<U>(static_cast<U>(p[i]) << (8 * i));
  }
  pos_ += sizeof(U);
  return true;
}

inline bool StandardReader::readInt32(int32_t& i) {
  uint32_t u = 0;
  if (!readUnsigned(u)) return false;
  i = static_cast<int32_t>(u);
  return true;
}

inline bool StandardReader::readInt64(int64_t& i) {
  uint64_t u = 0;
  if (!readUnsigned(u)) return false;
  i = static_cast<int64_t>(u);
  return true;
}

inline bool StandardReader::readFloat32(float& f) {
  uint32_t u = 0;
  if (!readUnsigned(u)) return false;
  f = std::bit_cast<float>(u);
  return true;
}

inline bool StandardReader::readFloat64(double& d) {
  uint64_t u = 0;
  if (!readUnsigned(u)) return false;
  d = std::bit_cast<double>(u);
  return true;
}

// Below 254 one byte; 254 and two bytes; 255 and four bytes.
inline bool StandardReader::readSize(size_t& size) {
  uint8_t b = 0;
  if (!readByte(b)) return false;
  if (b < 254) {
    size = b;
  } else if (b == 254) {
    uint16_t s = 0;
    if (!readUnsigned(s)) return false;
    size = s;
  } else {
    uint32_t s = 0;
    if (!readUnsigned(s)) return false;
    size = s;
  }
  return true;
}

// Skips the writer's padding, counted from the message's first byte; its content is not checked,
// as the host's own readers do not.
inline bool StandardReader::readAlignment(size_t alignment) {
  const size_t padding = (alignment - pos_ % alignment) % alignment;
  if (remaining() < padding) return fail("truncated padding");
  pos_ += padding;
  return true;
}

inline bool StandardReader::readText(std::string_view& out) {
  size_t size = 0;
  if (!readSize(size)) return false;
  if (size > remaining()) return fail("size beyond input");
  out = std::string_view(reinterpret_cast<const char*>(bytes_.data()) + pos_, size);
  pos_ += size;
  return true;
}

}  // namespace vyn

#endif  // VYN_PLATFORM_STANDARD_READER_H_
