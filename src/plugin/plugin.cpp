#include "plugin/plugin.h"

#include <memory>
#include <utility>

#include "plugin/sessions_channel.h"
#include "plugin/view_factory.h"

namespace vyn {

void VynTencentPlayerPlugin::registerWith(PluginRegistrar& registrar) {
  // One queue of preloads for the process, as there is one store and one pool.
  static const std::shared_ptr<PreloadQueue> preloads =
      std::make_shared<PreloadQueue>(installedVodPreloader());
  registerWith(registrar, PlayerViewContext{sharedStore(), sharedPlayers(), preloads});
}

void VynTencentPlayerPlugin::registerWith(PluginRegistrar& registrar, PlayerViewContext context) {
  std::shared_ptr<BinaryMessenger> messenger = registrar.messenger();
  // Must come before the moves below, which empty messenger and context.
  VynTencentPlayerSessionsChannel::registerOn(messenger, context);
  registrar.registerViewFactory(
      std::make_unique<VynTencentPlayerViewFactory>(std::move(messenger), std::move(context)),
      kPlayerViewType);
}

const std::shared_ptr<PlayerPool>& VynTencentPlayerPlugin::sharedPlayers() {
  static const std::shared_ptr<PlayerPool> players =
      std::make_shared<PlayerPool>([] { return makeTXVodPlayer(); });
  return players;
}

const std::shared_ptr<TencentPlayerSessionStore>& VynTencentPlayerPlugin::sharedStore() {
  // A function-local static is initialised exactly once, even under concurrent first use.
  static const std::shared_ptr<TencentPlayerSessionStore> store =
      std::make_shared<TencentPlayerSessionStore>();
  return store;
}

}  // namespace vyn
