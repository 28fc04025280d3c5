/*
 * Compares views run through the plugin with bare libmpv engines on the same clip: how long
 * starting 20 together holds up the platform thread, and how much resident memory a feed of 300
 * leaves. The engines work on their own threads and post their drains and renders to a TaskLoop
 * run on the calling thread, so first frames are noticed only while that loop runs. The stall
 * report runs both sides in this process, while the feed report starts the program again for each
 * variant and reads the figures from its output. engineMain picks the report from its first
 * argument.
 */
#include "engine_bench.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine_feed_bench.h"
#include "host/resident_memory.h"
#include "host/task_loop.h"
#include "media_host.h"
#include "platform/native_view.h"
#include "players/media/allocator_retention.h"
#include "players/media/mpv_engine.h"
#include "players/media/mpv_picture.h"
#include "self_run.h"
#include "session/event_types.h"
#include "stall_probe.h"

namespace vyn::bench {
namespace {

using Clock = std::chrono::steady_clock;

const char* const kClip = VYN_MEDIA_CLIP;
constexpr int kStartingViews = 20;
constexpr int kFeedViews = 300;
constexpr size_t kLiveViews = 5;
struct ViewSize {
  int width;
  int height;
  Rect frame() const { return Rect{0, 0, static_cast<double>(width), static_cast<double>(height)}; }
};
// A feed's cell on a phone held upright; the views that start together are landscape thumbnails.
constexpr ViewSize kFeedCell{360, 640};
constexpr ViewSize kThumbnail{320, 180};
// The longest wait for first frames. In the stall runs the 20 views share one such wait; in the
// feeds each view has its own.
constexpr int64_t kPatienceMs = 10000;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double residentMiB() { return static_cast<double>(residentKiB()) / 1024.0; }

// The engine alone, as the player drives it without the plugin: its wakeup posts a drain and its
// render updates a render into a buffer of the view's size, both to the platform thread's loop.
class BareEngine {
 public:
  // Made as the players make their engines (players/media/mpv_engine.h). With `sameSettings` the
  // engine also draws as the player has it (players/media/mpv_picture.h) and decodes on one
  // thread, as the player does for these views; otherwise it draws and decodes with libmpv's
  // defaults (zimg, and a decoder thread per core, up to 16).
  BareEngine(TaskLoop& loop, const ViewSize& size, bool sameSettings)
      : hook_(std::make_unique<Hook>()), width_(size.width), height_(size.height) {
    // The options go in between creating and initialising the handle, as libmpv's starting
    // configuration. With vo set to libmpv, frames go to the render context made below and not to
    // a window.
    handle_ = createMpvEngine();
    mpv_set_option_string(handle_, "vo", "libmpv");
    if (sameSettings) {
      for (const auto& [name, value] : MpvPicture::kSettings) {
        mpv_set_option_string(handle_, name, value);
      }
      mpv_set_option_string(handle_, "vd-lavc-threads", "1");
    }
    mpv_initialize(handle_);
    // The parameter takes a non-const pointer, so the name is copied into an array instead of
    // passing the string literal.
    char apiType[] = MPV_RENDER_API_TYPE_SW;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, apiType},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_create(&render_, handle_, params);
    // The hook is filled before the callbacks are set, because libmpv may call them from another
    // thread as soon as it has them.
    hook_->poster = loop.poster();
    hook_->alive = alive_;
    hook_->engine = this;
    mpv_set_wakeup_callback(handle_, &BareEngine::onWakeup, hook_.get());
    mpv_render_context_set_update_callback(render_, &BareEngine::onUpdate, hook_.get());
    // rgb0 takes four bytes a pixel: a 360x640 cell has a stride of 1,440 bytes and a buffer of
    // 1,440 * 640 = 921,600.
    stride_ = static_cast<size_t>(width_) * 4;
    pixels_.resize(stride_ * static_cast<size_t>(height_));
  }
  // The hook points back at this object and the handles have one owner, so a copy would free them
  // twice.
  BareEngine(const BareEngine&) = delete;
  BareEngine& operator=(const BareEngine&) = delete;
  // Blocks until the engine is gone: this is the figure of what it holds, not of its teardown.
  ~BareEngine() {
    // The callbacks are removed first, so that none reaches the hook during the teardown. libmpv
    // requires the render context to be freed before its handle is destroyed.
    mpv_render_context_set_update_callback(render_, nullptr, nullptr);
    mpv_set_wakeup_callback(handle_, nullptr, nullptr);
    mpv_render_context_free(render_);
    mpv_terminate_destroy(handle_);
  }

