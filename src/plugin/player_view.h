// A player view: the native surface the vendor player renders into, the view's own method
// channel, and the playback session of its controller id.
//
// Made by the view factory and owned by the host, which lets it go when the widget goes away; the
// teardown then runs from the destructor. Used on the host's platform thread only.
#ifndef VYN_PLUGIN_PLAYER_VIEW_H_
#define VYN_PLUGIN_PLAYER_VIEW_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/binary_messenger.h"
#include "platform/method_channel.h"
#include "platform/native_view.h"
#include "platform/platform_view.h"
#include "platform/value.h"
#include "plugin/player_view_context.h"
#include "session/session.h"
#include "session/session_store.h"

namespace vyn {

// The channel of the view `viewId`: "vyn_tencent_player/view_" and the decimal id.
std::string playerViewChannelName(int64_t viewId);

// The controller id a view binds to: the integer value of the creation map's "controllerId" when
// it is a number (a fraction cut off toward zero), else the view id. `args` is the creation map,
// or nullptr when there was none.
int64_t playerViewControllerId(const ValueMap* args, int64_t viewId);

// The creation argument that asks the view to send nothing until the UI invokes "listen" on its
// channel: the bind's first "progress" and the events the session kept then follow, so that a UI
// that sets the channel's handler after the view is made (in its view-created callback, as UIs
// do) hears every one of them.
inline constexpr std::string_view kWaitForListenKey = "waitForListen";

// Whether the creation map asks to wait for "listen": "waitForListen" true. Anything else, or no
// map (nullptr), sends the bind's events at once.
bool playerViewWaitsForListen(const ValueMap* args);

class VynTencentPlayerView final : public PlatformView {
  struct PassKey {};

 public:
  // Makes a view bound to the session of its controller id, which it finds in the context's
  // store or adds to it, and reports a first "progress". `args` is the creation map, or nullptr
  // when the arguments were absent or not a map with text keys.
  static std::shared_ptr<VynTencentPlayerView> create(
      const Rect& frame, int64_t viewId, const ValueMap* args,
      const std::shared_ptr<BinaryMessenger>& messenger, const PlayerViewContext& context);

  // Use `create`: the command handler needs a weak reference to the finished view.
  VynTencentPlayerView(PassKey, const Rect& frame, int64_t viewId, const ValueMap* args,
                       const std::shared_ptr<BinaryMessenger>& messenger,
                       const PlayerViewContext& context);
  // The teardown: removes the handler and unbinds the session where it still points at this view.
  // Playback goes on.
  ~VynTencentPlayerView() override;

  // The video surface, the same object on every call.
  std::shared_ptr<NativeView> view() override { return root_; }

  const std::shared_ptr<MethodChannel>& channel() const { return channel_; }
  int64_t controllerId() const { return controllerId_; }
  // The session the view was bound to when made; after another view's "dispose" it may be
  // released (and no longer in the store).
  const std::shared_ptr<TencentPlayerSession>& session() const { return session_; }

  // The "dispose" command (`disposeSession` of the store): removes the session that the store
  // holds under this view's controller id (which after another view's dispose need not be this
  // view's own) and releases it. Nothing when the store holds none.
  void disposeSession();

 private:
  void bind(std::weak_ptr<VynTencentPlayerView> self);
  void teardown();

  const std::shared_ptr<NativeView> root_;
  const std::shared_ptr<MethodChannel> channel_;
  const int64_t controllerId_;
  const BindEvents bindEvents_;
  // The store the session was found in.
  const std::shared_ptr<TencentPlayerSessionStore> store_;
  const std::shared_ptr<TencentPlayerSession> session_;
  // Set once the teardown has run (by the destructor, not by "dispose").
  bool disposed_ = false;
};

}  // namespace vyn

#endif  // VYN_PLUGIN_PLAYER_VIEW_H_
