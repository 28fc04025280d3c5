// The (method, argument key) pairs of a channel's table of commands: the views' (plugin/
// command_table.h) or the sessions channel's (plugin/sessions_channel.h), which both list each
// command's method and the argument keys it reads. Header only.
#ifndef VYN_TESTS_SUPPORT_COMMAND_KEYS_H_
#define VYN_TESTS_SUPPORT_COMMAND_KEYS_H_

#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace vyn::testing {

using MethodKeys = std::set<std::pair<std::string, std::string>>;

template <typename Commands>
MethodKeys methodKeysOf(const Commands& commands) {
  MethodKeys pairs;
  for (const auto& command : commands) {
    for (std::string_view key : command.argumentKeys) pairs.emplace(command.method, key);
  }
  return pairs;
}

// Whether the sessions channel's `method` reads `key` for its preloads: every key of "preload" and
// "cancelPreload", and the settings of "configure" that are not the player pool's.
inline bool isPreloadKey(std::string_view method, std::string_view key) {
  return method == "preload" || method == "cancelPreload" ||
         (method == "configure" && key != "playerPoolSize");
}

}  // namespace vyn::testing

#endif  // VYN_TESTS_SUPPORT_COMMAND_KEYS_H_
