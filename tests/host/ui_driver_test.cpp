#include "host/ui_driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/headless_messenger.h"
#include "host/task_loop.h"
#include "platform/method_channel.h"
#include "platform/standard_method_codec.h"

namespace vyn {
namespace {

const StandardMethodCodec& codec() { return StandardMethodCodec::sharedInstance(); }

class UiDriverTest : public ::testing::Test {
 protected:
  TaskLoop loop_;
  HeadlessMessenger messenger_{loop_};
  std::shared_ptr<BinaryMessenger> platform_ = messenger_.platformEnd();
};

// Catches a reply recorded before the loop delivers it or stamped with the wrong time, an empty
// reply not read as not-implemented, or a reply decoded wrongly; and the call itself not being
// the encoded method and arguments.
TEST(UiDriverInvokeTest, RecordsTheDecodedReplyWhenItArrives) {
  struct Case {
    const char* name;
    std::optional<Bytes> answer;  // absent: no handler on the platform side
    MethodResponse expected;
    bool decodes;
  };
  const MethodError failure{"E_BAD", "不好", Value(int32_t{3}), std::nullopt};
  const Case kCases[] = {
      {"success value", codec().encodeResponse(Value("ok")), Value("ok"), true},
      {"success with no value", Bytes{0x00, 0x00}, Value(), true},
      {"error", codec().encodeResponse(failure), failure, true},
      {"empty reply", Bytes{}, kMethodNotImplemented, true},
      {"no handler", std::nullopt, kMethodNotImplemented, true},
      {"undecodable", Bytes{0x05}, Value(), false},
  };
  const Value arguments(ValueMap{{Value("url"), Value("https://example.test/a.m3u8")}});
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TaskLoop loop;
    HeadlessMessenger messenger(loop);
    UiDriver driver(messenger.uiEnd(), loop);
    std::optional<Bytes> received;
    if (c.answer) {
      messenger.platformEnd()->setMessageHandler("ch", [&](Bytes message, BinaryReply reply) {
        received = message;
        loop.postDelayed(30, [reply, answer = *c.answer] { reply(answer); });
      });
    }
    loop.advance(5);
    const Bytes sent = driver.invoke("ch", "load", arguments);
    EXPECT_TRUE(driver.records().empty());

    loop.advance(100);
    if (c.answer) {
      EXPECT_EQ(received, sent);
      Decoded<MethodCall> call = codec().decodeMethodCall(sent);
      ASSERT_TRUE(call.ok());
      EXPECT_EQ(call.value().method, "load");
      EXPECT_EQ(call.value().arguments, arguments);
    }
    std::vector<UiReply> replies = driver.replies("ch");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].time, c.answer ? 35 : 5);
    EXPECT_EQ(replies[0].method, "load");
    EXPECT_EQ(replies[0].bytes, c.answer.value_or(Bytes{}));
    EXPECT_EQ(replies[0].decodeError.empty(), c.decodes);
    if (c.decodes) {
      EXPECT_EQ(replies[0].response, c.expected);
    }
  }
}

// Catches an invocation recorded without its decoded call, exact bytes or arrival time, one not
// answered with an empty success, bytes that are no call answered as if they were, or a filter
// that lets other channels or methods through.
TEST_F(UiDriverTest, ListenRecordsInvocationsAndAnswersWithNoValue) {
  UiDriver driver(messenger_.uiEnd(), loop_);
  driver.listen("view_1");
  MethodChannel channel("view_1", platform_);
  const Value event(
      ValueMap{{Value("type"), Value("progress")}, {Value("positionMs"), Value(int64_t{0})}});

  loop_.advance(15);
  channel.invokeMethod("event", event);
  std::vector<Bytes> answers;
  platform_->send("view_1", codec().encodeMethodCall({"other", Value()}),
                  [&](Bytes b) { answers.push_back(b); });
  platform_->send("view_1", {0x42}, [&](Bytes b) { answers.push_back(b); });
  platform_->send("view_2", codec().encodeMethodCall({"event", Value()}),
                  [&](Bytes b) { answers.push_back(b); });
  EXPECT_TRUE(driver.records().empty());

  loop_.runUntilIdle();
  ASSERT_EQ(driver.records().size(), 3u);
  std::vector<UiInvocation> events = driver.invocations("view_1");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].time, 15);
  EXPECT_EQ(events[0].method, "event");
  EXPECT_EQ(events[0].arguments, event);
  EXPECT_EQ(events[0].bytes, codec().encodeMethodCall({"event", event}));
  EXPECT_TRUE(events[0].decodeError.empty());

  std::vector<UiInvocation> all = driver.invocations("", "");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].method, "other");
  EXPECT_EQ(all[2].bytes, (Bytes{0x42}));
  EXPECT_FALSE(all[2].decodeError.empty());
  EXPECT_TRUE(driver.invocations("view_2", "").empty());
  // The other call gets no value, the bytes that are no call get none; the unheard channel's
  // call waits in its buffer, unanswered.
  EXPECT_EQ(answers, (std::vector<Bytes>{{0x00, 0x00}, {}}));
}

// Catches a driver that records after `stopListening`, or whose handlers, reply callables and
// discard observer reach it after it is gone (a use after free under ASan).
TEST_F(UiDriverTest, StopsRecordingWhenToldOrGone) {
  BinaryReply heldReply;
  platform_->setMessageHandler("cmd", [&](Bytes, BinaryReply reply) { heldReply = reply; });
  std::vector<Bytes> answers;
  auto keep = [&](Bytes b) { answers.push_back(b); };
  {
    UiDriver driver(messenger_.uiEnd(), loop_);
    driver.listen("a");
    driver.listen("b");
    driver.stopListening("a");
    platform_->send("a", codec().encodeMethodCall({"event", Value()}), keep);
    driver.invoke("cmd", "play", Value());
    loop_.runUntilIdle();
    EXPECT_TRUE(driver.invocations("", "").empty());
  }
  ASSERT_TRUE(heldReply);
  heldReply(codec().encodeResponse(Value()));
  // With no handler any more, the first waits and the second pushes it out of the buffer.
  platform_->send("b", codec().encodeMethodCall({"event", Value()}), keep);
  platform_->send("b", codec().encodeMethodCall({"event", Value()}), keep);
  loop_.runUntilIdle();
  EXPECT_EQ(answers, (std::vector<Bytes>{{}}));
}

// Catches an observer called before the record is stored, or handed a record that the
// observer's own `clear` frees (a use after free under ASan).
TEST_F(UiDriverTest, ObserverSeesEachRecordAfterItIsStored) {
  UiDriver driver(messenger_.uiEnd(), loop_);
  driver.listen("v");
  std::vector<std::string> seen;
  driver.setObserver([&](const UiRecord& r) {
    ASSERT_EQ(driver.records().size(), 1u);
    driver.clear();
    seen.push_back(std::get<UiInvocation>(r).method);
  });
  MethodChannel channel("v", platform_);
  channel.invokeMethod("first", Value());
  channel.invokeMethod("second", Value());
  loop_.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace vyn
