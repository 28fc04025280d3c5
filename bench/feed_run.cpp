#include "feed_run.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "feed_plan.h"
#include "host/resident_memory.h"
#include "host/task_loop.h"
#include "media_host.h"
#include "platform/native_view.h"
#include "platform/value.h"
#include "players/media/allocator_retention.h"
#include "players/media/media_cache.h"
#include "plugin/player_view.h"
#include "plugin/sessions_channel.h"
#include "stall_probe.h"

namespace vyn::bench {
namespace {

using Clock = std::chrono::steady_clock;

// A feed's cell on a phone held upright, with a background the clips never show whole.
constexpr Rect kCell{0, 0, 360, 640};
constexpr int64_t kBackgroundArgb = 0xFF008080;
// The views after which the memory is taken again, for "flat after warm-up".
constexpr int kWarmViews = 20;
// The last item stays on screen as long as a steady scroll's.
constexpr int64_t kLastViewMs = 1500;
// While a view waits for its picture, every 7th pixel of every 7th row is looked at: a frame
// shows in all of them, and the look stays far below a millisecond of the platform thread.
constexpr int kSampleStep = 7;

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Whether the view shows anything but its background, looking at every `step`th pixel of every
// `step`th row.
bool showsPicture(const NativeView& view, int step) {
  const Pixel background = Pixel::of(view.backgroundColor());
  const Surface& surface = view.surface();
  for (int32_t y = 0; y < surface.height; y += step) {
    for (int32_t x = 0; x < surface.width; x += step) {
      if (surface.at(x, y) != background) return true;
    }
  }
  return false;
}

// The engines alive in this process, each with its core's thread ("mpv/mpv core"): those the
// sessions hold, those kept idle for the next ones and those being torn down.
int enginesAlive() {
  int engines = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "mpv/mpv core") ++engines;
  }
  return engines;
}

class Feed {
 public:
  Feed(Strategy strategy, std::vector<std::string> urls)
      : strategy_(strategy), urls_(std::move(urls)), host_(MediaCache::atDefaultFolder()) {
    host_.ui().setObserver([this](const UiRecord& record) { onRecord(record); });
  }

  int run(const std::vector<Scroll>& scrolls, int64_t cacheBytes, int64_t startKiB);

 private:
  // A view on screen, or the one just left.
  struct Showing {
    Visit visit;
    int64_t viewId = 0;
    std::shared_ptr<NativeView> view;
    Clock::time_point created;
    bool played = false;
    bool framed = false;  // its "firstFrame" came
    std::optional<Clock::time_point> stalledSince;
  };

  static int64_t controllerOf(int item) { return item + 1; }
  bool exists(int item) const { return item >= 0 && item < static_cast<int>(urls_.size()); }
  void scrollTo(const Scroll& scroll);
  // The sessions, prepares and preloads around the item on screen, as the strategy has them.
  void arrange(const Scroll& scroll);
  void prepare(int item);
  void dispose(int item);
  // Runs the loop until `due`, noting the picture of the view on screen when it comes.
  void runTill(Clock::time_point due);
  void lookForPicture();
  // The view goes: its visit is done, a rebuffer still going counted to now.
  void finish(Showing& showing);
  void onRecord(const UiRecord& record);
  void onEvent(Showing& showing, const Value& event);
  void onPreloadReply(const MethodResponse& response);

  const Strategy strategy_;
  const std::vector<std::string> urls_;
  MediaHost host_;
  std::vector<Visit> visits_;
  std::unique_ptr<Showing> shown_;
  std::unique_ptr<Showing> left_;
  int64_t nextViewId_ = 1;
  // The items with a session, and how many sessions each had in the run.
  std::set<int> sessions_;
  std::map<int, int> made_;
  std::set<int> preloading_;
  int errors_ = 0;
  std::string firstError_;
  int preloadsAsked_ = 0;
  int preloadsDone_ = 0;
  std::map<std::string, int> preloadErrors_;
  size_t mostSessions_ = 0;
  int mostEngines_ = 0;
};

