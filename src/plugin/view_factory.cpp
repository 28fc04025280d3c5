/*
 * Hands each view it makes the same messenger and context, and keeps no reference to the view, so
 * the view's lifetime is the caller's to decide.
 */
#include "plugin/view_factory.h"

#include <utility>

#include "platform/message_codec.h"
#include "platform/standard_message_codec.h"

namespace vyn {

VynTencentPlayerViewFactory::VynTencentPlayerViewFactory(std::shared_ptr<BinaryMessenger> messenger,
                                                         PlayerViewContext context)
    : messenger_(std::move(messenger)), context_(std::move(context)) {}

const MessageCodec& VynTencentPlayerViewFactory::createArgsCodec() const {
  return StandardMessageCodec::sharedInstance();
}

std::shared_ptr<PlatformView> VynTencentPlayerViewFactory::create(
    const Rect& frame, int64_t viewIdentifier, const std::optional<Value>& arguments) {
  // With no map the view gets a black background and uses its view id as controller id.
  const ValueMap* args = arguments ? readTextKeyedMap(*arguments) : nullptr;
  return VynTencentPlayerView::create(frame, viewIdentifier, args, messenger_, context_);
}

}  // namespace vyn
