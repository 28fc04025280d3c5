// The headless host: the task loop, the messenger, the plugin registrar and the platform-view
// registry, standing in for the real host embedding on a machine without one.
//
// Creating a view encodes its creation arguments with the factory's `createArgsCodec`, decodes
// the bytes again and hands the result to the factory, as the real host does with what the UI
// sent. Destroying a view drops the host's reference, so the view's teardown runs at once. The UI
// side asks for both on `kPlatformViewsChannel` (platform_views_channel.h), as a UI does, and is
// answered once the host is done; the host's own calls do the same at once. Not thread-safe:
// everything runs on the caller's thread, which is the host's platform thread (other threads
// reach it only through the loop's poster).
#ifndef VYN_HOST_HEADLESS_HOST_H_
#define VYN_HOST_HEADLESS_HOST_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/headless_messenger.h"
#include "host/platform_views_channel.h"
#include "host/task_loop.h"
#include "platform/method_call.h"
#include "platform/native_view.h"
#include "platform/platform_view.h"
#include "platform/registrar.h"
#include "platform/value.h"

namespace vyn {

class HeadlessHost {
 public:
  // The loop runs on a virtual clock unless told to follow wall time (for a real engine).
  explicit HeadlessHost(TaskLoop::Clock clock = TaskLoop::Clock::kVirtual);
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;
  // Destroys the remaining views first, in the order they were created.
  ~HeadlessHost();

  TaskLoop& loop() { return loop_; }
  // What a plugin registers with.
  PluginRegistrar& registrar();
  // The UI side of the messenger, for a driver.
  std::shared_ptr<UiMessenger> uiMessenger() const { return messenger_.uiEnd(); }

  // The outcome of a view creation: the view's root on success, else why it failed.
  struct Creation {
    std::shared_ptr<NativeView> root;
    std::string error;  // empty on success
    bool ok() const { return root != nullptr; }
  };

  // Creates a view of `viewType` under `viewId`. `arguments` absent means the UI sent none.
  // Fails when no factory is registered for the type, the id is in use, or the arguments do not
  // survive the codec.
  Creation createView(int64_t viewId, const std::string& viewType,
                      const std::optional<Value>& arguments, const Rect& frame);
  // The same with creation arguments as the UI encoded them (absent: none sent).
  Creation createViewFromBytes(int64_t viewId, const std::string& viewType,
                               const std::optional<std::vector<uint8_t>>& encodedArguments,
                               const Rect& frame);
  // Lets the view go; returns false when there is no view under `viewId`.
  bool destroyView(int64_t viewId);

  // Told of each creation the UI asked for on the platform-views channel, as soon as the host has
  // made the view (or failed to), before the answer goes back.
  using CreationObserver = std::function<void(int64_t viewId, const Creation& made)>;
  void setCreationObserver(CreationObserver observer) { creationObserver_ = std::move(observer); }

  bool hasView(int64_t viewId) const { return views_.count(viewId) != 0; }
  // The live view under `viewId`, or nullptr. The host keeps ownership; do not hold on to it
  // across a `destroyView`.
  PlatformView* view(int64_t viewId) const;

 private:
  class Registrar;

  // Serves a call on the platform-views channel.
  MethodResponse platformViewsCall(const MethodCall& call);

  TaskLoop loop_;
  HeadlessMessenger messenger_;
  std::unique_ptr<Registrar> registrar_;
  std::map<std::string, std::unique_ptr<PlatformViewFactory>> factories_;
  std::map<int64_t, std::shared_ptr<PlatformView>> views_;
  std::vector<int64_t> creationOrder_;
  CreationObserver creationObserver_;
};

}  // namespace vyn

#endif  // VYN_HOST_HEADLESS_HOST_H_
