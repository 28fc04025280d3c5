// Fetches in progress that other readers of the same bytes wait for instead of fetching them.
#include "players/media/fetches_in_flight.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <utility>

namespace vyn {
namespace {

// Catches two readers fetching the same bytes at once (a claim over a fetch in progress, or one
// running into the next fetch's range), a claim kept by another key, and a wait that does not
// end when the fetch does or when the reader is cancelled.
TEST(FetchesInFlightTest, AReaderWaitsForBytesAnotherFetchesAndFetchesTheRestUpToTheNext) {
  FetchesInFlight inFlight;
  std::optional<FetchesInFlight::Claim> first = inFlight.claim("a", 100, 200);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->end(), 200u);
  EXPECT_FALSE(inFlight.claim("a", 150, 300)) << "its bytes from 150 are coming";
  std::optional<FetchesInFlight::Claim> before = inFlight.claim("a", 0, 150);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->end(), 100u) << "ends where the fetch in progress begins";
  EXPECT_TRUE(inFlight.claim("b", 150, 300)) << "another resource's bytes";

  std::atomic<bool> cancelled{false};
  EXPECT_FALSE(inFlight.awaitCovering("a", 200, cancelled)) << "nothing covers 200";
  auto waited =
      std::async(std::launch::async, [&] { return inFlight.awaitCovering("a", 150, cancelled); });
  EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  first.reset();
  EXPECT_TRUE(waited.get());
  EXPECT_TRUE(inFlight.claim("a", 150, 300)) << "the bytes came: a later reader fetches on";

  auto stopped =
      std::async(std::launch::async, [&] { return inFlight.awaitCovering("a", 50, cancelled); });
  cancelled = true;
  inFlight.wake();
  EXPECT_TRUE(stopped.get());
}

}  // namespace
}  // namespace vyn
