#include "plugin/view_factory.h"

#include <utility>

#include "platform/standard_codec.h"
#include "plugin/player_view.h"

namespace vyn {

VynTencentPlayerViewFactory::VynTencentPlayerViewFactory(
    std::shared_ptr<BinaryMessenger> hostMessenger)
    : messenger(std::move(hostMessenger)) {}

const MessageCodec& VynTencentPlayerViewFactory::createArgsCodec() const {
  return StandardMessageCodec::sharedInstance();
}

std::shared_ptr<PlatformView> VynTencentPlayerViewFactory::create(
    const Rect& frame, int64_t viewIdentifier, const std::optional<Value>& arguments) {
  const ValueMap* args = arguments ? readTextKeyedMap(*arguments) : nullptr;
  return VynTencentPlayerView::create(frame, viewIdentifier, args, messenger);
}

}  // namespace vyn
