// The pool of idle players: what it keeps, in what order, and what it does to a player it takes
// back; and which sessions give theirs back.
#include "session/player_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "players/doubles/recording_player.h"
#include "session/session.h"

namespace vyn {
namespace {

// Catches a pool that keeps beyond its room (each kept player is a whole engine on a device), hands
// players out in another order than it took them, takes one back still playing or on its view,
// or keeps the room it had after being told less.
TEST(PlayerPoolTest, KeepsWhatItHasRoomForStoppedAndOffItsView) {
  RecordingPlayerFactory made;
  PlayerPool pool(made.maker(), 2);
  std::unique_ptr<TXVodPlayer> a = pool.take();
  std::unique_ptr<TXVodPlayer> b = pool.take();
  std::unique_ptr<TXVodPlayer> c = pool.take();
  ASSERT_EQ(made.count(), 3u);
  for (size_t i = 0; i < 3; ++i) made.player(i)->clearOps();

  pool.give(std::move(a));
  pool.give(std::move(b));
  pool.give(std::move(c));
  EXPECT_EQ(pool.idle(), 2u);
  EXPECT_EQ(made.player(0)->commands(),
            (std::vector<PlayerOp>{{"stopPlay"}, {"removeVideoWidget"}}));
  EXPECT_FALSE(made.player(2)->alive()) << "no room for a third";

  // The one kept longest first, then a new one when none is left.
  pool.take().reset();
  EXPECT_FALSE(made.player(0)->alive());
  EXPECT_TRUE(made.player(1)->alive());
  pool.setCapacity(0);
  EXPECT_EQ(pool.idle(), 0u);
  EXPECT_FALSE(made.player(1)->alive());
  std::unique_ptr<TXVodPlayer> fresh = pool.take();
  EXPECT_EQ(made.count(), 4u);
  pool.give(std::move(fresh));
  EXPECT_EQ(pool.idle(), 0u);

  pool.setCapacity(1000);
  EXPECT_EQ(pool.capacity(), PlayerPool::kMaxCapacity);
}

// Catches a session that gives back a player still listening to it (it would call a session that
// is gone), and a released one that does not.
TEST(PlayerPoolTest, OnlyAReleasedSessionGivesItsPlayerBack) {
  RecordingPlayerFactory made;
  auto pool = std::make_shared<PlayerPool>(made.maker());
  {
    TencentPlayerSession kept(pool->take(), pool);
    TencentPlayerSession released(pool->take(), pool);
    released.release();
  }
  EXPECT_FALSE(made.player(0)->alive());
  EXPECT_TRUE(made.player(1)->alive());
  EXPECT_FALSE(made.player(1)->hasDelegate());
  EXPECT_EQ(pool->idle(), 1u);

  // A pool that went first takes nothing back.
  {
    TencentPlayerSession released(pool->take(), pool);
    released.release();
    pool.reset();
  }
  EXPECT_FALSE(made.player(1)->alive());
}

}  // namespace
}  // namespace vyn