int Feed::run(const std::vector<Scroll>& scrolls, int64_t cacheBytes, int64_t startKiB) {
  TaskLoop& loop = host_.host().loop();
  host_.invokeSessions("configure", arguments({{"cacheMaxBytes", Value(cacheBytes)}}));
  StallProbe probe(loop.poster());
  // The feed's screen opens, the first items prepared and preloaded while it does.
  if (!scrolls.empty()) arrange(Scroll{0, scrolls.front().item - 1, 1});
  loop.advance(1500);

  const Clock::time_point begin = Clock::now();
  const double cpuAtBegin = cpuSeconds();
  probe.start();
  int64_t warmKiB = -1;
  int64_t mostKiB = -1;  // from the warm-up on
  for (size_t i = 0; i < scrolls.size(); ++i) {
    runTill(begin + std::chrono::milliseconds(scrolls[i].atMs));
    if (i == kWarmViews) warmKiB = residentKiB();
    if (i >= kWarmViews) mostKiB = std::max(mostKiB, residentKiB());
    scrollTo(scrolls[i]);
  }
  if (!scrolls.empty()) {
    runTill(begin + std::chrono::milliseconds(scrolls.back().atMs + kLastViewMs));
    // The last view is left as the others are: paused, its position told.
    host_.invoke(shown_->viewId, "pause");
    loop.runUntilIdle();
    finish(*shown_);
  }
  const int64_t endKiB = residentKiB();
  const double wallSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
  const double cpuPerSecond = (cpuSeconds() - cpuAtBegin) / wallSeconds;
  if (warmKiB < 0) warmKiB = endKiB;
  mostKiB = std::max(mostKiB, endKiB);

  for (const Visit& visit : visits_) std::printf("%s\n", lineOf(visit).c_str());
  std::printf(
      "run sessions %zu engines %d startKiB %lld warmKiB %lld mostKiB %lld endKiB %lld stallMs "
      "%.1f cpu %.3f errors %d preloads %d preloaded %d",
      mostSessions_, mostEngines_, static_cast<long long>(startKiB),
      static_cast<long long>(warmKiB), static_cast<long long>(mostKiB),
      static_cast<long long>(endKiB), probe.longestMs(), cpuPerSecond, errors_, preloadsAsked_,
      preloadsDone_);
  for (const auto& [code, count] : preloadErrors_) {
    std::printf(" preload:%s %d", code.c_str(), count);
  }
  if (const std::shared_ptr<DiskByteStore>& store = host_.cache()->store()) {
    const StoreCounters counters = store->counters();
    const std::pair<const char*, uint64_t> figures[] = {{"diskHits", counters.hits},
                                                        {"diskMisses", counters.misses},
                                                        {"diskServed", counters.bytesServed},
                                                        {"diskWritten", counters.bytesWritten},
                                                        {"diskEvicted", counters.bytesEvicted},
                                                        {"diskHeld", counters.bytesHeld}};
    for (const auto& [name, value] : figures) {
      std::printf(" %s %llu", name, static_cast<unsigned long long>(value));
    }
  }
  std::printf("\n");
  if (const auto& off = host_.cache()->unavailable()) std::printf("cacheOff %s\n", off->c_str());
  for (const auto& [item, made] : made_) {
    if (made > 1) std::printf("remade %d\n", item);
  }
  if (!firstError_.empty()) std::printf("error %s\n", firstError_.c_str());
  return 0;
}

