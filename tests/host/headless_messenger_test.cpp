#include "host/headless_messenger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/task_loop.h"
#include "platform/standard_method_codec.h"
#include "platform/value.h"

namespace vyn {
namespace {

using Bytes = std::vector<uint8_t>;

// Catches delivery inside `send`, a reply handed back inside the handler's reply call, or a
// message routed to the sending end's own handler; in both directions.
TEST(HeadlessMessengerTest, MessageAndReplyEachCrossOnTheLoop) {
  struct Case {
    const char* name;
    bool fromUi;
  };
  const Case kCases[] = {{"UI to platform", true}, {"platform to UI", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TaskLoop loop;
    HeadlessMessenger messenger(loop);
    std::shared_ptr<BinaryMessenger> sender =
        c.fromUi ? messenger.uiEnd() : messenger.platformEnd();
    std::shared_ptr<BinaryMessenger> receiver =
        c.fromUi ? messenger.platformEnd() : messenger.uiEnd();
    std::vector<std::string> seen;
    receiver->setMessageHandler("ch", [&](Bytes message, BinaryReply reply) {
      seen.push_back("handled " + std::to_string(message.size()) + " bytes");
      reply({9});
      seen.push_back("replied");
    });
    sender->setMessageHandler("ch", [&](Bytes, BinaryReply) { seen.push_back("sender's own"); });

    sender->send("ch", {1, 2}, [&](Bytes reply) {
      seen.push_back("reply " + std::to_string(reply.size() == 1 ? reply[0] : -1));
    });
    EXPECT_TRUE(seen.empty());
    loop.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"handled 2 bytes", "replied", "reply 9"}));
  }
}

// Catches a message on a channel without a handler being dropped or answered inside `send`, and a
// handler looked up when the message is sent rather than when it is delivered.
TEST(HeadlessMessengerTest, ChannelWithoutHandlerAnswersEmpty) {
  struct Case {
    const char* name;
    std::optional<std::string> handlerChannel;
    bool removeBeforeDelivery;
  };
  const Case kCases[] = {
      {"no handler anywhere", std::nullopt, false},
      {"handler on another channel only", "other", false},
      {"handler removed before delivery", "ch", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TaskLoop loop;
    HeadlessMessenger messenger(loop);
    bool handled = false;
    if (c.handlerChannel) {
      messenger.platformEnd()->setMessageHandler(*c.handlerChannel,
                                                 [&](Bytes, BinaryReply) { handled = true; });
    }
    std::optional<Bytes> reply;
    messenger.uiEnd()->send("ch", {7}, [&](Bytes r) { reply = std::move(r); });
    if (c.removeBeforeDelivery) messenger.platformEnd()->setMessageHandler("ch", nullptr);
    EXPECT_FALSE(reply.has_value());

    loop.runUntilIdle();
    EXPECT_FALSE(handled);
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->empty());
  }
}

// Catches a messenger that delivers synchronously, so that a handler which sends during a call
// re-enters the other side (and through it, itself) before it returns.
TEST(HeadlessMessengerTest, SendingFromAHandlerDoesNotReenter) {
  TaskLoop loop;
  HeadlessMessenger messenger(loop);
  int depth = 0;
  int deepest = 0;
  std::vector<std::string> hops;
  auto forwarder = [&](std::shared_ptr<BinaryMessenger> self, std::string name) {
    return [&, self, name](Bytes, BinaryReply) {
      ++depth;
      deepest = std::max(deepest, depth);
      hops.push_back(name);
      if (hops.size() < 4) self->send("ping", {}, nullptr);
      --depth;
    };
  };
  messenger.platformEnd()->setMessageHandler("ping",
                                             forwarder(messenger.platformEnd(), "platform"));
  messenger.uiEnd()->setMessageHandler("ping", forwarder(messenger.uiEnd(), "ui"));

  messenger.uiEnd()->send("ping", {}, nullptr);
  EXPECT_TRUE(hops.empty());
  loop.runUntilIdle();
  EXPECT_EQ(hops, (std::vector<std::string>{"platform", "ui", "platform", "ui"}));
  EXPECT_EQ(deepest, 1);
}

