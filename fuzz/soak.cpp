// The soak run: a feed of player views scrolled past for a long time, on simulated players and
// the virtual clock. Each item scrolls in as a new view under a new controller id, loads a clip
// and mostly plays it; about 20 stay live; the oldest scrolls out and is mostly disposed, now and
// then only let go and later scrolled back to (a new view rebinding the running session).
//
// Every round checks that the store holds exactly the sessions not disposed and that every call
// was answered; every few seconds a line gives the counts and the resident memory. At the end the
// memory of the second tenth of the run is compared with the last: the run fails when it grew.
//
// With --media CLIP the same feed runs on the real engine in real time, every item loading CLIP.
// Its memory is the engines' (decoders, scalers and what the allocator keeps of them), judged by
// bounds of its own (kMediaGrowthMiB, kMediaMostMiB) once the feed is warm; under
// ThreadSanitizer, whose allocator and shadow memory grow with every thread the engines start,
// it is only shown (scripts/fuzz soak-media runs both builds).
//
//   vyn_soak [SECONDS] [--media CLIP]   (600 s by default)
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/headless_host.h"
#include "host/resident_memory.h"
#include "platform/standard_method_codec.h"
#include "players/media/allocator_retention.h"
#include "players/media/mpv_player.h"
#include "players/sim/sim_player.h"
#include "plugin/player_view.h"
#include "plugin/plugin.h"
#include "session/session_store.h"

namespace vyn {
namespace {

constexpr size_t kLiveViews = 20;
constexpr size_t kMaxLetGo = 5;  // sessions kept without a view, to be scrolled back to

// On the real engine: how much the resident memory may grow from a tenth of the run to its end
// (the engines' own churn is about 15 MiB either way), and the most it may reach (with 20 live
// views and 5 let go it stays under 200 MiB; without the allocator's limits it passed 1 GiB in a
// minute).
constexpr int64_t kMediaGrowthMiB = 32;
constexpr int64_t kMediaMostMiB = 400;

#if defined(__SANITIZE_THREAD__)
constexpr bool kMemoryJudged = false;
#else
constexpr bool kMemoryJudged = true;
#endif

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "soak: %s\n", what.c_str());
  std::exit(1);
}

class Feed {
 public:
  // Simulated players on the virtual clock with an empty `mediaClip`, else the real engine on
  // wall time playing it.
  explicit Feed(std::string mediaClip)
      : mediaClip_(std::move(mediaClip)),
        host_(mediaClip_.empty() ? TaskLoop::Clock::kVirtual : TaskLoop::Clock::kRealTime) {
    std::weak_ptr<SimClock> clock = clock_;
    TXVodPlayerMaker maker = [clock]() -> std::unique_ptr<TXVodPlayer> {
      return std::make_unique<SimPlayer>(clock);
    };
    if (!mediaClip_.empty()) maker = makeMpvPlayerMaker(host_.loop().poster());
    VynTencentPlayerPlugin::registerWith(host_.registrar(),
                                         PlayerViewContext{store_, std::move(maker)});
  }

  ~Feed() {
    for (const Item& item : live_) host_.destroyView(item.viewId);
  }

  // One item scrolls in; the oldest scrolls out once more than `kLiveViews` are live; now and
  // then a let-go item is scrolled back to; the clock moves on.
  void round() {
    if (!letGo_.empty() && random(0, 9) == 0) {
      const int64_t controller = letGo_.front();
      letGo_.pop_front();
      show(controller, /*load=*/false);
    } else {
      show(nextController_++, /*load=*/true);
    }
    if (live_.size() > kLiveViews) {
      const Item oldest = live_.front();
      live_.pop_front();
      if (letGo_.size() < kMaxLetGo && random(0, 4) == 0) {
        letGo_.push_back(oldest.controller);
      } else {
        call(oldest.viewId, "dispose", Value());
        ++disposed_;
      }
      host_.uiMessenger()->setMessageHandler(playerViewChannelName(oldest.viewId), nullptr);
      host_.destroyView(oldest.viewId);
    }
    // Real time goes by at its own pace: a shorter step keeps the feed moving.
    host_.loop().advance(mediaClip_.empty() ? random(50, 1500) : random(20, 200));
    check();
  }

  void report(double seconds) {
    std::printf("t=%6.0f s  views=%8" PRId64 "  live=%2zu  store=%2zu  disposed=%8" PRId64
                "  events=%10" PRId64 "  virtual=%9" PRId64 " s  rss=%7.1f MiB\n",
                seconds, nextViewId_, live_.size(), store_->size(), disposed_, events_,
                host_.loop().now() / 1000, static_cast<double>(residentKiB()) / 1024.0);
    std::fflush(stdout);
  }

 private:
  struct Item {
    int64_t viewId;
    int64_t controller;
  };

  int64_t random(int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(rng_);
  }

