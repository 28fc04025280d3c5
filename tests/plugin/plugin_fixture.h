// A test fixture with the plugin registered in a headless host, recording vendor players, and a UI
// driver that listens on every view's channel. Everything crosses the messenger as codec bytes.
//
// Each test has a session store of its own.
#ifndef VYN_TESTS_PLUGIN_PLUGIN_FIXTURE_H_
#define VYN_TESTS_PLUGIN_PLUGIN_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/headless_host.h"
#include "host/ui_driver.h"
#include "platform/value.h"
#include "players/doubles/recording_player.h"
#include "players/sim/sim_preloader.h"
#include "plugin/player_view.h"
#include "session/session.h"
#include "session/session_store.h"
#include "support/value_printing.h"

namespace vyn::testing {

class PluginFixture : public ::testing::Test {
 protected:
  PluginFixture();
  ~PluginFixture() override;

  // Creates a player view under `viewId` (its controller id is `viewId` unless the arguments
  // say otherwise), starts listening on its channel and runs the loop. Fails the test when the
  // host refuses.
  void createView(int64_t viewId, const std::optional<Value>& arguments = std::nullopt,
                  const Rect& frame = Rect{0, 0, 320, 180});
  // A view under `viewId` on a fresh session of its own, with what its creation did to the
  // player and the event it sent forgotten; returns the session's player.
  RecordingPlayerState& freshView(int64_t viewId);
  // A creation map with "controllerId" set.
  static Value withController(int64_t controllerId);
  void destroyView(int64_t viewId);

  // Invokes `method` on the view's channel, runs the loop and returns the reply.
  UiReply call(int64_t viewId, const std::string& method, const Value& arguments = Value());
  // The same on the plugin's sessions channel.
  UiReply callSessions(const std::string& method, const Value& arguments = Value());

  // The "event" maps the view's channel has received, in order; `clearEvents` forgets them.
  std::vector<ValueMap> events(int64_t viewId) const;
  // The "event" maps received on any view's channel.
  std::vector<ValueMap> allEvents() const;
  void clearEvents() { ui_->clear(); }

  // The `index`th recording player made (0 is the first), and the latest; throws, failing the
  // test, when there is none.
  RecordingPlayerState& player(size_t index = 0) const;
  RecordingPlayerState& lastPlayer() const;
  size_t playerCount() const { return players_.count(); }

  // The store's session under `controllerId`, or nullptr.
  std::shared_ptr<TencentPlayerSession> storedSession(int64_t controllerId) const;
  const TencentPlayerSessionStore& store() const { return *store_; }
  // What the fixture's views share: its store and its recording players' maker.
  const PlayerViewContext& context() const { return context_; }
  // The preloader the sessions channel's preloads go to, simulated on the fixture's clock.
  const SimPreloader& preloader() const { return *preloader_; }

  HeadlessHost& host() { return *host_; }
  UiDriver& ui() { return *ui_; }
  void run() { host_->loop().runUntilIdle(); }

 private:
  UiReply callOn(const std::string& channel, const std::string& method, const Value& arguments);

  RecordingPlayerFactory players_;
  const std::shared_ptr<TencentPlayerSessionStore> store_;
  std::unique_ptr<HeadlessHost> host_;
  // Let go before the host's loop, which the preloader's tasks run on.
  std::shared_ptr<SimClock> clock_;
  const std::shared_ptr<SimPreloader> preloader_;
  const PlayerViewContext context_;
  std::unique_ptr<UiDriver> ui_;
};

// The name of the view's channel.
std::string channelOf(int64_t viewId);

// An "event" map with the six snapshot entries (for the given readings and speed) and `extras`
// laid over them.
ValueMap snapshot(const std::string& type, int64_t positionMs = 0, int64_t durationMs = 0,
                  int64_t bufferedPositionMs = 0, double playbackSpeed = 1.0,
                  const ValueMap& extras = {});

// Whether the reply is the empty success a command gives.
bool isEmptySuccess(const UiReply& reply);

// The names of the operations, for a compact comparison.
std::vector<std::string> opNames(const std::vector<PlayerOp>& ops);

}  // namespace vyn::testing

#endif  // VYN_TESTS_PLUGIN_PLUGIN_FIXTURE_H_
