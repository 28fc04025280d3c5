// The event path's heap allocations in steady state, counted by the test program's own
// `operator new` (support/counting_new.h): a vendor progress callback up to the bytes handed to
// the messenger makes one allocation, the message buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/binary_messenger.h"
#include "platform/method_channel.h"
#include "platform/native_view.h"
#include "platform/tx_vod_player.h"
#include "platform/value.h"
#include "players/doubles/quiet_player.h"
#include "session/session.h"
#include "support/counting_new.h"

namespace vyn {
namespace {

// What the quiet player answers: it records nothing, where a recording player would allocate for
// its log.
QuietPlayer::Readings quietReadings() { return {1.5f, 60.0f, 3.0f, 0, 0}; }

// Keeps the last message, letting the one before go, as a host hands messages on.
class LastMessageMessenger final : public BinaryMessenger {
 public:
  void send(const std::string&, std::vector<uint8_t> message, BinaryReply) override {
    last = std::move(message);
    ++sent;
  }
  void setMessageHandler(const std::string&, BinaryMessageHandler) override {}

  std::vector<uint8_t> last;
  int sent = 0;
};

// Catches an event path that builds maps, copies long keys, or grows its buffer on the way: any of
// them allocates more than the one message buffer per event.
TEST(EventAllocationTest, AProgressCallbackAllocatesOnlyItsMessage) {
  auto messenger = std::make_shared<LastMessageMessenger>();
  auto channel = std::make_shared<MethodChannel>("vyn_tencent_player/view_1", messenger);
  auto root = std::make_shared<NativeView>(Rect{0, 0, 4, 4});
  auto owned = std::make_unique<QuietPlayer>(quietReadings());
  QuietPlayer& player = *owned;
  TencentPlayerSession session(std::move(owned));
  session.bind(root, channel);
  const ValueMap param{{Value("EVT_PLAY_PROGRESS"), Value(12.5)},
                       {Value("EVT_PLAY_DURATION"), Value(60.0)},
                       {Value("EVT_PLAYABLE_DURATION"), Value(17.5)},
                       {Value("EVT_PLAY_PROGRESS_MS"), Value(int32_t{12500})},
                       {Value("EVT_PLAY_DURATION_MS"), Value(int32_t{60000})},
                       {Value("EVT_PLAYABLE_DURATION_MS"), Value(int32_t{17500})}};
  session.onPlayEvent(player, vod_event::kProgress, &param);

  constexpr int kEvents = 100;
  const int sentBefore = messenger->sent;
  const uint64_t before = allocationsSoFar();
  for (int i = 0; i < kEvents; ++i) session.onPlayEvent(player, vod_event::kProgress, &param);
  const uint64_t made = allocationsSoFar() - before;

  EXPECT_EQ(messenger->sent - sentBefore, kEvents);
  EXPECT_LE(made, uint64_t{kEvents});
}

}  // namespace
}  // namespace vyn