void Feed::scrollTo(const Scroll& scroll) {
  TaskLoop& loop = host_.host().loop();
  // The item left is paused, and its position heard, before its view goes.
  if (shown_) {
    host_.invoke(shown_->viewId, "pause");
    loop.runUntilIdle();
  }
  left_ = std::move(shown_);
  shown_ = std::make_unique<Showing>();
  Showing& now = *shown_;
  now.visit.item = scroll.item;
  now.visit.back = scroll.direction < 0;
  now.viewId = nextViewId_++;
  now.created = Clock::now();
  now.view = host_.openView(now.viewId, kCell,
                            arguments({{"controllerId", Value(controllerOf(scroll.item))},
                                       {"backgroundColor", Value(kBackgroundArgb)}}));
  if (showsPicture(*now.view, 1)) {
    now.visit.pictureMs = msBetween(now.created, Clock::now());
    now.visit.atCreation = true;
  }
  host_.invoke(now.viewId, "setLoop", arguments({{"loop", Value(true)}}));
  if (sessions_.count(scroll.item) == 0) {
    host_.load(now.viewId, urls_[static_cast<size_t>(scroll.item)]);
    sessions_.insert(scroll.item);
    ++made_[scroll.item];
  } else {
    host_.invoke(now.viewId, "play");
  }
  now.played = true;
  if (left_) {
    host_.closeView(left_->viewId);
    finish(*left_);
    left_.reset();
  }
  arrange(scroll);
  loop.runUntilIdle();
  mostSessions_ = std::max(mostSessions_, host_.store().size());
  mostEngines_ = std::max(mostEngines_, enginesAlive());
  // What the views heard is taken as it came; the records would only grow.
  host_.ui().clear();
}

void Feed::arrange(const Scroll& scroll) {
  const int at = scroll.item;
  const int d = scroll.direction;
  const auto ahead = [&](int item) { return (item - at) * d; };
  const int prepared = preparedAhead(strategy_);
  const int preloaded = preloadedAhead(strategy_);
  // Sessions beyond those kept around the item on screen and those prepared ahead go first, so
  // that the new prepares find their players idle.
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    const int item = *it++;
    const int distance = ahead(item);
    if (std::abs(distance) <= kKeptAround || (distance > 0 && distance <= prepared)) continue;
    dispose(item);
  }
  for (int k = 1; k <= prepared; ++k) {
    const int item = at + k * d;
    if (exists(item) && sessions_.count(item) == 0) prepare(item);
  }
  // Preloads of items no longer ahead within the window are cancelled; those ahead, asked.
  for (auto it = preloading_.begin(); it != preloading_.end();) {
    const int item = *it++;
    const int distance = ahead(item);
    if (distance >= 0 && distance <= prepared + preloaded) continue;
    host_.invokeSessions("cancelPreload",
                         arguments({{"url", Value(urls_[static_cast<size_t>(item)])}}));
    preloading_.erase(item);
  }
  for (int k = prepared + 1; k <= prepared + preloaded; ++k) {
    const int item = at + k * d;
    if (!exists(item) || sessions_.count(item) > 0 || preloading_.count(item) > 0) continue;
    host_.invokeSessions("preload", arguments({{"url", Value(urls_[static_cast<size_t>(item)])},
                                               {"durationMs", Value(kPreloadMs)}}));
    preloading_.insert(item);
    ++preloadsAsked_;
  }
}

void Feed::prepare(int item) {
  host_.invokeSessions("prepare", arguments({{"controllerId", Value(controllerOf(item))},
                                             {"url", Value(urls_[static_cast<size_t>(item)])}}));
  sessions_.insert(item);
  ++made_[item];
}

void Feed::dispose(int item) {
  host_.invokeSessions("dispose", arguments({{"controllerId", Value(controllerOf(item))}}));
  sessions_.erase(item);
}

void Feed::runTill(Clock::time_point due) {
  TaskLoop& loop = host_.host().loop();
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
    if (left.count() <= 0) break;
    loop.runUntil(
        [this] {
          lookForPicture();
          return false;
        },
        left.count());
  }
  loop.runUntilIdle();
  lookForPicture();
}

void Feed::lookForPicture() {
  if (!shown_ || shown_->visit.pictureMs || !showsPicture(*shown_->view, kSampleStep)) return;
  shown_->visit.pictureMs = msBetween(shown_->created, Clock::now());
}

