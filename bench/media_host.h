// The plugin in a headless host on the real clock with the engine's players, as the media
// figures drive it: views made, called and waited on as the UI does.
//
// Benchmark-only; on the platform thread (the thread that runs the host's loop).
#ifndef VYN_BENCH_MEDIA_HOST_H_
#define VYN_BENCH_MEDIA_HOST_H_

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/headless_host.h"
#include "host/ui_driver.h"
#include "platform/native_view.h"
#include "platform/value.h"
#include "players/media/media_cache.h"
#include "session/session_store.h"

namespace vyn::bench {

// A call's arguments: a map under text keys.
Value arguments(std::initializer_list<std::pair<const char*, Value>> entries);

class MediaHost {
 public:
  // With `cache`, the players read through a disk cache opened there, as the program's do.
  explicit MediaHost(const std::optional<MediaCacheSettings>& cache = std::nullopt);

  // A new view, its engine made and idle.
  void createView(int64_t viewId, const Rect& frame = Rect{0, 0, 320, 180});
  // A new view with creation arguments (and "waitForListen"), listened to, and its "listen"
  // sent, without running the loop; returns its root.
  std::shared_ptr<NativeView> openView(int64_t viewId, const Rect& frame, const Value& args);
  // The view goes, and is no longer listened to; its session stays.
  void closeView(int64_t viewId);
  void invoke(int64_t viewId, const std::string& method, const Value& args = Value());
  // A call on the plugin's sessions channel.
  void invokeSessions(const std::string& method, const Value& args);
  // "load" with the example clip, or with `url`.
  void load(int64_t viewId);
  void load(int64_t viewId, const std::string& url);
  // "dispose", and the view goes.
  void drop(int64_t viewId);
  // Runs until the view receives an event of `type` after those it has (10 s at most).
  bool waitFor(int64_t viewId, std::string_view type);
  // Whether the view has received an event of `type`.
  bool hasEvent(int64_t viewId, std::string_view type) const;
  HeadlessHost& host() { return host_; }
  const TencentPlayerSessionStore& store() const { return *store_; }
  UiDriver& ui() { return ui_; }
  // None without a cache.
  const std::shared_ptr<MediaCache>& cache() const { return cache_; }

 private:
  HeadlessHost host_;
  // After the host, whose loop its notices go to; before the store, whose players read through it.
  std::shared_ptr<MediaCache> cache_;
  const std::shared_ptr<TencentPlayerSessionStore> store_ =
      std::make_shared<TencentPlayerSessionStore>();
  UiDriver ui_;
};

}  // namespace vyn::bench

#endif  // VYN_BENCH_MEDIA_HOST_H_
