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

// The commands' names, as the table holds them, for whatever reads calls by them (the reports of a
// run among them).
namespace command_name {
inline constexpr std::string_view kLoad = "load";
inline constexpr std::string_view kPlay = "play";
inline constexpr std::string_view kPause = "pause";
inline constexpr std::string_view kStop = "stop";
inline constexpr std::string_view kSeekTo = "seekTo";
inline constexpr std::string_view kSetPlaybackSpeed = "setPlaybackSpeed";
inline constexpr std::string_view kSetVolume = "setVolume";
inline constexpr std::string_view kSetFillMode = "setFillMode";
inline constexpr std::string_view kSetLoop = "setLoop";
inline constexpr std::string_view kDispose = "dispose";
inline constexpr std::string_view kListen = "listen";
}  // namespace command_name

// The argument keys of the commands other than "load" (whose keys are the session's,
// session/source_loading.h).
inline constexpr std::string_view kPositionMsKey = "positionMs";  // "seekTo"
inline constexpr std::string_view kSpeedKey = "speed";            // "setPlaybackSpeed"
inline constexpr std::string_view kVolumeKey = "volume";          // "setVolume"
inline constexpr std::string_view kFillKey = "fill";              // "setFillMode"
inline constexpr std::string_view kLoopKey = "loop";              // "setLoop"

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
