// What the disk cache's tests share: the check that every byte a store serves of a resource is the
// origin's (players/media/cache/origin_bytes.h), and a folder of a test's own
// (players/media/cache/temp_folder.h).
#ifndef VYN_TESTS_PLAYERS_MEDIA_CACHE_CACHE_TESTING_H_
#define VYN_TESTS_PLAYERS_MEDIA_CACHE_CACHE_TESTING_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "players/media/cache/byte_store.h"
#include "players/media/cache/origin_bytes.h"
#include "players/media/cache/temp_folder.h"

namespace vyn::testing {

// Reads every range the store says it holds of `key` and fails the test at the first byte that is
// not origin `seed`'s; the number of bytes it compared.
inline uint64_t expectHeldAsOrigin(ByteStore& store, const std::string& key, uint32_t seed) {
  uint64_t compared = 0;
  for (const ByteRange& range : store.ranges(key)) {
    for (uint64_t at = range.begin; at < range.end;) {
      const std::vector<uint8_t> bytes = store.read(key, at, 7000);
      if (bytes.empty()) {
        ADD_FAILURE() << key << ": nothing served at " << at << ", within a range held";
        return compared;
      }
      for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != originByte(seed, at + i)) {
          ADD_FAILURE() << key << ": byte " << at + i << " is not the origin's";
          return compared;
        }
      }
      at += bytes.size();
      compared += bytes.size();
    }
  }
  return compared;
}

}  // namespace vyn::testing

#endif  // VYN_TESTS_PLAYERS_MEDIA_CACHE_CACHE_TESTING_H_
