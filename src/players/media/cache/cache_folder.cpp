/*
 * Chooses the cache folder from two environment values, with the reading of the environment kept
 * apart from the choice.
 */
#include "players/media/cache/cache_folder.h"

#include <cstdlib>

namespace vyn {
namespace {

constexpr const char* kFolderName = "vyn_tencent_player";

}  // namespace

std::optional<std::string> cacheFolderFor(const char* xdgCacheHome, const char* home) {
  // Null, empty and relative values all fail this test and fall through to the home folder.
  if (xdgCacheHome != nullptr && xdgCacheHome[0] == '/') {
    return std::string(xdgCacheHome) + "/" + kFolderName;
  }
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.cache/" + kFolderName;
  return std::nullopt;
}

std::optional<std::string> defaultCacheFolder() {
  return cacheFolderFor(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
}

}  // namespace vyn
