// Where the disk cache lives unless the program is told another folder: the platform's cache
// folder, as the XDG base directory rule has it. `$XDG_CACHE_HOME/vyn_tencent_player` when that
// variable holds an absolute path (the rule ignores a relative one), else
// `$HOME/.cache/vyn_tencent_player`; none without a home. Pure but for `defaultCacheFolder()`,
// which reads the environment; for any thread.
//
// Tests never reach the real home folder through it: they give the store a folder of their own,
// and one that runs the program sets XDG_CACHE_HOME to a temporary folder.
#ifndef VYN_PLAYERS_MEDIA_CACHE_CACHE_FOLDER_H_
#define VYN_PLAYERS_MEDIA_CACHE_CACHE_FOLDER_H_

#include <optional>
#include <string>

namespace vyn {

// The folder for the values of XDG_CACHE_HOME and HOME (null when unset).
std::optional<std::string> cacheFolderFor(const char* xdgCacheHome, const char* home);

// The folder for this process's environment.
std::optional<std::string> defaultCacheFolder();

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_CACHE_CACHE_FOLDER_H_
