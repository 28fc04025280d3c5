// The factory the host asks for a player view for each player widget.
//
// Used on the host's platform thread only.
#ifndef VYN_PLUGIN_VIEW_FACTORY_H_
#define VYN_PLUGIN_VIEW_FACTORY_H_

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/binary_messenger.h"
#include "platform/platform_view.h"

namespace vyn {

class VynTencentPlayerViewFactory final : public PlatformViewFactory {
 public:
  explicit VynTencentPlayerViewFactory(std::shared_ptr<BinaryMessenger> messenger);

  // The standard message codec's shared instance.
  const MessageCodec& createArgsCodec() const override;
  // Never fails; arguments other than a map with text keys count as none.
  std::shared_ptr<PlatformView> create(const Rect& frame, int64_t viewIdentifier,
                                       const std::optional<Value>& arguments) override;

  // Every player view's channel is opened on it.
  const std::shared_ptr<BinaryMessenger> messenger;
};

}  // namespace vyn

#endif  // VYN_PLUGIN_VIEW_FACTORY_H_