  // Asynchronous, so the platform thread does not wait while the engine takes the command.
  void load() {
    const char* command[] = {"loadfile", kClip, nullptr};
    mpv_command_async(handle_, 0, command);
  }
  bool firstFrame() const { return firstFrame_; }

 private:
  // What libmpv's callbacks are given. They may run on its own threads and must not call back into
  // libmpv, so they only set a flag and post a task. The weak pointer lets a task still queued
  // when the engine is destroyed find that out before it touches the engine.
  struct Hook {
    std::shared_ptr<TaskLoop::Poster> poster;
    std::weak_ptr<const bool> alive;
    BareEngine* engine = nullptr;
    std::atomic<bool> drainPosted{false};
    std::atomic<bool> renderPosted{false};
  };
  static void onWakeup(void* data) {
    auto* hook = static_cast<Hook*>(data);
    // True means a drain is already queued: ten wakeups before it runs make one task. The task
    // copies what it needs out of the hook, which is destroyed with the engine.
    if (hook->drainPosted.exchange(true)) return;
    hook->poster->post([alive = hook->alive, engine = hook->engine] {
      if (!alive.expired()) engine->drain();
    });
  }
  static void onUpdate(void* data) {
    auto* hook = static_cast<Hook*>(data);
    if (hook->renderPosted.exchange(true)) return;
    hook->poster->post([alive = hook->alive, engine = hook->engine] {
      if (!alive.expired()) engine->draw();
    });
  }
  void drain() {
    // Cleared before the events are read. A wakeup during the loop then posts another drain;
    // cleared afterwards, the flag could swallow a wakeup for an event that came just after the
    // last read.
    hook_->drainPosted.store(false);
    // A timeout of 0 returns at once, with MPV_EVENT_NONE when the queue is empty. The events
    // themselves are dropped, since progress is seen in draw.
    while (mpv_wait_event(handle_, 0)->event_id != MPV_EVENT_NONE) {
    }
  }
  void draw() {
    // Cleared first for the same reason as in drain: an update that comes during the render must
    // post another.
    hook_->renderPosted.store(false);
    // An update does not always mean a new frame; without the flag there is nothing new to draw.
    if ((mpv_render_context_update(render_) & MPV_RENDER_UPDATE_FRAME) == 0) return;
    int size[2] = {width_, height_};
    char format[] = "rgb0";
    // With 0 the render does not wait for the frame's display time, which would hold up the loop's
    // thread and show as a stall.
    int block = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                 {MPV_RENDER_PARAM_SW_FORMAT, format},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride_},
                                 {MPV_RENDER_PARAM_SW_POINTER, pixels_.data()},
                                 {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_render(render_, params) >= 0) firstFrame_ = true;
  }

  // The only strong reference, so the hook's weak pointers expire with the engine. Tasks run on
  // the thread that destroys the engine, so none can come between the check and the use.
  const std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  std::unique_ptr<Hook> hook_;
  mpv_handle* handle_ = nullptr;
  mpv_render_context* render_ = nullptr;
  int width_;
  int height_;
  size_t stride_ = 0;
  std::vector<uint8_t> pixels_;
  bool firstFrame_ = false;
};

// One round's figures; complete is false when the wait for first frames ran out.
struct Stall {
  double startsMs = 0;  // the longest stall from the first load to the last first frame
  double createMs = 0;  // the longest creation of a view (its engine made on this thread)
  double allFramesMs = 0;
  bool complete = false;
};

Stall pluginStall() {
  MediaHost run;
  // One view made and let go first, so the figures do not carry the process's first engine.
  run.createView(1000, kThumbnail.frame());
  run.drop(1000);
  // Made here but started only after the views exist, so that creating them counts in createMs and
  // not in startsMs.
  StallProbe probe(run.host().loop().poster());
  Stall stall;
  for (int64_t viewId = 1; viewId <= kStartingViews; ++viewId) {
    const Clock::time_point start = Clock::now();
    run.createView(viewId, kThumbnail.frame());
    stall.createMs = std::max(stall.createMs, msSince(start));
  }
  const Clock::time_point start = Clock::now();
  probe.start();
  for (int64_t viewId = 1; viewId <= kStartingViews; ++viewId) run.load(viewId);
  stall.complete = run.host().loop().runUntil(
      [&] {
        // Asked again as the loop runs; the first view still without a frame ends the scan.
        for (int64_t viewId = 1; viewId <= kStartingViews; ++viewId) {
          if (!run.hasEvent(viewId, event_type::kFirstFrame)) return false;
        }
        return true;
      },
      kPatienceMs);
  // Both figures are read before the views are dropped, so teardown does not count in them.
  stall.allFramesMs = msSince(start);
  stall.startsMs = probe.longestMs();
  for (int64_t viewId = 1; viewId <= kStartingViews; ++viewId) run.drop(viewId);
  run.host().loop().runUntilIdle();
  return stall;
}

