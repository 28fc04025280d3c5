// The collector of the engine's library log: what it keeps of the library's lines, and how many.
#include "players/media/ffmpeg_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace vyn {
namespace {

// Catches a collector that keeps every line for ever (a long feed's memory would grow with each
// warning the library writes) or keeps other lines than the last ones.
TEST(FfmpegLogTest, KeepsOnlyTheLastLinesItMayNeed) {
  FfmpegLog& log = FfmpegLog::shared();
  log.claim();
  const uint64_t before = log.mark();
  for (int i = 0; i < 1000; ++i) av_log(nullptr, AV_LOG_ERROR, "line %d\n", i);
  EXPECT_EQ(log.mark(), before + 1000);
  const std::vector<LogLine> kept = log.since(before);
  ASSERT_FALSE(kept.empty());
  EXPECT_LT(kept.size(), 1000u);
  EXPECT_EQ(kept.back().text, "line 999");
  EXPECT_EQ(kept.front().text, "line " + std::to_string(1000 - kept.size()));
}

}  // namespace
}  // namespace vyn