void Feed::finish(Showing& showing) {
  if (showing.stalledSince)
    showing.visit.rebufferMs += msBetween(*showing.stalledSince, Clock::now());
  visits_.push_back(showing.visit);
}

void Feed::onRecord(const UiRecord& record) {
  if (const auto* invocation = std::get_if<UiInvocation>(&record)) {
    if (invocation->method != "event") return;
    for (Showing* showing : {shown_.get(), left_.get()}) {
      if (showing != nullptr && invocation->channel == playerViewChannelName(showing->viewId)) {
        onEvent(*showing, invocation->arguments);
      }
    }
  } else if (const auto* reply = std::get_if<UiReply>(&record)) {
    if (reply->channel == kSessionsChannelName && reply->method == "preload") {
      onPreloadReply(reply->response);
    }
  }
}

// A rebuffer, as the session summary counts one: "buffering" true after the first frame, other
// than a load's or a seek's (this feed seeks nothing, and loads before the first frame), until the
// next event that is not "buffering"; and only while the item plays.
void Feed::onEvent(Showing& showing, const Value& event) {
  const ValueMap* args = readTextKeyedMap(event);
  const std::string* type = readIn(args, "type", readText);
  if (type == nullptr) return;
  if (const auto position = readIn(args, "positionMs", readInt64)) {
    showing.visit.positionMs = *position;
  }
  const Clock::time_point now = Clock::now();
  const bool buffering =
      *type == "buffering" && readIn(args, "buffering", readBool).value_or(false);
  if (showing.stalledSince && *type != "buffering") {
    showing.visit.rebufferMs += msBetween(*showing.stalledSince, now);
    showing.stalledSince.reset();
  }
  if (*type == "firstFrame") {
    showing.framed = true;
  } else if (buffering && showing.framed && showing.played && !showing.stalledSince) {
    ++showing.visit.rebuffers;
    showing.stalledSince = now;
  } else if (*type == "error") {
    ++errors_;
    if (firstError_.empty()) {
      const std::string* message = readIn(args, "message", readText);
      firstError_ = "item " + std::to_string(showing.visit.item) + ": " +
                    (message != nullptr ? *message : std::string("(no message)"));
    }
  }
}

void Feed::onPreloadReply(const MethodResponse& response) {
  if (const auto* error = std::get_if<MethodError>(&response)) {
    ++preloadErrors_[error->code];
  } else if (std::holds_alternative<Value>(response)) {
    ++preloadsDone_;
  } else {
    ++preloadErrors_["notImplemented"];
  }
}

std::vector<std::string> readLines(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace

int feedRunMain(int argc, char** argv) {
  limitAllocatorRetention();
  const int64_t startKiB = residentKiB();
  const std::optional<Pattern> pattern = argc >= 1 ? patternNamed(argv[0]) : std::nullopt;
  const std::optional<Strategy> strategy = argc >= 2 ? strategyNamed(argv[1]) : std::nullopt;
  const int views = argc >= 3 ? std::atoi(argv[2]) : 0;
  const int64_t cacheBytes = argc >= 4 ? std::atoll(argv[3]) : -1;
  const std::vector<std::string> urls = argc >= 5 ? readLines(argv[4]) : std::vector<std::string>();
  if (!pattern || !strategy || views <= 0 || cacheBytes < 0 || urls.empty()) {
    std::fprintf(stderr,
                 "usage: vyn_bench --feed-run steady|flick|back none|prepare-2|prepare-1+preload-4 "
                 "VIEWS CACHE_BYTES FEED_FILE\n");
    return 2;
  }
  std::vector<Scroll> scrolls = scrollsOf(*pattern, views);
  for (const Scroll& scroll : scrolls) {
    if (scroll.item >= static_cast<int>(urls.size())) {
      std::fprintf(stderr, "feed: %d views need more than the %zu items of the feed\n", views,
                   urls.size());
      return 2;
    }
  }
  Feed feed(*strategy, urls);
  return feed.run(scrolls, cacheBytes, startKiB);
}

}  // namespace vyn::bench
