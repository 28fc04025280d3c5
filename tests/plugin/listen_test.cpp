// Views made as UIs make them, through the host's channel buffers: the UI sets a view channel's
// handler only once the host has answered the creation, so what the view sends while it is made
// waits in the channel's buffer (one message, as the real host keeps) or is discarded. A view made
// with "waitForListen" sends nothing until the UI's "listen", and then every event it has to tell.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/method_call.h"
#include "players/picture_placement.h"
#include "players/sim/sim_player.h"
#include "players/sim/test_picture.h"
#include "plugin/player_view.h"
#include "plugin/sim_plugin_fixture.h"
#include "support/surfaces.h"

namespace vyn::testing {
namespace {

constexpr int64_t kTealArgb = 0xFF008080;
constexpr Pixel kTeal{0, 128, 128, 255};
constexpr char kPrepared[] = "sim://next?duration=4000&width=640&height=360&prepare=200";

class ListenTest : public SimPluginFixture {
 protected:
  // A session prepared on the sessions channel, its "ready", size and first frame kept for a
  // view.
  void prepareItem(int64_t controllerId) {
    callSessions("prepare", ValueMap{{Value("controllerId"), Value(controllerId)},
                                     {Value("url"), Value(kPrepared)}});
    advance(1000);
  }
};

ValueMap viewArgs(int64_t controllerId, bool waitForListen) {
  ValueMap args{{Value("controllerId"), Value(controllerId)},
                {Value("backgroundColor"), Value(kTealArgb)}};
  if (waitForListen) args.set(kWaitForListenKey, Value(true));
  return args;
}

// What the UI's channel of `viewId` carried in order: its events' types, "reply M" for replies.
std::vector<std::string> channelAccount(const UiDriver& ui, int64_t viewId) {
  const std::string channel = playerViewChannelName(viewId);
  std::vector<std::string> account;
  for (const UiRecord& r : ui.records()) {
    if (const auto* i = std::get_if<UiInvocation>(&r); i != nullptr && i->channel == channel) {
      const std::string* type = readIn(readTextKeyedMap(i->arguments), "type", readText);
      account.push_back(type != nullptr ? *type : "?");
    } else if (const auto* reply = std::get_if<UiReply>(&r);
               reply != nullptr && reply->channel == channel) {
      account.push_back("reply " + reply->method);
    }
  }
  return account;
}

// Shows the loss a UI meets without "waitForListen": of the bind's "progress" and the three
// kept events, the host hands the UI only the last; the rest are discarded before it listens.
TEST_F(ListenTest, AViewMadeAsUisMakeThemLosesAllButTheLastMessageOfItsCreation) {
  prepareItem(7);
  createAsUi(1, viewArgs(7, false));
  EXPECT_EQ(typesOf(events(1)), (std::vector<std::string>{"firstFrame"}));
  EXPECT_EQ(typesOf(discarded(1)), (std::vector<std::string>{"progress", "ready", "diagnostic"}));
}

// Catches a waiting view that sends before "listen" (into the buffer, to be lost), a "listen"
// that loses, repeats or reorders what was kept or replies before it, and a view that waits for
// its picture too: the held frame is there as the view is made.
TEST_F(ListenTest, AViewThatWaitsForListenHearsEveryKeptEventInOrderOnce) {
  prepareItem(7);
  auto view = createAsUi(1, viewArgs(7, true));
  const TestPicture held(640, 360, 0, 4000, 1, TestPicture::Mark::kPaused);
  EXPECT_TRUE(sameSurface(view->surface(), pictureIn(*view, held, kTeal, kRenderModeFit)));
  EXPECT_TRUE(events(1).empty());
  EXPECT_TRUE(discarded(1).empty());

  call(1, "listen");
  EXPECT_EQ(channelAccount(*ui_, 1), (std::vector<std::string>{"progress", "ready", "diagnostic",
                                                               "firstFrame", "reply listen"}));
  EXPECT_TRUE(discarded(1).empty());

  // From then on it hears as any view does (the command's "playing", then the player's); a
  // second "listen" restates where playback is.
  call(1, "play");
  call(1, "listen");
  EXPECT_EQ(typesOf(events(1)),
            (std::vector<std::string>{"progress", "ready", "diagnostic", "firstFrame", "playing",
                                      "playing", "progress"}));
}

// Catches events of the time between a waiting view's creation and its "listen" that reach the
// view bound before it, that are lost rather than kept (its end), or that are kept though they
// only restate the state ("progress" ticks, which the listen's own "progress" carries).
TEST_F(ListenTest, WhatHappensWhileAViewWaitsIsToldWhenItListens) {
  create(1, 7, kTealArgb);
  load(1, "sim://clip?duration=1000&prepare=100");
  advance(500);
  createAsUi(2, viewArgs(7, true));
  const size_t heardBefore = events(1).size();
  advance(2000);
  EXPECT_EQ(events(1).size(), heardBefore) << "the older view still hears the session";
  EXPECT_TRUE(events(2).empty());

  call(2, "listen");
  const std::vector<ValueMap> got = events(2);
  EXPECT_EQ(typesOf(got), (std::vector<std::string>{"progress", "ended"}));
  EXPECT_EQ(readIn(&got[0], "positionMs", readInt64), 1000);
}

// Catches a "listen" from a view whose session another view has taken since, or that was
// disposed, that takes the events back; and a waiting view gone without listening that takes the
// kept events with it instead of leaving them for the next view.
TEST_F(ListenTest, OnlyTheViewBoundLastCanListen) {
  prepareItem(7);
  createAsUi(1, viewArgs(7, true));
  createAsUi(2, viewArgs(7, true));
  call(1, "listen");
  EXPECT_EQ(channelAccount(*ui_, 1), (std::vector<std::string>{"reply listen"}));

  destroy(2);
  createAsUi(3, viewArgs(7, true));
  call(3, "listen");
  EXPECT_EQ(typesOf(events(3)),
            (std::vector<std::string>{"progress", "ready", "diagnostic", "firstFrame"}));

  call(3, "dispose");
  call(3, "listen");
  EXPECT_EQ(events(3).size(), 4u);
  EXPECT_TRUE(discarded(1).empty());
  EXPECT_TRUE(events(2).empty());
}

}  // namespace
}  // namespace vyn::testing