  void show(int64_t controller, bool load) {
    const int64_t viewId = nextViewId_++;
    host_.uiMessenger()->setMessageHandler(
        playerViewChannelName(viewId), [this](std::vector<uint8_t>, BinaryReply reply) {
          ++events_;
          if (reply) reply(StandardMethodCodec::sharedInstance().encodeResponse(Value()));
        });
    const HeadlessHost::Creation creation = host_.createView(
        viewId, kPlayerViewType, Value(ValueMap{{Value("controllerId"), Value(controller)}}),
        // Thumbnail-sized: the players paint every frame they show, and the churn of views and
        // sessions, not the painting, is what this run is about.
        Rect{0, 0, 36, 64});
    if (!creation.ok()) fail("view " + std::to_string(viewId) + ": " + creation.error);
    live_.push_back({viewId, controller});
    if (load) {
      const std::string url = !mediaClip_.empty()
                                  ? mediaClip_
                                  : "sim://item" + std::to_string(controller) +
                                        "?duration=" + std::to_string(random(2000, 30000)) +
                                        (random(0, 3) == 0 ? "&stall=1000:700" : "") +
                                        (random(0, 19) == 0 ? "&fail=-2301&failAt=1500" : "");
      call(viewId, "load", Value(ValueMap{{Value("url"), Value(url)}}));
      if (random(0, 4) == 0) call(viewId, "pause", Value());
      if (random(0, 4) == 0) {
        call(viewId, "seekTo", Value(ValueMap{{Value("positionMs"), Value(random(0, 5000))}}));
      }
    }
  }

  void call(int64_t viewId, const std::string& method, const Value& arguments) {
    ++calls_;
    host_.uiMessenger()->send(
        playerViewChannelName(viewId),
        StandardMethodCodec::sharedInstance().encodeMethodCall({method, arguments}),
        [this](std::vector<uint8_t>) { ++replies_; });
    host_.loop().runUntilIdle();
  }

  void check() {
    // The sessions not disposed: one for each live view (their controllers are distinct) and each
    // let-go one.
    const size_t expected = live_.size() + letGo_.size();
    if (store_->size() != expected) {
      fail("the store holds " + std::to_string(store_->size()) + " sessions, not " +
           std::to_string(expected));
    }
    if (replies_ != calls_) {
      fail(std::to_string(calls_) + " calls and " + std::to_string(replies_) + " replies");
    }
  }

  const std::string mediaClip_;
  HeadlessHost host_;
  std::shared_ptr<SimClock> clock_ = std::make_shared<SimClock>(host_.loop());
  std::shared_ptr<TencentPlayerSessionStore> store_ = std::make_shared<TencentPlayerSessionStore>();
  std::mt19937_64 rng_{13};
  std::deque<Item> live_;
  std::deque<int64_t> letGo_;
  int64_t nextViewId_ = 0;
  int64_t nextController_ = 0;
  int64_t disposed_ = 0;
  int64_t events_ = 0;
  int64_t calls_ = 0;
  int64_t replies_ = 0;
};

}  // namespace
}  // namespace vyn

int main(int argc, char** argv) {
  // As the host program does, before any thread starts.
  vyn::limitAllocatorRetention();
  using Clock = std::chrono::steady_clock;
  double seconds = 600;
  std::string mediaClip;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--media" && i + 1 < argc) {
      mediaClip = argv[++i];
    } else {
      seconds = std::atof(arg.c_str());
    }
  }
  if (!(seconds > 0)) {
    std::fprintf(stderr, "usage: vyn_soak [SECONDS] [--media CLIP]\n");
    return 2;
  }
  const double reportEvery = seconds >= 300 ? 30 : seconds / 10;
  vyn::Feed feed(mediaClip);
  const Clock::time_point start = Clock::now();
  double nextReport = 0;
  int64_t early = -1;  // resident memory once the feed is warm, at a tenth of the run
  double elapsed = 0;
  while (elapsed < seconds) {
    for (int i = 0; i < (mediaClip.empty() ? 100 : 5); ++i) feed.round();
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (early < 0 && elapsed >= seconds / 10) early = vyn::residentKiB();
    if (elapsed >= nextReport) {
      feed.report(elapsed);
      nextReport += reportEvery;
    }
  }
  feed.report(elapsed);
  const int64_t last = vyn::residentKiB();
  std::printf("resident memory: %.1f MiB at a tenth of the run, %.1f MiB at the end\n",
              static_cast<double>(early) / 1024.0, static_cast<double>(last) / 1024.0);
  if (mediaClip.empty()) {
    // Allocator noise is a few hundred KiB; growth that is steady over the run is far more.
    if (last > early + early / 10 + 1024) {
      std::fprintf(stderr, "soak: memory grew\n");
      return 1;
    }
    std::printf("soak: memory flat, the store matched the live sessions throughout\n");
    return 0;
  }
  if (!vyn::kMemoryJudged) {
    std::printf(
        "soak: the store matched the live sessions throughout (memory not judged under "
        "ThreadSanitizer)\n");
    return 0;
  }
  if (last > early + vyn::kMediaGrowthMiB * 1024 || last > vyn::kMediaMostMiB * 1024) {
    std::fprintf(stderr,
                 "soak: resident memory passed its bounds (%" PRId64
                 " MiB more than at a tenth "
                 "of the run, at most %" PRId64 " MiB in all)\n",
                 vyn::kMediaGrowthMiB, vyn::kMediaMostMiB);
    return 1;
  }
  std::printf("soak: memory within %" PRId64 " MiB of a tenth of the run and under %" PRId64
              " MiB, the store matched the live sessions throughout\n",
              vyn::kMediaGrowthMiB, vyn::kMediaMostMiB);
  return 0;
}