// Catches a reply callable that answers every time it is called, at once or later.
TEST(HeadlessMessengerTest, ReplyAnswersAtMostOnce) {
  struct Case {
    const char* name;
    bool later;
  };
  const Case kCases[] = {{"twice within the call", false}, {"twice from a later task", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TaskLoop loop;
    HeadlessMessenger messenger(loop);
    messenger.platformEnd()->setMessageHandler("ch", [&](Bytes, BinaryReply reply) {
      auto answerTwice = [reply] {
        reply({1});
        reply({2});
      };
      if (c.later) {
        loop.postDelayed(10, answerTwice);
      } else {
        answerTwice();
      }
    });
    std::vector<Bytes> replies;
    messenger.uiEnd()->send("ch", {}, [&](Bytes r) { replies.push_back(std::move(r)); });
    loop.advance(20);
    EXPECT_EQ(replies, (std::vector<Bytes>{{1}}));
  }
}

// Catches a handler destroyed while it runs when it replaces itself (a use after free under
// ASan), or the replacement not taking the next message.
TEST(HeadlessMessengerTest, HandlerMayReplaceItselfWhileRunning) {
  TaskLoop loop;
  HeadlessMessenger messenger(loop);
  std::shared_ptr<BinaryMessenger> platform = messenger.platformEnd();
  std::vector<std::string> seen;
  platform->setMessageHandler("ch", [&, platform, name = std::string(40, 'a')](Bytes, BinaryReply) {
    platform->setMessageHandler("ch", [&](Bytes, BinaryReply) { seen.push_back("second"); });
    seen.push_back(name.substr(0, 1));
  });
  messenger.uiEnd()->send("ch", {}, nullptr);
  messenger.uiEnd()->send("ch", {}, nullptr);
  loop.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "second"}));
}

// Catches tasks or reply callables that reach an end after the messenger is gone (a use after
// free under ASan), or handlers kept after it (a leak when they hold the end they sit on).
TEST(HeadlessMessengerTest, NothingCrossesAfterTheMessengerGoes) {
  TaskLoop loop;
  std::shared_ptr<BinaryMessenger> platform;
  BinaryReply heldReply;
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> handlerAlive = token;
  int replies = 0;
  int handled = 0;
  {
    HeadlessMessenger messenger(loop);
    platform = messenger.platformEnd();
    std::shared_ptr<BinaryMessenger> ui = messenger.uiEnd();
    platform->setMessageHandler("ch",
                                [&, platform, token = std::move(token)](Bytes, BinaryReply r) {
                                  ++handled;
                                  heldReply = std::move(r);
                                });
    ui->send("ch", {1}, [&](Bytes) { ++replies; });
    loop.runUntilIdle();
    ui->send("ch", {2}, [&](Bytes) { ++replies; });
  }
  EXPECT_TRUE(handlerAlive.expired());
  ASSERT_TRUE(heldReply);
  heldReply({3});
  platform->send("ch", {4}, [&](Bytes) { ++replies; });
  platform->setMessageHandler("ch", [&](Bytes, BinaryReply) { ++handled; });
  loop.runUntilIdle();
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(replies, 0);
}

// What the UI's end did with three messages sent to it on "ch" before its handler: those the
// handler received, those discarded (as the observer was told, in order), and which senders were
// answered empty.
struct Buffered {
  std::vector<Bytes> handled;
  std::vector<Bytes> discarded;
  std::vector<int> answeredEmpty;
};

