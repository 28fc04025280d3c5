/*
 * Builds a player view in two steps and undoes them when it is destroyed. The constructor makes
 * the surface and channel and gets the session; the bind then installs the command handler and
 * points the session at both. The bind is separate because the handler needs a weak pointer, which
 * exists only once the shared pointer does. Sessions belong to the store by controller id, so one
 * can outlive the view.
 */
#include "plugin/player_view.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "plugin/command_handler.h"

namespace vyn {
namespace {

Color backgroundColorFrom(const ValueMap* args) {
  // The bytes are alpha, red, green, blue from the top: 0xFF336699 gives red 51/255 = 0.2, green
  // 0.4, blue 0.6 and alpha 1.
  const std::optional<uint32_t> argb = readIn(args, "backgroundColor", readLow32);
  if (!argb) return Color::blackColor();
  const auto component = [c = *argb](int shift) { return ((c >> shift) & 0xFFu) / 255.0; };
  return Color::fromRGBA(component(16), component(8), component(0), component(24));
}

std::shared_ptr<NativeView> makeRoot(const Rect& frame, const ValueMap* args) {
  auto root = std::make_shared<NativeView>(frame);
  root->setBackgroundColor(backgroundColorFrom(args));
  return root;
}

}  // namespace

std::string playerViewChannelName(int64_t viewId) {
  return "vyn_tencent_player/view_" + std::to_string(viewId);
}

int64_t playerViewControllerId(const ValueMap* args, int64_t viewId) {
  // Both kinds of id are keys in the same store, so views that arrive at the same number share one
  // session.
  return readControllerId(args).value_or(viewId);
}

bool playerViewWaitsForListen(const ValueMap* args) {
  return readIn(args, kWaitForListenKey, readBool).value_or(false);
}

std::shared_ptr<VynTencentPlayerView> VynTencentPlayerView::create(
    const Rect& frame, int64_t viewId, const ValueMap* args,
    const std::shared_ptr<BinaryMessenger>& messenger, const PlayerViewContext& context) {
  // The constructor is public so that make_shared can reach it; the private PassKey keeps other
  // code from calling it.
  auto view =
      std::make_shared<VynTencentPlayerView>(PassKey{}, frame, viewId, args, messenger, context);
  view->bind(view);
  return view;
}

// Members are initialised in declaration order: root (with its colour), channel, controller id,
// when the bind's events go, the store, then the session, found or added.
VynTencentPlayerView::VynTencentPlayerView(PassKey, const Rect& frame, int64_t viewId,
                                           const ValueMap* args,
                                           const std::shared_ptr<BinaryMessenger>& messenger,
                                           const PlayerViewContext& context)
    : root_(makeRoot(frame, args)),
      channel_(std::make_shared<MethodChannel>(playerViewChannelName(viewId), messenger)),
      controllerId_(playerViewControllerId(args, viewId)),
      bindEvents_(playerViewWaitsForListen(args) ? BindEvents::kOnListen : BindEvents::kNow),
      store_(context.store),
      session_(findOrAddSession(context, controllerId_)) {}

VynTencentPlayerView::~VynTencentPlayerView() { teardown(); }

// The qualifier is needed: unqualified, the name would find this member instead of the store's
// function.
void VynTencentPlayerView::disposeSession() { vyn::disposeSession(*store_, controllerId_); }

void VynTencentPlayerView::bind(std::weak_ptr<VynTencentPlayerView> self) {
  // The handler goes in first, so that commands are already served when the bind's events reach
  // the UI.
  channel_->setMethodCallHandler(makeCommandHandler(std::move(self)));
  session_->bind(root_, channel_, bindEvents_);
}

void VynTencentPlayerView::teardown() {
  if (disposed_) return;
  disposed_ = true;
  // Commands are cut off before the session lets go of the surface and channel.
  channel_->setMethodCallHandler(nullptr);
  session_->unbind(root_, channel_);
}

}  // namespace vyn