// Takes the same steps as pluginStall, with a first engine made and let go, so the two rows can be
// compared. The engines' blocking destructors run only once the figures are read.
Stall engineStall() {
  TaskLoop loop(TaskLoop::Clock::kRealTime);
  { BareEngine warm(loop, kThumbnail, true); }
  StallProbe probe(loop.poster());
  Stall stall;
  std::vector<std::unique_ptr<BareEngine>> engines;
  for (int i = 0; i < kStartingViews; ++i) {
    const Clock::time_point start = Clock::now();
    engines.push_back(std::make_unique<BareEngine>(loop, kThumbnail, true));
    stall.createMs = std::max(stall.createMs, msSince(start));
  }
  const Clock::time_point start = Clock::now();
  probe.start();
  for (const auto& engine : engines) engine->load();
  stall.complete = loop.runUntil(
      [&] {
        return std::all_of(engines.begin(), engines.end(),
                           [](const auto& engine) { return engine->firstFrame(); });
      },
      kPatienceMs);
  stall.allFramesMs = msSince(start);
  stall.startsMs = probe.longestMs();
  engines.clear();
  return stall;
}

void printStall(const char* what, const Stall& stall) {
  std::printf("%-32s %10.1f %14.1f %16.1f%s\n", what, stall.startsMs, stall.createMs,
              stall.allFramesMs, stall.complete ? "" : "  (not every view had a first frame)");
}

int stallReport() {
  std::printf("%d views (%dx%d) start together    %10s %14s %16s\n", kStartingViews,
              kThumbnail.width, kThumbnail.height, "stall ms", "create ms", "all frames ms");
  // Interleaved, so that a machine busy with something else weighs on both alike.
  Stall plugin;
  Stall engine;
  for (int round = 0; round < 3; ++round) {
    const Stall p = pluginStall();
    const Stall e = engineStall();
    // A round is kept whole, chosen by its stall alone: with stalls of 4, 9 and 6 ms the second
    // round's creation and frame times are printed too, even if another round's were longer. Round
    // 0 is taken as it is, so there is always a measured round to compare with.
    if (round == 0 || p.startsMs > plugin.startsMs) plugin = p;
    if (round == 0 || e.startsMs > engine.startsMs) engine = e;
  }
  printStall("through the plugin", plugin);
  printStall("the engine alone", engine);
  std::printf(
      "(the worst of three rounds; stall: the longest a task posted to the platform "
      "thread waited)\n");
  return 0;
}

struct Feed {
  double startMiB = 0;
  double endMiB = 0;    // with the last views live
  double emptyMiB = 0;  // once they are gone too
  bool complete = true;
};

// The per-view column spreads the growth over the live views: from 40 MiB at the start to 140 at
// the end is 100 / 5 = 20 MiB each.
void printFeedLine(const char* what, const Feed& feed) {
  std::printf("%-36s %9.1f %14.1f %12.1f %11.1f%s\n", what, feed.endMiB,
              (feed.endMiB - feed.startMiB) / static_cast<double>(kLiveViews), feed.emptyMiB,
              feed.startMiB, feed.complete ? "" : "  (a view had no first frame)");
}

Feed pluginFeed() {
  // Called before the first reading, so the same allocator limits hold from the start figure to
  // the last.
  limitAllocatorRetention();
  MediaHost run;
  Feed feed;
  feed.startMiB = residentMiB();
  std::deque<int64_t> live;
  for (int64_t viewId = 1; viewId <= kFeedViews; ++viewId) {
    run.ui().clear();
    run.createView(viewId, kFeedCell.frame());
    run.load(viewId);
    // The wait stands left of the && so that it still runs after an earlier view has failed; the
    // other way round, later views would be skipped without waiting.
    feed.complete =
        run.host().loop().runUntil([&] { return run.hasEvent(viewId, event_type::kFirstFrame); },
                                   kPatienceMs) &&
        feed.complete;
    live.push_back(viewId);
    // The oldest view goes once the new one has had its wait: view 6 pushes out view 1, so six
    // exist for a moment and views 296 to 300 are left at the end.
    if (live.size() > kLiveViews) {
      run.drop(live.front());
      live.pop_front();
    }
  }
  // The teardowns of the last views dropped run on their own thread.
  run.host().loop().advance(1000);
  feed.endMiB = residentMiB();
  for (int64_t viewId : live) run.drop(viewId);
  run.host().loop().advance(1000);
  feed.emptyMiB = residentMiB();
  return feed;
}

