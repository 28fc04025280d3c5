// A folder of a test's own, for the disk cache's tests and benchmarks.
#ifndef VYN_TESTS_PLAYERS_MEDIA_CACHE_TEMP_FOLDER_H_
#define VYN_TESTS_PLAYERS_MEDIA_CACHE_TEMP_FOLDER_H_

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vyn::testing {

// A folder made in `parent` (the temporary folder unless told), removed with all it holds at the
// end.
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

}  // namespace vyn::testing

#endif  // VYN_TESTS_PLAYERS_MEDIA_CACHE_TEMP_FOLDER_H_
