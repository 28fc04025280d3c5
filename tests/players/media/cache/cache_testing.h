// What the disk cache's tests share: a folder of a test's own, and the check that every byte a
// store serves of a resource is the origin's (players/media/cache/origin_bytes.h).
#ifndef VYN_TESTS_PLAYERS_MEDIA_CACHE_CACHE_TESTING_H_
#define VYN_TESTS_PLAYERS_MEDIA_CACHE_CACHE_TESTING_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "players/media/cache/byte_store.h"
#include "players/media/cache/origin_bytes.h"

namespace vyn::testing {

// A folder made for one test in `parent` (the temporary folder unless told), removed with all it
// holds at the end.
class TempFolder {
 public:
  explicit TempFolder(
      const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::string pattern = (parent / "vyn-cache-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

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
