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

constexpr std::string_view kPositionMs = "positionMs";
constexpr std::string_view kSpeed = "speed";
constexpr std::string_view kVolume = "volume";
constexpr std::string_view kFill = "fill";

constexpr std::string_view kSeekToKeys[] = {kPositionMs};
constexpr std::string_view kSetPlaybackSpeedKeys[] = {kSpeed};
constexpr std::string_view kSetVolumeKeys[] = {kVolume};
constexpr std::string_view kSetFillModeKeys[] = {kFill};

void load(VynTencentPlayerView& view, const ValueMap* args) {
  view.session()->load(readLoadRequest(args));
}

void play(VynTencentPlayerView& view, const ValueMap*) { view.session()->play(); }

void pause(VynTencentPlayerView& view, const ValueMap*) { view.session()->pause(); }

void stop(VynTencentPlayerView& view, const ValueMap*) { view.session()->stop(); }

void seekTo(VynTencentPlayerView& view, const ValueMap* args) {
  const int64_t positionMs = readIn(args, kPositionMs, readInt64).value_or(0);
  view.session()->seek(std::max<int64_t>(positionMs, 0));
}

// The default bypasses the clamp.
void setPlaybackSpeed(VynTencentPlayerView& view, const ValueMap* args) {
  const std::optional<float> given = readIn(args, kSpeed, readFloat32);
  view.session()->setSpeed(given ? clampSpeed(*given) : 1.0f);
}

void setVolume(VynTencentPlayerView& view, const ValueMap* args) {
  const float volume = readIn(args, kVolume, readFloat32).value_or(1.0f);
  view.session()->setVolume(volumePercentage(volume));
}

void setFillMode(VynTencentPlayerView& view, const ValueMap* args) {
  view.session()->setFillMode(readIn(args, kFill, readBool).value_or(false));
}

void dispose(VynTencentPlayerView& view, const ValueMap*) { view.disposeSession(); }

void listen(VynTencentPlayerView& view, const ValueMap*) { view.session()->listen(view.channel()); }

constexpr Command kCommands[] = {
    {"load", kLoadKeys, &load},
    {"play", {}, &play},
    {"pause", {}, &pause},
    {"stop", {}, &stop},
    {"seekTo", kSeekToKeys, &seekTo},
    {"setPlaybackSpeed", kSetPlaybackSpeedKeys, &setPlaybackSpeed},
    {"setVolume", kSetVolumeKeys, &setVolume},
    {"setFillMode", kSetFillModeKeys, &setFillMode},
    {"dispose", {}, &dispose},
    {"listen", {}, &listen},
};

}  // namespace

std::span<const Command> commandTable() { return kCommands; }

MethodCallHandler makeCommandHandler(std::weak_ptr<VynTencentPlayerView> view) {
  return [view = std::move(view)](const MethodCall& call, const MethodReply& reply) {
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
