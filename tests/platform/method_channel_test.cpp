#include "platform/method_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/headless_messenger.h"
#include "host/task_loop.h"
#include "host/ui_driver.h"
#include "platform/message_codec.h"
#include "platform/standard_method_codec.h"

namespace vyn {
namespace {

class MethodChannelTest : public ::testing::Test {
 protected:
  TaskLoop loop_;
  HeadlessMessenger messenger_{loop_};
  UiDriver ui_{messenger_.uiEnd(), loop_};
  MethodChannel channel_{"vyn/test", messenger_.platformEnd()};
};

// Catches bytes that are no method call reaching the handler, or being answered with anything
// but the empty reply.
TEST_F(MethodChannelTest, UndecodableCallGetsTheEmptyReply) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case kCases[] = {
      {"no bytes", {}},
      {"truncated name", {0x07, 0x05, 'p', 'l'}},
      {"name is not text", {0x03, 0x01, 0x00, 0x00, 0x00, 0x00}},
      {"no arguments value", {0x07, 0x04, 'p', 'l', 'a', 'y'}},
      {"trailing bytes", {0x07, 0x04, 'p', 'l', 'a', 'y', 0x00, 0x00}},
  };
  int handled = 0;
  channel_.setMethodCallHandler([&](const MethodCall&, MethodReply reply) {
    ++handled;
    reply(Value());
  });
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ui_.clear();
    ui_.sendRaw("vyn/test", c.bytes, c.name);
    loop_.runUntilIdle();
    EXPECT_EQ(handled, 0);
    std::vector<UiReply> replies = ui_.replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].bytes.empty());
  }
}

// Catches a call decoded wrongly on its way to the handler, or an answer encoded wrongly on its
// way back.
TEST_F(MethodChannelTest, HandlerSeesTheDecodedCallAndItsAnswerReturns) {
  struct Case {
    const char* name;
    MethodResponse response;
    Bytes expectedBytes;
  };
  const Case kCases[] = {
      {"no value", Value(), {0x00, 0x00}},
      {"a value", Value(true), {0x00, 0x01}},
      {"an error",
       MethodError{"E", std::nullopt, Value(), std::nullopt},
       {0x01, 0x07, 0x01, 'E', 0x00, 0x00}},
      {"not implemented", kMethodNotImplemented, {}},
  };
  const Value arguments(ValueMap{{Value("speed"), Value(1.5)}});
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ui_.clear();
    std::vector<MethodCall> calls;
    channel_.setMethodCallHandler([&](const MethodCall& call, MethodReply reply) {
      calls.push_back(call);
      reply(c.response);
    });
    ui_.invoke("vyn/test", "setSpeed", arguments);
    loop_.runUntilIdle();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "setSpeed");
    EXPECT_EQ(calls[0].arguments, arguments);
    std::vector<UiReply> replies = ui_.replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes, c.expectedBytes);
    EXPECT_EQ(replies[0].response, c.response);
  }
}

// Keeps the handler installed and hands it calls itself; its reply callables count every answer
// and keep nothing back, so only the channel's own guard can hold a second answer back.
class HandlerKeepingMessenger final : public BinaryMessenger {
 public:
  void send(const std::string&, std::vector<uint8_t>, BinaryReply) override {}
  void setMessageHandler(const std::string&, BinaryMessageHandler h) override {
    handler = std::move(h);
  }

  BinaryMessageHandler handler;
};

// Catches a reply callable that answers more than once, within the call or after it returned.
TEST(MethodChannelReplyTest, ReplyAnswersAtMostOnce) {
  struct Case {
    const char* name;
    bool later;
  };
  const Case kCases[] = {{"within the call", false}, {"after the call returned", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto messenger = std::make_shared<HandlerKeepingMessenger>();
    MethodChannel channel("vyn/test", messenger);
    MethodReply kept;
    auto answerThrice = [](const MethodReply& reply) {
      reply(Value("first"));
      reply(MethodError{"E", std::nullopt, Value(), std::nullopt});
      reply(kMethodNotImplemented);
    };
    channel.setMethodCallHandler([&](const MethodCall&, MethodReply reply) {
      if (c.later) {
        kept = std::move(reply);
      } else {
        answerThrice(reply);
      }
    });
    std::vector<Bytes> answers;
    messenger->handler(StandardMethodCodec::sharedInstance().encodeMethodCall({"play", Value()}),
                       [&](std::vector<uint8_t> bytes) { answers.push_back(std::move(bytes)); });
    if (c.later) {
      ASSERT_TRUE(kept);
      answerThrice(kept);
    }
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], StandardMethodCodec::sharedInstance().encodeResponse(Value("first")));
  }
}

// Catches a removed handler that still gets calls (and answers them).
TEST_F(MethodChannelTest, RemovedHandlerGetsNoMoreCalls) {
  int handled = 0;
  channel_.setMethodCallHandler([&](const MethodCall&, MethodReply reply) {
    ++handled;
    reply(Value());
  });
  channel_.setMethodCallHandler(nullptr);
  ui_.invoke("vyn/test", "play", Value());
  loop_.runUntilIdle();
  EXPECT_EQ(handled, 0);
  ASSERT_EQ(ui_.replies().size(), 1u);
  EXPECT_EQ(ui_.replies()[0].response, MethodResponse(kMethodNotImplemented));
}

// Catches an invocation sent on another channel or as other bytes than the encoded call.
TEST_F(MethodChannelTest, InvokeMethodSendsTheEncodedCall) {
  ui_.listen("vyn/test");
  channel_.invokeMethod("play", Value());
  loop_.runUntilIdle();
  std::vector<UiInvocation> got = ui_.invocations("vyn/test", "play");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, (Bytes{0x07, 0x04, 'p', 'l', 'a', 'y', 0x00}));
  EXPECT_TRUE(got[0].arguments.isNull());
}

}  // namespace
}  // namespace vyn
