/*
 * Serves the calls on a view's channel: the handler finds the call's method in a constant table
 * and runs that row's function on the view. Most functions read at most one argument and pass it
 * to the view's session; "dispose" goes through the view itself. A missing or unreadable number or
 * flag falls back to a default instead of failing, so a known command is answered with success
 * whatever its arguments held.
 */
#include "plugin/command_handler.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "plugin/command_arguments.h"
#include "plugin/command_table.h"
#include "plugin/player_view.h"
#include "session/session.h"
#include "session/source_loading.h"

namespace vyn {
namespace {

constexpr std::string_view kSeekToKeys[] = {kPositionMsKey};
constexpr std::string_view kSetPlaybackSpeedKeys[] = {kSpeedKey};
constexpr std::string_view kSetVolumeKeys[] = {kVolumeKey};
constexpr std::string_view kSetFillModeKeys[] = {kFillKey};
constexpr std::string_view kSetLoopKeys[] = {kLoopKey};

void load(VynTencentPlayerView& view, const ValueMap* args) {
  view.session()->load(readLoadRequest(args));
}

void play(VynTencentPlayerView& view, const ValueMap*) { view.session()->play(); }

void pause(VynTencentPlayerView& view, const ValueMap*) { view.session()->pause(); }

void stop(VynTencentPlayerView& view, const ValueMap*) { view.session()->stop(); }

void seekTo(VynTencentPlayerView& view, const ValueMap* args) {
  // With no readable position this seeks to 0, and a negative one is raised to 0: -500 goes to the
  // start.
  const int64_t positionMs = readIn(args, kPositionMsKey, readInt64).value_or(0);
  view.session()->seek(std::max<int64_t>(positionMs, 0));
}

// The default bypasses the clamp.
void setPlaybackSpeed(VynTencentPlayerView& view, const ValueMap* args) {
  // Kept optional to tell an absent speed from a given one: a given 0.1 is raised to 0.25, while
  // no speed at all means 1.
  const std::optional<float> given = readIn(args, kSpeedKey, readFloat32);
  view.session()->setSpeed(given ? clampSpeed(*given) : 1.0f);
}

void setVolume(VynTencentPlayerView& view, const ValueMap* args) {
  // Without a readable volume the session gets full volume, 100.
  const float volume = readIn(args, kVolumeKey, readFloat32).value_or(1.0f);
  view.session()->setVolume(volumePercentage(volume));
}

void setFillMode(VynTencentPlayerView& view, const ValueMap* args) {
  view.session()->setFillMode(readIn(args, kFillKey, readBool).value_or(false));
}

// Asks the view, not its session, because the store's entry under the controller id has to go too.
void dispose(VynTencentPlayerView& view, const ValueMap*) { view.disposeSession(); }

void setLoop(VynTencentPlayerView& view, const ValueMap* args) {
  view.session()->setLoop(readIn(args, kLoopKey, readBool).value_or(false));
}

// Passes the view's own channel, the same one the view gave the session when it was bound.
void listen(VynTencentPlayerView& view, const ValueMap*) { view.session()->listen(view.channel()); }

// Each row's keys must stay in step with what its function reads; the functions with an empty list
// ignore the map.
constexpr Command kCommands[] = {
    {command_name::kLoad, kLoadKeys, &load},
    {command_name::kPlay, {}, &play},
    {command_name::kPause, {}, &pause},
    {command_name::kStop, {}, &stop},
    {command_name::kSeekTo, kSeekToKeys, &seekTo},
    {command_name::kSetPlaybackSpeed, kSetPlaybackSpeedKeys, &setPlaybackSpeed},
    {command_name::kSetVolume, kSetVolumeKeys, &setVolume},
    {command_name::kSetFillMode, kSetFillModeKeys, &setFillMode},
    {command_name::kSetLoop, kSetLoopKeys, &setLoop},
    {command_name::kDispose, {}, &dispose},
    {command_name::kListen, {}, &listen},
};

}  // namespace

std::span<const Command> commandTable() { return kCommands; }

// The capture stays weak because a strong one would let the view's own handler keep it alive, and
// the destructor that removes the handler would not run.
MethodCallHandler makeCommandHandler(std::weak_ptr<VynTencentPlayerView> view) {
  return [view = std::move(view)](const MethodCall& call, const MethodReply& reply) {
    // The strong reference lasts until the reply is made, so the view can't be destroyed in the
    // middle of a command.
    const std::shared_ptr<VynTencentPlayerView> target = view.lock();
    if (!target) return;
    const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                      [&](const Command& c) { return c.method == call.method; });
    if (command == std::end(kCommands)) {
      reply(kMethodNotImplemented);
      return;
    }
    command->run(*target, readTextKeyedMap(call.arguments));
    // The reply waits for the command's events, so the UI hears the state change first.
    reply(Value());
  };
}

}  // namespace vyn
