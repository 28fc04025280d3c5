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
#include "plugin/player_view.h"

namespace vyn {

class VynTencentPlayerViewFactory final : public PlatformViewFactory {
 public:
  // Every view it makes opens its channel on `messenger` and finds its session in the context's
  // store.
  VynTencentPlayerViewFactory(std::shared_ptr<BinaryMessenger> messenger,
                              PlayerViewContext context);

  // The standard message codec's shared instance.
  const MessageCodec& createArgsCodec() const override;
  // Never fails; arguments other than a map with text keys count as none.
  std::shared_ptr<PlatformView> create(const Rect& frame, int64_t viewIdentifier,
                                       const std::optional<Value>& arguments) override;

 private:
  const std::shared_ptr<BinaryMessenger> messenger_;
  const PlayerViewContext context_;
};

}  // namespace vyn

#endif  // VYN_PLUGIN_VIEW_FACTORY_H_
