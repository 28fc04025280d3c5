/*
 * Registers the plugin with a headless host and plays the UI's part against it. The constructor
 * picks the players, plain or reading through a disk cache, and hands them to the plugin with the
 * one session store that `store()` shows. Calls then go out through the UI driver on a view's
 * channel, and the events that come back pile up there, where `waitFor` and `hasEvent` search them
 * by their "type".
 */
#include "media_host.h"

#include <utility>
#include <vector>

#include "players/media/cached_engines.h"
#include "players/media/mpv_player.h"
#include "plugin/player_view.h"
#include "plugin/plugin.h"
#include "plugin/sessions_channel.h"

namespace vyn::bench {

Value arguments(std::initializer_list<std::pair<const char*, Value>> entries) {
  ValueMap map;
  // Entries are copied because an initializer list's elements are const; only the finished map is
  // moved.
  for (const auto& [key, value] : entries) map.set(key, value);
  return Value(std::move(map));
}

namespace {

// An event without a readable text under "type" matches nothing.
bool isOfType(const UiInvocation& invocation, std::string_view type) {
  const std::string* text = readIn(invocation.arguments.getIf<ValueMap>(), "type", readText);
  return text != nullptr && *text == type;
}

}  // namespace

// `ui_` is built from `host_`, so the class must keep declaring the host first.
MediaHost::MediaHost(const std::optional<MediaCacheSettings>& cache)
    : host_(TaskLoop::Clock::kRealTime), ui_(host_.uiMessenger(), host_.loop()) {
  const std::shared_ptr<TaskPoster> poster = host_.loop().poster();
  if (!cache) {
    VynTencentPlayerPlugin::registerWith(host_.registrar(),
                                         PlayerViewContext{store_, makeMpvPlayerMaker(poster)});
    // `cache_` stays null on this path, and the context carries no preloader.
    return;
  }
  cache_ = MediaCache::open(*cache, poster);
  CachedEngines engines = cachedEngines(cache_, MpvOptions(), poster);
  VynTencentPlayerPlugin::registerWith(
      host_.registrar(),
      PlayerViewContext{store_, std::move(engines.players), std::move(engines.preloader)});
}

void MediaHost::createView(int64_t viewId, const Rect& frame) {
  ui_.listen(playerViewChannelName(viewId));
  host_.createView(viewId, kPlayerViewType, std::nullopt, frame);
  host_.loop().runUntilIdle();
}

std::shared_ptr<NativeView> MediaHost::openView(int64_t viewId, const Rect& frame,
                                                const Value& args) {
  // As a feed's UI makes its views: waiting for "listen", sent once the handler is set.
  const ValueMap* given = readTextKeyedMap(args);
  ValueMap waiting = given != nullptr ? *given : ValueMap();
  // Set after the copy, on a map of its own, so the caller's `args` stay as they were.
  waiting.set(kWaitForListenKey, Value(true));
  ui_.listen(playerViewChannelName(viewId));
  std::shared_ptr<NativeView> root =
      host_.createView(viewId, kPlayerViewType, Value(std::move(waiting)), frame).root;
  invoke(viewId, "listen");
  return root;
}

void MediaHost::closeView(int64_t viewId) {
  host_.destroyView(viewId);
  ui_.stopListening(playerViewChannelName(viewId));
}

void MediaHost::invoke(int64_t viewId, const std::string& method, const Value& args) {
  ui_.invoke(playerViewChannelName(viewId), method, args);
}

void MediaHost::invokeSessions(const std::string& method, const Value& args) {
  ui_.invoke(kSessionsChannelName, method, args);
}

void MediaHost::load(int64_t viewId) { load(viewId, VYN_MEDIA_CLIP); }

void MediaHost::load(int64_t viewId, const std::string& url) {
  invoke(viewId, "load", Value(ValueMap{{Value("url"), Value(url)}}));
}

void MediaHost::drop(int64_t viewId) {
  // Unlike `closeView`, this leaves the channel listened to.
  invoke(viewId, "dispose");
  host_.loop().runUntilIdle();
  host_.destroyView(viewId);
}

bool MediaHost::waitFor(int64_t viewId, std::string_view type) {
  const std::string channel = playerViewChannelName(viewId);
  // Events already received don't count: with 3 on the channel, the search starts at index 3. The
  // driver must therefore not be cleared during the wait.
  const size_t seen = ui_.invocations(channel).size();
  return host_.loop().runUntil(
      [&] {
        const std::vector<UiInvocation> all = ui_.invocations(channel);
        for (size_t i = seen; i < all.size(); ++i) {
          if (isOfType(all[i], type)) return true;
        }
        return false;
      },
      10000);
}

bool MediaHost::hasEvent(int64_t viewId, std::string_view type) const {
  for (const UiInvocation& invocation : ui_.invocations(playerViewChannelName(viewId))) {
    if (isOfType(invocation, type)) return true;
  }
  return false;
}

}  // namespace vyn::bench
