// The bytes of the disk cache's tests' origins: what a store must serve of them, byte for byte.
// For the tests and for the writer they kill (cache_writer.cpp).
#ifndef VYN_TESTS_PLAYERS_MEDIA_CACHE_ORIGIN_BYTES_H_
#define VYN_TESTS_PLAYERS_MEDIA_CACHE_ORIGIN_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vyn::testing {

// Byte `offset` of the resource of origin `seed`: bytes served from the wrong place, or from
// another resource, differ from it.
inline uint8_t originByte(uint32_t seed, uint64_t offset) {
  uint64_t x = (uint64_t{seed} << 40) + offset / 8 + 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  x ^= x >> 31;
  return static_cast<uint8_t>(x >> ((offset % 8) * 8));
}

inline std::vector<uint8_t> originBytes(uint32_t seed, uint64_t offset, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = originByte(seed, offset + i);
  return bytes;
}

}  // namespace vyn::testing

#endif  // VYN_TESTS_PLAYERS_MEDIA_CACHE_ORIGIN_BYTES_H_
