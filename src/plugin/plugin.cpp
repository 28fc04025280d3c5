#include "plugin/plugin.h"

#include <memory>

#include "plugin/view_factory.h"

namespace vyn {

void VynTencentPlayerPlugin::registerWith(PluginRegistrar& registrar) {
  std::shared_ptr<BinaryMessenger> messenger = registrar.messenger();
  registrar.registerViewFactory(std::make_unique<VynTencentPlayerViewFactory>(std::move(messenger)),
                                kPlayerViewType);
}

}  // namespace vyn
