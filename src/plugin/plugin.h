// The plugin's registration entry: registers the player view factory with the host and serves
// the plugin's sessions channel (sessions_channel.h) on the same messenger.
//
// Called by the host on its platform thread when it loads the plugin.
#ifndef VYN_PLUGIN_PLUGIN_H_
#define VYN_PLUGIN_PLUGIN_H_

#include <memory>

#include "platform/registrar.h"
#include "plugin/player_view.h"
#include "session/session_store.h"

namespace vyn {

// The view type id under which the player views are registered.
inline constexpr char kPlayerViewType[] = "vyn_tencent_player/view";

class VynTencentPlayerPlugin final : public FlutterPlugin {
 public:
  // Registers a new view factory, on the registrar's messenger, under "vyn_tencent_player/view",
  // and serves "vyn_tencent_player/sessions" on that messenger with the same store and pool.
  // Every factory registered this way shares the process-wide session store and player pool,
  // whose new players come from the process-wide player maker (`setTXVodPlayerMaker`).
  static void registerWith(PluginRegistrar& registrar);
  // The same with a store and a player pool of the caller's (a test's, say).
  static void registerWith(PluginRegistrar& registrar, PlayerViewContext context);

  // The process-wide store, made empty on first use and kept for the life of the process. Its
  // first use may happen on any thread.
  static const std::shared_ptr<TencentPlayerSessionStore>& sharedStore();
  // The process-wide player pool, made on first use (any thread) and kept for the life of the
  // process; it outlives the store's sessions, so each one released gives its player back.
  static const std::shared_ptr<PlayerPool>& sharedPlayers();

 private:
  VynTencentPlayerPlugin() = default;
};

}  // namespace vyn

#endif  // VYN_PLUGIN_PLUGIN_H_
