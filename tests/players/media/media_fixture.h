// A fixture with the plugin registered in a headless host on the real clock, the engine's players
// installed, a loopback media server (which also serves the clips' directory as /files/), and a
// UI driver that listens on every view's channel.
//
// The plugin has a session store of the fixture's own. Sessions are released through the UI's
// "dispose" at the end of each test and the store goes last, so every engine is torn down before
// the next test begins.
#ifndef VYN_TESTS_PLAYERS_MEDIA_MEDIA_FIXTURE_H_
#define VYN_TESTS_PLAYERS_MEDIA_MEDIA_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/headless_host.h"
#include "host/ui_driver.h"
#include "platform/method_call.h"
#include "platform/tx_vod_player.h"
#include "platform/value.h"
#include "players/media/media_cache.h"
#include "players/media/media_proxy.h"
#include "players/media/media_server.h"
#include "players/media/mpv_player.h"
#include "session/session_store.h"

namespace vyn::testing {

// An event as the UI received it, with its arrival in wall milliseconds.
struct UiEvent {
  int64_t time = 0;
  ValueMap map;
  std::string type() const;
  int64_t integer(const char* key) const;
  double number(const char* key) const;
  std::string text(const char* key) const;
};

class MediaFixture : public ::testing::Test {
 protected:
  // Long enough for any of the short clips to play out under a sanitizer.
  static constexpr int64_t kPatienceMs = 20000;

  // Players with a network timeout of 1 s and no reconnection.
  MediaFixture();
  // With `cache`, a disk cache as the program has one (players/media/media_cache.h): its players
  // read through its proxy, are told when it cannot be used, and the sessions channel's preloads
  // go into it. Without, players that read through a proxy of the fixture's own unless `options`
  // name one.
  explicit MediaFixture(MpvOptions options,
                        const std::optional<MediaCacheSettings>& cache = std::nullopt);
  // The quick players with a cache.
  explicit MediaFixture(const MediaCacheSettings& cache);
  ~MediaFixture() override;
  void SetUp() override;

  // The program's next run: the views, sessions, players and cache go, and the plugin is
  // registered again in a new host, on `cache` (the server stays).
  void restart(const std::optional<MediaCacheSettings>& cache);

  // A view on a fresh session, listened to.
  void createView(int64_t viewId);
  // The same with a frame and creation arguments; returns the view's root, whose surface the
  // engine draws into.
  std::shared_ptr<NativeView> createView(int64_t viewId, const Rect& frame, const Value& arguments);
  // The same without running the loop: the view as its creation left it.
  std::shared_ptr<NativeView> createViewNow(int64_t viewId, const Rect& frame,
                                            const Value& arguments);
  void destroyView(int64_t viewId);
  // Invokes `method` on the view's channel and runs until its reply arrives.
  void call(int64_t viewId, const std::string& method, const Value& arguments = Value());
  // Invokes `method` on the plugin's sessions channel and runs until its reply arrives; returns
  // the reply.
  MethodResponse callSessions(const std::string& method, const Value& arguments);
  // "load" with the url, and the other load arguments.
  void load(int64_t viewId, const std::string& url, bool autoplay = true,
            int64_t startPositionMs = 0, const ValueMap& headers = {});
  // Runs the loop until the view receives an event of `type` after those it has so far; returns
  // the event, failing the test when none comes in time.
  UiEvent waitFor(int64_t viewId, const std::string& type, int64_t timeoutMs = kPatienceMs);
  // Runs the loop for `ms` of wall time.
  void runFor(int64_t ms);
  // Runs the loop until `done` holds; false when it did not within `timeoutMs`.
  bool runUntil(const std::function<bool()>& done, int64_t timeoutMs = kPatienceMs);

  std::vector<UiEvent> events(int64_t viewId) const;
  std::vector<std::string> types(int64_t viewId) const;

  // How many engine players the plugin has made so far.
  size_t playersMade() const { return *made_; }

  HeadlessHost& host() { return *host_; }
  UiDriver& ui() { return *ui_; }
  // None without one.
  const std::shared_ptr<MediaCache>& cache() const { return cache_; }
  // What the players read their network sources through.
  MediaProxy& proxy() { return *proxy_; }
  MediaServer& server() { return *server_; }
  TencentPlayerSessionStore& store() { return *store_; }

 private:
  void start(const std::optional<MediaCacheSettings>& cache);
  void stop();

  const MpvOptions options_;
  const std::shared_ptr<size_t> made_ = std::make_shared<size_t>(0);
  std::unique_ptr<MediaServer> server_;
  std::shared_ptr<MediaProxy> proxy_;
  std::shared_ptr<MediaCache> cache_;
  std::unique_ptr<HeadlessHost> host_;
  std::unique_ptr<UiDriver> ui_;
  std::shared_ptr<TencentPlayerSessionStore> store_;
  std::set<int64_t> views_;
};

std::string channelOf(int64_t viewId);

}  // namespace vyn::testing

#endif  // VYN_TESTS_PLAYERS_MEDIA_MEDIA_FIXTURE_H_
