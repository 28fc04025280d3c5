// The bytes that open what the standard codecs write: each value's type byte, and a method
// reply's envelope. Constant data.
#ifndef VYN_PLATFORM_STANDARD_TYPES_H_
#define VYN_PLATFORM_STANDARD_TYPES_H_

#include <cstdint>

namespace vyn {

namespace standard_type {
enum TypeByte : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kLargeInt = 5,  // legacy hex digits, no longer written; read as text
  kFloat64 = 6,
  kString = 7,
  kByteList = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};
}  // namespace standard_type

namespace standard_envelope {
inline constexpr uint8_t kSuccess = 0;
inline constexpr uint8_t kError = 1;
}  // namespace standard_envelope

}  // namespace vyn

#endif  // VYN_PLATFORM_STANDARD_TYPES_H_
