// What the feed benchmark's runs share between the process that runs a feed and the one that
// reports it (feed_bench.h): how the user scrolls (the pattern), what the app prepares and
// preloads around the item on screen (the strategy), and what one view of an item saw, as a line
// of text that one process prints and the other reads.
//
// Benchmark-only; pure.
#ifndef VYN_BENCH_FEED_PLAN_H_
#define VYN_BENCH_FEED_PLAN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyn::bench {

// How the user scrolls.
enum class Pattern {
  kSteady,      // a view every 1.5 s
  kFlick,       // 5 items in 1 s, then 3 s still
  kScrollBack,  // steady, and now and then back three items and on again
};
// What the app does around the item on screen, besides keeping the sessions of the two items on
// either side of it that it has.
enum class Strategy {
  kNone,        // each item loads when its view is made
  kPrepareTwo,  // the next two items prepared on the sessions channel
  kPrepareOne,  // the next one prepared, and the four after it preloaded into the disk cache
};

const char* nameOf(Pattern pattern);
const char* nameOf(Strategy strategy);
std::optional<Pattern> patternNamed(std::string_view name);
std::optional<Strategy> strategyNamed(std::string_view name);

// An item comes on screen: when, from the start of the run, and which way the feed moved to it
// (+1 down the feed, -1 back).
struct Scroll {
  int64_t atMs = 0;
  int item = 0;
  int direction = 1;
};
// The scrolls of `views` views in `pattern`, from item 0.
std::vector<Scroll> scrollsOf(Pattern pattern, int views);

// How many items ahead of the one on screen the strategy prepares, and preloads beyond those.
int preparedAhead(Strategy strategy);
int preloadedAhead(Strategy strategy);
// The sessions an app keeps on either side of the item on screen, when it has them.
inline constexpr int kKeptAround = 2;
// How much of an item a preload fetches, in milliseconds of media.
inline constexpr int64_t kPreloadMs = 2000;

// What one view of an item saw.
struct Visit {
  int item = 0;
  bool back = false;  // came to by scrolling back
  // From the view's creation to the first picture in its surface; none when the view went
  // before one came.
  std::optional<double> pictureMs;
  bool atCreation = false;  // the picture was there as the view was made
  bool isHls = false;       // filled in by the report, from the item's clip
  // Where playback was when the view went.
  int64_t positionMs = 0;
  int rebuffers = 0;
  double rebufferMs = 0;
};
std::string lineOf(const Visit& visit);
// The visit of a line `lineOf` wrote; none for any other line.
std::optional<Visit> visitOf(const std::string& line);

}  // namespace vyn::bench

#endif  // VYN_BENCH_FEED_PLAN_H_
