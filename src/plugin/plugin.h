// The plugin's registration entry: registers the player view factory with the host.
//
// Called by the host on its platform thread when it loads the plugin.
#ifndef VYN_PLUGIN_PLUGIN_H_
#define VYN_PLUGIN_PLUGIN_H_

#include "platform/registrar.h"

namespace vyn {

// The view type id under which the player views are registered.
inline constexpr char kPlayerViewType[] = "vyn_tencent_player/view";

class VynTencentPlayerPlugin final : public FlutterPlugin {
 public:
  // Registers a new view factory, on the registrar's messenger, under "vyn_tencent_player/view".
  static void registerWith(PluginRegistrar& registrar);

 private:
  VynTencentPlayerPlugin() = default;
};

}  // namespace vyn

#endif  // VYN_PLUGIN_PLUGIN_H_
