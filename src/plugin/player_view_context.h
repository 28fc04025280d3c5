// What the player views of one registration and the plugin's sessions channel share: the store
// their sessions live in, the pool the players of new sessions come from and the channel's
// preloads; and how they find a session in the store by controller id.
//
// Used on the host's platform thread only.
#ifndef VYN_PLUGIN_PLAYER_VIEW_CONTEXT_H_
#define VYN_PLUGIN_PLAYER_VIEW_CONTEXT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/tx_vod_player.h"
#include "platform/vod_preloader.h"
#include "platform/value.h"
#include "plugin/preload_queue.h"
#include "session/player_pool.h"
#include "session/session.h"
#include "session/session_store.h"

namespace vyn {

struct PlayerViewContext {
  PlayerViewContext(std::shared_ptr<TencentPlayerSessionStore> sessionStore,
                    std::shared_ptr<PlayerPool> playerPool,
                    std::shared_ptr<PreloadQueue> preloadQueue)
      : store(std::move(sessionStore)),
        players(std::move(playerPool)),
        preloads(std::move(preloadQueue)) {}
  // With a pool of its own, of the default size, whose new players `maker` makes, and a queue of
  // its own on `preloader` (none: preloads are answered as unsupported).
  PlayerViewContext(std::shared_ptr<TencentPlayerSessionStore> sessionStore,
                    TXVodPlayerMaker maker, std::shared_ptr<VodPreloader> preloader = nullptr)
      : PlayerViewContext(std::move(sessionStore), std::make_shared<PlayerPool>(std::move(maker)),
                          std::make_shared<PreloadQueue>(std::move(preloader))) {}

  std::shared_ptr<TencentPlayerSessionStore> store;
  // Where a new session gets its player: one a released session left, else a new one.
  std::shared_ptr<PlayerPool> players;
  // The sessions channel's preloads.
  std::shared_ptr<PreloadQueue> preloads;
};

// The key of the controller id in a view's creation arguments and in the sessions channel's.
inline constexpr std::string_view kControllerIdKey = "controllerId";

// The controller id that `args` names: the integer value of "controllerId" when it is a number
// (a fraction cut off toward zero), else nothing. `args` is nullptr when there is no map.
std::optional<int64_t> readControllerId(const ValueMap* args);

// The session the context's store holds under `controllerId`; when there is none, a new one
// with a player from the context's pool, which the store holds from now on.
std::shared_ptr<TencentPlayerSession> findOrAddSession(const PlayerViewContext& context,
                                                       int64_t controllerId);

}  // namespace vyn

#endif  // VYN_PLUGIN_PLAYER_VIEW_CONTEXT_H_
