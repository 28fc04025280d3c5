// A test fixture with the plugin registered in a headless host on simulated players, which draw
// into the views' surfaces on the virtual clock, driven over the views' channels and the
// plugin's sessions channel as an app would drive them.
//
// Each test has a session store of its own.
#ifndef VYN_TESTS_PLUGIN_SIM_PLUGIN_FIXTURE_H_
#define VYN_TESTS_PLUGIN_SIM_PLUGIN_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/headless_host.h"
#include "host/ui_driver.h"
#include "platform/native_view.h"
#include "platform/value.h"
#include "players/sim/sim_player.h"
#include "players/sim/test_picture.h"
#include "session/session_store.h"

namespace vyn::testing {

class SimPluginFixture : public ::testing::Test {
 protected:
  SimPluginFixture();
  ~SimPluginFixture() override;

  // Creates view `viewId` on `controllerId` and returns its root, without running the loop.
  std::shared_ptr<NativeView> create(int64_t viewId, int64_t controllerId, int64_t argb,
                                     Rect frame = Rect{0, 0, 320, 180});
  // Creates view `viewId` with `args` as a UI does (platform_views_channel.h): the host makes it
  // when the loop runs, and the UI sets the view channel's handler only once the host has
  // answered, so what the view sent while it was made waits in the channel's buffer (one
  // message) or is discarded from it. Runs the loop; returns the view's root.
  std::shared_ptr<NativeView> createAsUi(int64_t viewId, ValueMap args,
                                         Rect frame = Rect{0, 0, 320, 180});
  void destroy(int64_t viewId);
  void call(int64_t viewId, const std::string& method, ValueMap args = {});
  void load(int64_t viewId, const std::string& url);
  // Calls `method` on the sessions channel, runs the loop and returns the reply.
  UiReply callSessions(const std::string& method, ValueMap args);
  // The "event" maps view `viewId`'s channel has received, in order.
  std::vector<ValueMap> events(int64_t viewId) const;
  // Those that the UI's end discarded from the channel's buffer before the UI heard it.
  std::vector<ValueMap> discarded(int64_t viewId) const;
  void run() { host_->loop().runUntilIdle(); }
  void advance(int64_t ms) { host_->loop().advance(ms); }

  std::unique_ptr<HeadlessHost> host_;
  std::unique_ptr<UiDriver> ui_;
  std::shared_ptr<SimClock> clock_;
  std::shared_ptr<TencentPlayerSessionStore> store_;
  // Owned by their sessions; the tests use them while the sessions live, which `alive_` tells.
  std::vector<SimPlayer*> players_;
  std::vector<std::weak_ptr<const void>> alive_;
  std::set<int64_t> viewIds_;
};

// What a view of `view`'s size shows for a picture, placed by `mode`, on `background`.
Surface pictureIn(const NativeView& view, const TestPicture& picture, Pixel background,
                  int32_t mode);
Surface backgroundOf(const NativeView& view, Pixel background);

// The events' types, "?" for one without.
std::vector<std::string> typesOf(const std::vector<ValueMap>& events);

}  // namespace vyn::testing

#endif  // VYN_TESTS_PLUGIN_SIM_PLUGIN_FIXTURE_H_