// Catches a UI end that drops what comes before the handler (or keeps it all, as the real host
// does not), discards the newest instead of the oldest, leaves a discarded message's sender
// waiting, tells the observer nothing, or ignores a resize, made directly or on the control
// channel as the platform side makes it.
TEST(HeadlessMessengerTest, TheUiEndKeepsTheLastMessagesOfAChannelWithoutAHandler) {
  struct Case {
    const char* name;
    std::optional<int64_t> resize;  // absent: the default buffer
    bool onControlChannel;
    Buffered expected;
  };
  const Case kCases[] = {
      {"one by default", std::nullopt, false, {{{3}}, {{1}, {2}}, {1, 2}}},
      {"resized to three", 3, false, {{{1}, {2}, {3}}, {}, {}}},
      {"resized to two on the control channel", 2, true, {{{2}, {3}}, {{1}}, {1}}},
      {"resized to none", 0, false, {{}, {{1}, {2}, {3}}, {1, 2, 3}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TaskLoop loop;
    HeadlessMessenger messenger(loop);
    std::shared_ptr<UiMessenger> ui = messenger.uiEnd();
    Buffered got;
    ui->setDiscardObserver([&](const std::string& channel, const Bytes& message) {
      EXPECT_EQ(channel, "ch");
      got.discarded.push_back(message);
    });
    if (c.resize && c.onControlChannel) {
      const ValueList args{Value("ch"), Value(static_cast<int32_t>(*c.resize))};
      messenger.platformEnd()->send(
          kChannelBuffersControl,
          StandardMethodCodec::sharedInstance().encodeMethodCall({"resize", Value(args)}), nullptr);
    } else if (c.resize) {
      ui->resizeChannelBuffer("ch", static_cast<size_t>(*c.resize));
    }
    for (uint8_t i = 1; i <= 3; ++i) {
      messenger.platformEnd()->send("ch", {i}, [&got, i](Bytes reply) {
        if (reply.empty()) got.answeredEmpty.push_back(i);
      });
    }
    loop.runUntilIdle();
    ui->setMessageHandler("ch",
                          [&](Bytes message, BinaryReply) { got.handled.push_back(message); });
    EXPECT_TRUE(got.handled.empty()) << "handed over inside setMessageHandler";
    loop.runUntilIdle();
    EXPECT_EQ(got.handled, c.expected.handled);
    EXPECT_EQ(got.discarded, c.expected.discarded);
    EXPECT_EQ(got.answeredEmpty, c.expected.answeredEmpty);
  }
}

// Catches kept messages handed over after what came once the handler was set, a buffer shrunk
// without letting its oldest go, and a handler removed during the hand-over that still receives.
TEST(HeadlessMessengerTest, KeptMessagesComeFirstAndOnlyWhileThereIsAHandler) {
  TaskLoop loop;
  HeadlessMessenger messenger(loop);
  std::shared_ptr<UiMessenger> ui = messenger.uiEnd();
  std::shared_ptr<BinaryMessenger> platform = messenger.platformEnd();
  std::vector<Bytes> discarded;
  ui->setDiscardObserver([&](const std::string&, const Bytes& m) { discarded.push_back(m); });
  ui->resizeChannelBuffer("ch", 3);
  for (uint8_t i = 1; i <= 3; ++i) platform->send("ch", {i}, nullptr);
  loop.runUntilIdle();
  ui->resizeChannelBuffer("ch", 2);
  EXPECT_EQ(discarded, (std::vector<Bytes>{{1}}));

  std::vector<Bytes> handled;
  platform->send("ch", {4}, nullptr);  // on its way before the handler, delivered after it
  ui->setMessageHandler("ch", [&](Bytes message, BinaryReply) {
    handled.push_back(message);
    if (message == Bytes{3}) ui->setMessageHandler("ch", nullptr);
  });
  loop.runUntilIdle();
  EXPECT_EQ(handled, (std::vector<Bytes>{{2}, {3}}));

  ui->setMessageHandler("ch", [&](Bytes message, BinaryReply) { handled.push_back(message); });
  platform->send("ch", {5}, nullptr);
  loop.runUntilIdle();
  EXPECT_EQ(handled, (std::vector<Bytes>{{2}, {3}, {4}, {5}}));
  EXPECT_EQ(discarded, (std::vector<Bytes>{{1}}));
}

}  // namespace
}  // namespace vyn
