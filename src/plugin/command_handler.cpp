#include "plugin/command_handler.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "plugin/player_view.h"
#include "session/session.h"
#include "session/session_store.h"

namespace vyn {
namespace {

// A command's work, on the view whose channel carried it. `args` is the call's argument map, or
// nullptr when the call carried none or something other than a map with text keys.
using CommandSteps = void (*)(VynTencentPlayerView& view, const ValueMap* args);

struct Command {
  std::string_view method;
  CommandSteps steps;
};

// Below 0.25 (NaN too) gives 0.25; above 3 gives 3.
float clampSpeed(float speed) {
  if (!(speed >= 0.25f)) return 0.25f;
  return std::min(speed, 3.0f);
}

// The product is taken in 32-bit float arithmetic: 0.125f * 100 is exactly 12.5, which rounds up
// to 13. NaN fails the comparison and gives 0.
int32_t volumePercentage(float volume) {
  const float product = volume >= 0.0f ? std::min(volume, 1.0f) * 100.0f : 0.0f;
  return static_cast<int32_t>(roundHalfAwayToInt64(product));
}

// Seconds for the player's seek; beyond 2^24 ms the millisecond count is rounded to a float first.
float seekSeconds(int64_t positionMs) {
  return static_cast<float>(std::max<int64_t>(positionMs, 0)) / 1000.0f;
}

void load(VynTencentPlayerView& view, const ValueMap* args) { view.session->load(args); }

void play(VynTencentPlayerView& view, const ValueMap*) {
  view.session->player->resume();
  view.session->event("playing", ValueMap{{Value("buffering"), Value(false)}});
}

void pause(VynTencentPlayerView& view, const ValueMap*) {
  view.session->player->pause();
  view.session->event("paused");
}

void stop(VynTencentPlayerView& view, const ValueMap*) {
  view.session->player->stopPlay();
  view.session->firstFrameSent = false;
  view.session->event("paused");
}

// The event goes first, so its snapshot shows the position from before the seek.
void seekTo(VynTencentPlayerView& view, const ValueMap* args) {
  const int64_t positionMs = readIn(args, "positionMs", readInt64).value_or(0);
  view.session->event("buffering", ValueMap{{Value("buffering"), Value(true)}});
  view.session->player->seek(seekSeconds(positionMs));
}

void setPlaybackSpeed(VynTencentPlayerView& view, const ValueMap* args) {
  const std::optional<float> given = readIn(args, "speed", readFloat32);
  const float speed = given ? clampSpeed(*given) : 1.0f;
  view.session->playbackSpeed = speed;
  view.session->player->setRate(speed);
  view.session->event("progress");
}

void setVolume(VynTencentPlayerView& view, const ValueMap* args) {
  const float volume = readIn(args, "volume", readFloat32).value_or(1.0f);
  view.session->player->setAudioPlayoutVolume(volumePercentage(volume));
}

void setFillMode(VynTencentPlayerView& view, const ValueMap* args) {
  const bool fill = readIn(args, "fill", readBool).value_or(false);
  view.session->fillMode = fill;
  view.session->player->setRenderMode(renderModeFor(fill));
}

// Acts on the session the store holds under the view's controller id, which after another view's
// dispose need not be the view's own.
void dispose(VynTencentPlayerView& view, const ValueMap*) {
  auto& sessions = TencentPlayerSessionStore::shared().sessions;
  const auto found = sessions.find(view.controllerId);
  if (found == sessions.end()) return;
  const std::shared_ptr<TencentPlayerSession> removed = std::move(found->second);
  sessions.erase(found);
  removed->release();
}

// Matched by exact name, first match wins.
constexpr std::array<Command, 9> kCommands{{
    {"load", &load},
    {"play", &play},
    {"pause", &pause},
    {"stop", &stop},
    {"seekTo", &seekTo},
    {"setPlaybackSpeed", &setPlaybackSpeed},
    {"setVolume", &setVolume},
    {"setFillMode", &setFillMode},
    {"dispose", &dispose},
}};

}  // namespace

MethodCallHandler makeCommandHandler(std::weak_ptr<VynTencentPlayerView> view) {
  return [view = std::move(view)](const MethodCall& call, const MethodReply& reply) {
    const std::shared_ptr<VynTencentPlayerView> target = view.lock();
    if (!target) return;
    const auto command = std::find_if(kCommands.begin(), kCommands.end(),
                                      [&](const Command& c) { return c.method == call.method; });
    if (command == kCommands.end()) {
      reply(kMethodNotImplemented);
      return;
    }
    command->steps(*target, readTextKeyedMap(call.arguments));
    // The reply waits for the command's events, so the UI hears the state change first.
    reply(Value());
  };
}

}  // namespace vyn
