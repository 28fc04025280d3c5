// Disks that fill or refuse writes, for the cache's tests: a small filesystem in memory (tmpfs)
// mounted in a mount namespace of the test program's own, which its main() enters before the
// tests run (and before any thread starts), as root or as the root of a user namespace of its own;
// nothing is mounted outside it. Where neither can be had, the tests say so and skip.
#ifndef VYN_TESTS_PLAYERS_MEDIA_CACHE_SMALL_DISK_H_
#define VYN_TESTS_PLAYERS_MEDIA_CACHE_SMALL_DISK_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "players/media/cache/temp_folder.h"

namespace vyn::testing {

// Enters a mount namespace of this program's own, whose mounts no other program sees, and keeps
// why not for noNamespace(). REQUIRES: one thread only (a user namespace is refused to a process
// with more).
void enterMountNamespace();
// Why this program has no mount namespace of its own; empty when it has one.
const std::string& noNamespace();

// A filesystem in memory of `bytes`, mounted on a folder made for it; gone at the end.
class SmallDisk {
 public:
  explicit SmallDisk(uint64_t bytes);
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk();

  const std::string& error() const { return error_; }
  const std::string& path() const { return folder_.path(); }
  bool makeReadOnly() const;
  // Fills what is left of it with one file.
  void fill() const;

 private:
  const TempFolder folder_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace vyn::testing

#define SKIP_WITHOUT_A_SMALL_DISK(disk)                                                      \
  if (!::vyn::testing::noNamespace().empty()) GTEST_SKIP() << ::vyn::testing::noNamespace(); \
  if (!(disk).error().empty()) GTEST_SKIP() << (disk).error()

#endif  // VYN_TESTS_PLAYERS_MEDIA_CACHE_SMALL_DISK_H_
