#include "players/media/cache/cache_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vyn {
namespace {

// Catches a relative or empty XDG_CACHE_HOME taken (the rule ignores it: a cache in the working
// directory), the home folder used while XDG_CACHE_HOME is set, and a folder made up without a
// home.
TEST(CacheFolderTest, FollowsTheXdgRule) {
  const struct {
    const char* name;
    const char* xdgCacheHome;
    const char* home;
    std::optional<std::string> folder;
  } kCases[] = {
      {"XDG_CACHE_HOME", "/var/cache/me", "/home/me", "/var/cache/me/vyn_tencent_player"},
      {"home", nullptr, "/home/me", "/home/me/.cache/vyn_tencent_player"},
      {"XDG_CACHE_HOME empty", "", "/home/me", "/home/me/.cache/vyn_tencent_player"},
      {"XDG_CACHE_HOME relative", "cache", "/home/me", "/home/me/.cache/vyn_tencent_player"},
      {"no home", nullptr, nullptr, std::nullopt},
      {"empty home", nullptr, "", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cacheFolderFor(c.xdgCacheHome, c.home), c.folder);
  }
}

}  // namespace
}  // namespace vyn
