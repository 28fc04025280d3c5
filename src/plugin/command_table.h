// The commands a player view's channel serves, in the order their names are matched, each with
// the argument keys it reads. The command handler dispatches through this table, and
// docs/protocol.md lists the same commands and keys (a test holds the two together).
//
// Constant data; any thread may read it.
#ifndef VYN_PLUGIN_COMMAND_TABLE_H_
#define VYN_PLUGIN_COMMAND_TABLE_H_

#include <span>
#include <string_view>

#include "platform/value.h"

namespace vyn {

class VynTencentPlayerView;

struct Command {
  std::string_view method;
  // The keys of the argument map that the command reads; empty when it reads no arguments.
  std::span<const std::string_view> argumentKeys;
  // Does the command's work on the view whose channel carried it. `args` is the call's argument
  // map, or nullptr when the call carried none or something other than a map with text keys.
  void (*run)(VynTencentPlayerView& view, const ValueMap* args);
};

// Every command, matched by exact name, first match wins. Any other name is not implemented.
std::span<const Command> commandTable();

}  // namespace vyn

#endif  // VYN_PLUGIN_COMMAND_TABLE_H_
