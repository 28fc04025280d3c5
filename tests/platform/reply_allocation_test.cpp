// A channel's answer to a call, counted by the test program's own `operator new`
// (support/counting_new.h): a call with no arguments, answered at once, allocates only the
// reply's bytes, however big the host's reply callable is.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/binary_messenger.h"
#include "platform/method_channel.h"
#include "platform/standard_codec.h"
#include "platform/value.h"
#include "support/counting_new.h"

namespace vyn {
namespace {

// Keeps the one handler installed; sends nothing.
class HandlerKeepingMessenger final : public BinaryMessenger {
 public:
  void send(const std::string&, std::vector<uint8_t>, BinaryReply) override {}
  void setMessageHandler(const std::string&, BinaryMessageHandler h) override {
    handler = std::move(h);
  }

  BinaryMessageHandler handler;
};

// Catches a reply callable that goes to the heap for each call because the host's reply callable
// it holds is too big for a std::function's own room.
TEST(ReplyAllocationTest, AnAnsweredCallAllocatesOnlyTheReplyBytes) {
  auto messenger = std::make_shared<HandlerKeepingMessenger>();
  MethodChannel channel("vyn_tencent_player/view_1", messenger);
  channel.setMethodCallHandler([](const MethodCall&, MethodReply reply) { reply(Value()); });
  ASSERT_TRUE(messenger->handler);

  constexpr size_t kCalls = 100;
  const Bytes call = StandardMethodCodec::sharedInstance().encodeMethodCall({"play", Value()});
  std::vector<Bytes> calls(kCalls, call);
  // The host's reply callables, each too big to be kept in a std::function's own room, are made
  // before counting: the host makes them.
  size_t answered = 0;
  std::vector<BinaryReply> replies;
  for (size_t i = 0; i < kCalls; ++i) {
    replies.emplace_back([&answered, padding = std::array<uint8_t, 40>{}](std::vector<uint8_t> r) {
      answered += r.size() == 2 && padding[0] == 0 ? 1 : 0;
    });
  }

  const uint64_t before = allocationsSoFar();
  for (size_t i = 0; i < kCalls; ++i)
    messenger->handler(std::move(calls[i]), std::move(replies[i]));
  const uint64_t made = allocationsSoFar() - before;

  EXPECT_EQ(answered, kCalls);
  EXPECT_EQ(made, kCalls);
}

}  // namespace
}  // namespace vyn