Feed engineFeed(bool sameSettings) {
  // The run with libmpv's defaults leaves the allocator's settings alone as well.
  if (sameSettings) limitAllocatorRetention();
  TaskLoop loop(TaskLoop::Clock::kRealTime);
  Feed feed;
  feed.startMiB = residentMiB();
  std::deque<std::unique_ptr<BareEngine>> live;
  for (int i = 0; i < kFeedViews; ++i) {
    live.push_back(std::make_unique<BareEngine>(loop, kFeedCell, sameSettings));
    BareEngine& engine = *live.back();
    engine.load();
    feed.complete =
        loop.runUntil([&] { return engine.firstFrame(); }, kPatienceMs) && feed.complete;
    // Destroys the oldest engine, and blocks until it is gone.
    if (live.size() > kLiveViews) live.pop_front();
  }
  loop.advance(1000);
  feed.endMiB = residentMiB();
  // No wait is needed before the reading, unlike in pluginFeed, because the destructors return
  // only when the engines are gone.
  live.clear();
  feed.emptyMiB = residentMiB();
  return feed;
}

int feedRun(const std::string& what) {
  Feed feed;
  if (what == "plugin") {
    feed = pluginFeed();
  } else if (what == "engine") {
    feed = engineFeed(true);
  } else if (what == "engine-defaults") {
    feed = engineFeed(false);
  } else {
    std::fprintf(stderr, "feed-run: plugin, engine or engine-defaults\n");
    return 2;
  }
  // feedInChild parses this line, so the order and number of the fields must match its sscanf.
  std::printf("%.3f %.3f %.3f %d\n", feed.startMiB, feed.endMiB, feed.emptyMiB,
              feed.complete ? 1 : 0);
  return 0;
}

// Each feed in a process of its own: resident memory is the process's.
bool feedInChild(const std::string& what, Feed& feed) {
  // The child comes back through engineMain to feedRun, which prints the one line parsed here.
  const std::optional<std::string> out = runSelf("--engine feed-run " + what);
  if (!out) return false;
  int complete = 0;
  const int read = std::sscanf(out->c_str(), "%lf %lf %lf %d", &feed.startMiB, &feed.endMiB,
                               &feed.emptyMiB, &complete);
  feed.complete = complete != 0;
  // Fewer than four numbers means the child did not print a whole result, and the caller reports a
  // failed run.
  return read == 4;
}

int feedReport() {
  std::printf("feed of %d views (%dx%d), %zu live        %9s %14s %12s %11s\n", kFeedViews,
              kFeedCell.width, kFeedCell.height, kLiveViews, "end MiB", "per live MiB", "empty MiB",
              "start MiB");
  const std::pair<const char*, const char*> runs[] = {
      {"plugin", "through the plugin"},
      {"engine", "the engine alone, same settings"},
      {"engine-defaults", "the engine alone, libmpv's defaults"},
  };
  for (const auto& [what, label] : runs) {
    Feed feed;
    // A failed variant gets its own row and the others still run.
    if (!feedInChild(what, feed)) {
      std::printf("%-36s (the run failed)\n", label);
      continue;
    }
    printFeedLine(label, feed);
  }
  std::printf(
      "(resident memory; per live view: what the end holds beyond the start, over %zu; "
      "same settings: the player's drawing, one decoder thread and the host program's "
      "allocator limits)\n",
      kLiveViews);
  return 0;
}

}  // namespace

// The arguments start after --engine, so argv[0] is the report's name and not the program's.
// feed-run without a variant falls through to the usage text and status 2.
int engineMain(int argc, char** argv) {
  const std::string what = argc >= 1 ? argv[0] : "";
  if (what == "stall") return stallReport();
  if (what == "feed") return feedReport();
  if (what == "feed-run" && argc >= 2) return feedRun(argv[1]);
  if (what == "loop") return loopReport();
  if (what == "pool") return poolReport();
  if (what == "first-frame") return firstFrameReport();
  std::fprintf(stderr,
               "usage: vyn_bench --engine stall|feed|feed-run WHAT|loop|pool|first-frame\n");
  return 2;
}

}  // namespace vyn::bench
