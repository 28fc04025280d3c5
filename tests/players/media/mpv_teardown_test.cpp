// The engine players' background threads, with real engine handles.
#include "players/media/mpv_teardown.h"

#include <gtest/gtest.h>
#include <mpv/client.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "players/media/mpv_engine.h"

namespace vyn {
namespace {

mpv_handle* idleEngine() {
  mpv_handle* engine = createMpvEngine();
  mpv_initialize(engine);
  return engine;
}

// Catches a handle destroyed while a call queued for it before still waits to run or runs (the
// call would reach a freed engine), and calls that run out of order or not at all once the
// maker is gone.
TEST(MpvTeardownTest, AHandleGoesOnlyAfterTheCallsQueuedForItBefore) {
  std::mutex mutex;
  std::vector<std::string> seen;
  {
    auto teardown = std::make_unique<MpvTeardown>();
    for (int n = 0; n < 3; ++n) {
      mpv_handle* engine = idleEngine();
      for (int call = 0; call < 2; ++call) {
        teardown->callLater(engine, [&, n, call](mpv_handle* handle) {
          // Slow enough that the teardown, queued at once, would overtake it.
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          char* name = mpv_get_property_string(handle, "mpv-version");
          std::lock_guard<std::mutex> lock(mutex);
          seen.push_back(std::to_string(n) + "." + std::to_string(call) +
                         (name != nullptr ? " live" : " gone"));
          mpv_free(name);
        });
      }
      teardown->destroyLater(engine, nullptr);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"0.0 live", "0.1 live", "1.0 live", "1.1 live",
                                            "2.0 live", "2.1 live"}));
}

}  // namespace
}  // namespace vyn
