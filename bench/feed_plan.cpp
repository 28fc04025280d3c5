/*
 * Turns a scroll pattern and a view count into a timed list of items, and carries what each view
 * saw between processes as one line of text. The run parses its pattern and strategy words here,
 * plays the scrolls in order, and asks how far ahead to prepare and preload around each one. At
 * its end it prints one line per visit, which the reading side turns back into a visit. Nothing
 * here keeps state between calls.
 */
#include "feed_plan.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace vyn::bench {
namespace {

constexpr int64_t kSteadyMs = 1500;
// A flick: five items a quarter of a second apart, and the last held until the next flick.
constexpr int kFlickItems = 5;
constexpr int64_t kFlickStepMs = 250;
constexpr int64_t kFlickCycleMs = 4000;
// Scrolling back: after every sixth new item, back three, then on again over them.
constexpr int kNewBeforeBack = 6;
constexpr int kBackItems = 3;

// Read in both directions, to print a name and to parse one. The usage text in feed_run.cpp spells
// the same words, so change them together.
constexpr std::pair<Pattern, const char*> kPatterns[] = {
    {Pattern::kSteady, "steady"}, {Pattern::kFlick, "flick"}, {Pattern::kScrollBack, "back"}};
constexpr std::pair<Strategy, const char*> kStrategies[] = {
    {Strategy::kNone, "none"},
    {Strategy::kPrepareTwo, "prepare-2"},
    {Strategy::kPrepareOne, "prepare-1+preload-4"}};

}  // namespace

const char* nameOf(Pattern pattern) {
  for (const auto& [p, name] : kPatterns) {
    if (p == pattern) return name;
  }
  return "?";
}

const char* nameOf(Strategy strategy) {
  for (const auto& [s, name] : kStrategies) {
    if (s == strategy) return name;
  }
  return "?";
}

std::optional<Pattern> patternNamed(std::string_view name) {
  for (const auto& [p, n] : kPatterns) {
    if (name == n) return p;
  }
  return std::nullopt;
}

std::optional<Strategy> strategyNamed(std::string_view name) {
  for (const auto& [s, n] : kStrategies) {
    if (name == n) return s;
  }
  return std::nullopt;
}

std::vector<Scroll> scrollsOf(Pattern pattern, int views) {
  std::vector<Scroll> scrolls;
  switch (pattern) {
    case Pattern::kSteady:
      for (int i = 0; i < views; ++i) scrolls.push_back({kSteadyMs * i, i, 1});
      break;
    case Pattern::kFlick:
      for (int i = 0; i < views; ++i) {
        // The view's index picks the flick by division and the place within it by remainder: view
        // 7 is the third of the second flick, at 4000 + 2 * 250 = 4500 ms.
        scrolls.push_back(
            {kFlickCycleMs * (i / kFlickItems) + kFlickStepMs * (i % kFlickItems), i, 1});
      }
      break;
    case Pattern::kScrollBack: {
      // 0 1 2 3 4 5, back 4 3 2, on 3 4 5, then 6 7 ... 11, back 10 9 8, on 9 10 11, 12 ...
      std::vector<int> items;
      // The last round may add more items than asked for; the loop below takes just the first
      // `views`. Twelve views reach only item 5, since each six new items cost six more views back
      // and on.
      for (int newest = 0; static_cast<int>(items.size()) < views; ++newest) {
        items.push_back(newest);
        if ((newest + 1) % kNewBeforeBack != 0) continue;
        for (int k = 1; k <= kBackItems; ++k) items.push_back(newest - k);
        for (int k = kBackItems - 1; k >= 0; --k) items.push_back(newest - k);
      }
      for (int i = 0; i < views; ++i) {
        // The first view has none before it and counts as moving down. After 5, item 4 gets -1;
        // after 2, item 3 gets 1.
        const int direction =
            i > 0 && items[static_cast<size_t>(i)] < items[static_cast<size_t>(i - 1)] ? -1 : 1;
        scrolls.push_back({kSteadyMs * i, items[static_cast<size_t>(i)], direction});
      }
      break;
    }
  }
  return scrolls;
}

int preparedAhead(Strategy strategy) {
  switch (strategy) {
    case Strategy::kNone:
      return 0;
    case Strategy::kPrepareTwo:
      return 2;
    case Strategy::kPrepareOne:
      return 1;
  }
  return 0;
}

// Counted beyond the prepared item: at item 10 going down, 11 is prepared and 12 to 15 are
// preloaded.
int preloadedAhead(Strategy strategy) { return strategy == Strategy::kPrepareOne ? 4 : 0; }

// The order of the fields is the format, and `visitOf` must read them in the same one. A missing
// picture time is written as -1, and `isHls` is left out.
std::string lineOf(const Visit& visit) {
  char line[160];
  std::snprintf(line, sizeof line, "visit %d %d %.3f %d %lld %d %.1f", visit.item,
                visit.back ? 1 : 0, visit.pictureMs.value_or(-1), visit.atCreation ? 1 : 0,
                static_cast<long long>(visit.positionMs), visit.rebuffers, visit.rebufferMs);
  return line;
}

std::optional<Visit> visitOf(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  Visit visit;
  int back = 0;
  int atCreation = 0;
  double pictureMs = 0;
  long long positionMs = 0;
  // The run prints other lines too, such as "run" and "remade", which the first word rules out.
  if (!(in >> word) || word != "visit") return std::nullopt;
  if (!(in >> visit.item >> back >> pictureMs >> atCreation >> positionMs >> visit.rebuffers >>
        visit.rebufferMs)) {
    return std::nullopt;
  }
  visit.back = back != 0;
  // A negative time stands for no picture, so the field stays empty; 0 is a real time.
  if (pictureMs >= 0) visit.pictureMs = pictureMs;
  visit.atCreation = atCreation != 0;
  visit.positionMs = positionMs;
  return visit;
}

}  // namespace vyn::bench
