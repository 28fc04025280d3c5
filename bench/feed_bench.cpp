/*
 * Measures how a video feed behaves on paced networks: each planned scroll runs in a process of
 * its own against a loopback server, and its figures are printed, then whether the goals held. For
 * each run feedMain starts a watch on the cache folder and launches this program again; readRun
 * parses what that printed, tally joins it with what the server recorded as sent, and print
 * reports the result. Runs go in table order, because a warm run takes over the cache folder and
 * the record of sent bytes from the run before it. The goals are judged last, over the figures of
 * all the runs done.
 */
#include "feed_bench.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "feed_clips.h"
#include "feed_plan.h"
#include "players/media/media_server.h"
#include "self_run.h"

namespace vyn::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One frame at 60 Hz.
constexpr double kFrameMs = 17;
constexpr double kStallMostMs = 8;
// A fraction, not a percentage: it bounds Figures::memoryGrowth(), where 0.05 means 5 % above the
// warm figure.
constexpr double kFlatWithin = 0.05;
constexpr double kSentMostTimesPlayed = 3;
// The disk cache's bound: the default, which a feed of 100 items stays within, so that the warm
// run finds all the cold one cached; and a small one where the flicks run past it.
constexpr int64_t kCacheBytes = int64_t{256} << 20;
constexpr int64_t kSmallCacheBytes = int64_t{32} << 20;
// The quick runs take a fifth of the views, at least this many.
constexpr int kQuickLeast = 10;

// A phone's network, as a server's /link/ route sends.
struct Link {
  // Opens the name of each run on this link, so the goals and the command line's words match
  // against it; it also names the link's feed file.
  const char* name;
  const char* words;  // for the report
  testing::LinkPace pace;
  ClipSet clips;
};
// Rates are written in bits and divided by 8, since the pace counts bytes: 4'000'000 / 8 is
// 500'000 bytes a second, which feedMain prints as 4000 kbit/s.
constexpr Link kPerConnection{
    "phone", "each connection", {60, 4'000'000 / 8, false}, ClipSet::kSmall};
constexpr Link kFourG{
    "4g", "shared by all connections (4G)", {60, 6'000'000 / 8, true}, ClipSet::kFourG};
constexpr Link kThreeG{
    "3g", "shared by all connections (3G)", {150, 1'500'000 / 8, true}, ClipSet::kThreeG};
// A link used in kRuns must be listed here too: feedMain starts its servers from this list, and a
// run on a link left out would find a Served whose server is null.
constexpr const Link* kLinks[] = {&kPerConnection, &kFourG, &kThreeG};

// A warm run has to stand right after the cold run it repeats, on the same link: feedMain adds
// only the entry just before it, and hands on that entry's cache folder.
struct FeedRun {
  const Link* link;
  Pattern pattern;
  Strategy strategy;
  int views;
  int64_t cacheBytes;
  // The feed of the run before again, with the cache folder it left.
  bool warm = false;
};
// Every run, in order: each goal's runs among them (see kGoals).
const FeedRun kRuns[] = {
    {&kPerConnection, Pattern::kSteady, Strategy::kPrepareTwo, 100, kCacheBytes},
    {&kPerConnection, Pattern::kSteady, Strategy::kNone, 40, kCacheBytes},
    {&kFourG, Pattern::kSteady, Strategy::kNone, 40, kCacheBytes},
    {&kFourG, Pattern::kSteady, Strategy::kPrepareTwo, 100, kCacheBytes},
    {&kFourG, Pattern::kSteady, Strategy::kPrepareOne, 100, kCacheBytes},
    {&kFourG, Pattern::kSteady, Strategy::kPrepareOne, 100, kCacheBytes, true},
    {&kThreeG, Pattern::kSteady, Strategy::kNone, 40, kCacheBytes},
    {&kThreeG, Pattern::kSteady, Strategy::kPrepareTwo, 100, kCacheBytes},
    {&kThreeG, Pattern::kSteady, Strategy::kPrepareOne, 100, kCacheBytes},
    {&kFourG, Pattern::kFlick, Strategy::kNone, 40, kSmallCacheBytes},
    {&kFourG, Pattern::kFlick, Strategy::kPrepareTwo, 40, kSmallCacheBytes},
    {&kFourG, Pattern::kFlick, Strategy::kPrepareOne, 40, kSmallCacheBytes},
    {&kThreeG, Pattern::kFlick, Strategy::kNone, 40, kSmallCacheBytes},
    {&kThreeG, Pattern::kFlick, Strategy::kPrepareTwo, 40, kSmallCacheBytes},
    {&kThreeG, Pattern::kFlick, Strategy::kPrepareOne, 40, kSmallCacheBytes},
    {&kFourG, Pattern::kScrollBack, Strategy::kNone, 60, kCacheBytes},
    {&kFourG, Pattern::kScrollBack, Strategy::kPrepareTwo, 60, kCacheBytes},
    {&kFourG, Pattern::kScrollBack, Strategy::kPrepareOne, 60, kCacheBytes},
};

// Gives names such as "4g steady prepare-2". goals() looks runs up by the exact text, so a change
// here without one there makes printGoals pass over the goal without a word.
std::string nameOf(const FeedRun& run) {
  return std::string(run.link->name) + " " + nameOf(run.pattern) + " " + nameOf(run.strategy) +
         (run.warm ? " warm" : "");
}

// With `quick`, 100 views become 20; 60 become 12, rounded up to 15; 40 would be 8, so the least
// of 10 applies.
int viewsOf(const FeedRun& run, bool quick) {
  if (!quick) return run.views;
  // A whole number of flicks.
  return (std::max(kQuickLeast, run.views / 5) + 4) / 5 * 5;
}

// Percentiles of view-to-picture times, a view that showed none while on screen counted as never.
struct Spread {
  // Counts every view, so the nevers are views less the size of `sorted`.
  size_t views = 0;
  // Filled in the order of the visits; tally sorts it at the end, and percentile() must not be
  // asked before that.
  std::vector<double> sorted;  // those that came
  // The nearest-rank percentile; none when it falls among the nevers.
  std::optional<double> percentile(double p) const {
    // No views at all gives 0 rather than never, so a kind of clip the run did not have stays
    // within a time limit.
    if (views == 0) return 0.0;
    // With 100 views p95 is rank 95, index 94. If 5 views never showed a picture, that is the
    // slowest of the 95 that did; if 6 never did, the index falls past the end and the answer is
    // never.
    const auto rank = static_cast<size_t>(std::ceil(p / 100 * static_cast<double>(views)));
    const size_t index = std::clamp<size_t>(rank, 1, views) - 1;
    if (index >= sorted.size()) return std::nullopt;
    return sorted[index];
  }
};

std::string msText(std::optional<double> ms) {
  if (!ms) return "never";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", *ms);
  return text;
}

// Decimal megabytes, unlike the MiB in which memory and the cache's size are printed.
std::string mbText(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f MB", bytes / 1e6);
  return text;
}

// Byte ranges [begin, end) of one file, kept apart and in order.
class Ranges {
 public:
  // Adds [begin, end) and returns how much of it was there already.
  int64_t add(int64_t begin, int64_t end) {
    // Merges the new range with each span it overlaps. Holding [0, 100) and [150, 200), adding
    // [50, 180) counts 50 and then 30, returns 80 and leaves the one span [0, 200).
    int64_t overlap = 0;
    // Steps back to the last span that starts at or before `begin`: as spans are disjoint, no
    // earlier one can reach into the new range.
    auto it = spans_.upper_bound(begin);
    if (it != spans_.begin()) --it;
    while (it != spans_.end() && it->first < end) {
      // This span ends before the new range or just touches it. Touching spans are left as two,
      // which changes no overlap.
      if (it->second <= begin) {
        ++it;
        continue;
      }
      // The overlap must be taken before the range is widened. Widening cannot count a byte twice
      // or draw in a further span, since the next one starts no earlier than this one ends.
      overlap += std::min(end, it->second) - std::max(begin, it->first);
      begin = std::min(begin, it->first);
      end = std::max(end, it->second);
      it = spans_.erase(it);
    }
    spans_[begin] = end;
    return overlap;
  }

 private:
  // From the begin of each span to its end; spans may touch but do not overlap.
  std::map<int64_t, int64_t> spans_;
};
// What the server sent of each file of each item, by the item's name and the file's path.
using SentRanges = std::map<std::pair<std::string, std::string>, Ranges>;

// The largest the cache folders under `dir` grew, sampled from a thread of its own while a run
// goes: the bytes their files take on disk, but for the index and the lock, which the cache's
// bound does not count.
class FolderWatch {
 public:
  explicit FolderWatch(std::string dir)
      : dir_(std::move(dir)), thread_([this] {
          while (!stop_.load()) {
            sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
          }
          // One last look after the stop, so that what was written since the previous sample
          // counts too.
          sample();
        }) {}
  // The thread's function holds `this`, so the object must stay where it was built.
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;
  ~FolderWatch() { stopWatching(); }
  // Must come before the counters are read: they are plain integers, and joining is what hands
  // over the thread's last writes. A second call does nothing, so the destructor can follow an
  // explicit stop.
  void stopWatching() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  int64_t mostBytes() const { return mostBytes_; }
  int64_t filesAtMost() const { return filesAtMost_; }

 private:
  void sample() {
    int64_t bytes = 0;
    int64_t files = 0;
    std::error_code error;
    // Files come and go while the run writes, so errors go to `error` instead of being thrown; one
    // ends the walk, and what was summed until then stands as the sample.
    for (fs::recursive_directory_iterator it(dir_, error), end; !error && it != end;
         it.increment(error)) {
      const std::string name = it->path().filename().string();
      // rfind with position 0 tests for a prefix, so files named "index.db" plus a suffix are left
      // out as well.
      if (name.rfind("index.db", 0) == 0 || name == "lock") continue;
      struct stat status {};
      // Fails when the file was removed after it was listed, which is no error here. Folders are
      // passed over too.
      if (stat(it->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
      // The smaller of the length and the space allocated, as st_blocks counts units of 512 bytes.
      // A 1 MiB file with only 64 KiB allocated counts 65,536; a 10,000-byte file in three 4 KiB
      // blocks counts 10,000, not 12,288.
      bytes += std::min<int64_t>(status.st_size, static_cast<int64_t>(status.st_blocks) * 512);
      ++files;
    }
    // The file count is kept from the same sample as the peak, because cacheWithinBound() grants
    // an allowance for each of those files.
    if (bytes > mostBytes_) {
      mostBytes_ = bytes;
      filesAtMost_ = files;
    }
  }

  const std::string dir_;
  std::atomic<bool> stop_{false};
  int64_t mostBytes_ = 0;  // the thread's until it is joined
  int64_t filesAtMost_ = 0;
  // Declared last, so the members its function uses are already built when it starts.
  std::thread thread_;
};

// What a run showed, for its lines and its goals.
struct Figures {
  std::string name;
  // Points into kRuns, so it stays good when the Figures is moved.
  const FeedRun* plan = nullptr;
  std::vector<Visit> visits;
  std::set<int> remade;               // the items whose sessions were made again
  std::map<std::string, double> run;  // the run's `run NAME VALUE` figures
  std::string error;
  std::string cacheOff;  // why the run had no cache
  // `back` holds views that are counted in `all` and in `mp4` or `hls` as well.
  Spread all, mp4, hls, back;
  // The first three count views with no picture when they were created; `never` counts those that
  // got none while on screen. One view can be in both.
  int noPicture = 0, mp4NoPicture = 0, hlsNoPicture = 0, never = 0;
  int rebuffers = 0;
  double rebufferMs = 0;
  int items = 0;
  // `played` takes the furthest position reached in each item, once however often it was visited.
  // `sentAgainReadAgain` is the part of `sentAgain` that belongs to items read again.
  int64_t sent = 0, played = 0, sentAgain = 0, sentAgainReadAgain = 0;
  // Items read again, and those among them for which the server had to send no byte twice: the
  // cache's hits.
  int readAgain = 0, readAgainSpared = 0;
  int64_t cacheMost = 0, cacheFiles = 0;

  // A figure the run did not print is NaN. Comparisons with it are false, so print leaves out
  // lines that depend on it being above 0, and an upper limit tested on it does not hold.
  double figure(const std::string& key) const {
    const auto found = run.find(key);
    return found == run.end() ? NAN : found->second;
  }
  // Infinite when nothing was played, so bytes sent for nothing cannot pass the limit.
  double ratio() const {
    return played > 0 ? static_cast<double>(sent) / static_cast<double>(played) : INFINITY;
  }
  // With 204,800 KiB after 20 views and at most 214,016 KiB later, the growth is 0.045. It is
  // negative when memory fell, and infinite when the warm figure is missing or 0.
  double memoryGrowth() const {
    const double warm = figure("warmKiB");
    return warm > 0 ? figure("mostKiB") / warm - 1 : INFINITY;
  }
  // Held within the bound, and what the disk rounds up: a 4 KiB block per file, and a block of the
  // cache's being replaced (its old and new files are both there for a moment).
  bool cacheWithinBound() const {
    // For a bound of 256 MiB and 100 files at the peak: 268,435,456 + 409,600 + 262,144 =
    // 269,107,200 bytes.
    return cacheMost <= plan->cacheBytes + cacheFiles * 4096 + (256 << 10);
  }
};

// Sorts the run's output by how each line begins, with visits tried first; lines of no known kind
// are skipped.
void readRun(const std::string& out, Figures* figures) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (std::optional<Visit> visit = visitOf(line)) {
      figures->visits.push_back(*visit);
    } else if (line.rfind("run ", 0) == 0) {
      // One line may carry several pairs of key and value; reading stops at the first value that
      // is not a number.
      std::istringstream words(line.substr(4));
      std::string key;
      double value = 0;
      while (words >> key >> value) figures->run[key] = value;
    } else if (line.rfind("remade ", 0) == 0) {
      // The offset is the length of the prefix with its space, as it is in the branches around
      // this one.
      figures->remade.insert(std::atoi(line.c_str() + 7));
    } else if (line.rfind("cacheOff ", 0) == 0) {
      figures->cacheOff = line.substr(9);
    } else if (line.rfind("error ", 0) == 0) {
      figures->error = line.substr(6);
    }
  }
}

// The figures of the visits and of what the server sent: `before` holds what it had sent of the
// feed before the run (for a warm run, what the cold one left in the cache), and gets this run's.
void tally(const std::vector<FeedClip>& clips, const std::vector<testing::LinkResponse>& responses,
           SentRanges* before, bool warm, Figures* f) {
  // Items go round the clips in turn. feedMain picks the clip for each url with the same
  // remainder, and the two must agree or bytes played and HLS are taken from the wrong clip.
  const auto clipOf = [&](int item) -> const FeedClip& {
    return clips[static_cast<size_t>(item) % clips.size()];
  };
  std::map<int, int64_t> playedOf;  // the furthest played of each item
  // Read again: made again after a dispose, or, in a warm run, any item the cold one fetched.
  std::set<int> readAgain = f->remade;
  // Has to be gathered before the responses below are added to `before`, or this run's own items
  // would look fetched by the one before.
  std::set<int> fetchedBefore;
  // Item names are "i" and a number, as feedMain writes them: past the first letter, "i007" reads
  // as 7.
  for (const auto& [file, ranges] : *before)
    fetchedBefore.insert(std::atoi(file.first.c_str() + 1));
  for (Visit& visit : f->visits) {
    visit.isHls = clipOf(visit.item).hls;
    Spread& kind = visit.isHls ? f->hls : f->mp4;
    for (Spread* spread : {&f->all, &kind}) {
      ++spread->views;
      if (visit.pictureMs) spread->sorted.push_back(*visit.pictureMs);
    }
    if (visit.back) {
      ++f->back.views;
      if (visit.pictureMs) f->back.sorted.push_back(*visit.pictureMs);
    }
    if (!visit.atCreation) {
      ++f->noPicture;
      ++(visit.isHls ? f->hlsNoPicture : f->mp4NoPicture);
    }
    if (!visit.pictureMs) ++f->never;
    f->rebuffers += visit.rebuffers;
    f->rebufferMs += visit.rebufferMs;
    if (warm && fetchedBefore.count(visit.item) > 0) readAgain.insert(visit.item);
    // An item visited twice counts up to its furthest position only, so scrolling back does not
    // raise the bytes played.
    int64_t& played = playedOf[visit.item];
    played = std::max(played,
                      clipOf(visit.item).bytesPlayed(static_cast<double>(visit.positionMs) / 1000));
  }
  for (Spread* spread : {&f->all, &f->mp4, &f->hls, &f->back}) {
    std::sort(spread->sorted.begin(), spread->sorted.end());
  }
  f->items = static_cast<int>(playedOf.size());
  for (const auto& [item, bytes] : playedOf) f->played += bytes;
  std::map<int, int64_t> againOf;
  for (const testing::LinkResponse& response : responses) {
    f->sent += response.bytes;
    // Ranges are kept by item and file, as an HLS item has several files. Adding and asking are
    // one step, so order matters: bytes 0 to 1000 are new at first, and a later answer with 500 to
    // 1500 then counts 500 as sent again.
    const int64_t again = (*before)[{response.name, response.path}].add(
        response.from, response.from + response.bytes);
    f->sentAgain += again;
    const int item = std::atoi(response.name.c_str() + 1);
    againOf[item] += again;
  }
  for (const int item : readAgain) {
    ++f->readAgain;
    // An item the server sent nothing for gets 0 here, and so counts as spared.
    const int64_t again = againOf[item];
    f->sentAgainReadAgain += again;
    if (again == 0) ++f->readAgainSpared;
  }
}

void print(const Figures& f) {
  // At least one item, so a run that reported no visits does not divide by zero.
  const double perItem = 1.0 / std::max(f.items, 1);
  // The values go to printf as they are, so strings must be passed as c_str(); the temporaries
  // they point into live until the call has returned.
  const auto line = [](const char* format, auto... values) {
    std::printf(format, values...);
    std::printf("\n");
  };
  line("%s: %zu views", f.name.c_str(), f.visits.size());
  line("  view to picture: median %s, p95 %s, worst %s; MP4 p95 %s, HLS p95 %s%s%s",
       msText(f.all.percentile(50)).c_str(), msText(f.all.percentile(95)).c_str(),
       msText(f.all.percentile(100)).c_str(), msText(f.mp4.percentile(95)).c_str(),
       f.hls.views > 0 ? msText(f.hls.percentile(95)).c_str() : "-",
       f.back.views > 0 ? "; scrolled back to, p95 " : "",
       f.back.views > 0 ? msText(f.back.percentile(95)).c_str() : "");
  line(
      "  no picture at creation: %d of %zu (MP4 %d of %zu, HLS %d of %zu); none while on "
      "screen: %d; rebuffers %d (%.0f ms)",
      f.noPicture, f.all.views, f.mp4NoPicture, f.mp4.views, f.hlsNoPicture, f.hls.views, f.never,
      f.rebuffers, f.rebufferMs);
  line(
      "  network: %s per item (%d items), played %s per item, sent %.1f times played; sent "
      "again %s",
      mbText(static_cast<double>(f.sent) * perItem).c_str(), f.items,
      mbText(static_cast<double>(f.played) * perItem).c_str(), f.ratio(),
      mbText(static_cast<double>(f.sentAgain)).c_str());
  // A missing disk figure means the run had no cache; the other branch prints the reason, if one
  // was given.
  if (!std::isnan(f.figure("diskServed"))) {
    line(
        "  cache: hits %d of %d items read again (%s sent again for them); from disk %s per item "
        "(%.0f reads found bytes, %.0f none); written %s per item, %s let go for the bound, "
        "%.1f MiB held at the end; the folder at most %.1f MiB of %.0f MiB",
        f.readAgainSpared, f.readAgain, mbText(static_cast<double>(f.sentAgainReadAgain)).c_str(),
        mbText(f.figure("diskServed") * perItem).c_str(), f.figure("diskHits"),
        f.figure("diskMisses"), mbText(f.figure("diskWritten") * perItem).c_str(),
        mbText(f.figure("diskEvicted")).c_str(), f.figure("diskHeld") / (1 << 20),
        static_cast<double>(f.cacheMost) / (1 << 20),
        static_cast<double>(f.plan->cacheBytes) / (1 << 20));
  } else {
    line("  cache: none%s%s; hits %d of %d items read again (%s sent again for them)",
         f.cacheOff.empty() ? "" : ": ", f.cacheOff.c_str(), f.readAgainSpared, f.readAgain,
         mbText(static_cast<double>(f.sentAgainReadAgain)).c_str());
  }
  line(
      "  sessions %.0f and engines %.0f alive at most; resident start %.1f, after 20 views %.1f, "
      "most after %.1f, end %.1f MiB; platform thread's longest stall %.1f ms; cpu %.2f s/s",
      f.figure("sessions"), f.figure("engines"), f.figure("startKiB") / 1024,
      f.figure("warmKiB") / 1024, f.figure("mostKiB") / 1024, f.figure("endKiB") / 1024,
      f.figure("stallMs"), f.figure("cpu"));
  std::string preloads;
  // Keys that begin with "preload:" are counts by outcome, listed under whatever name follows the
  // prefix.
  for (const auto& [key, value] : f.run) {
    if (key.rfind("preload:", 0) == 0) {
      preloads += ", " + key.substr(8) + " " + std::to_string(static_cast<int>(value));
    }
  }
  if (f.figure("preloads") > 0) {
    line("  preloads asked %.0f: done %.0f%s", f.figure("preloads"), f.figure("preloaded"),
         preloads.c_str());
  }
  if (f.figure("errors") > 0)
    line("  errors %.0f, the first: %s", f.figure("errors"), f.error.c_str());
  std::fflush(stdout);
}

// A goal: what it holds, and over which runs; `check` gives the figure and whether it held.
struct Goal {
  std::string text;
  // Exact run names; `check` gets the figures in this order, not in that of kRuns. Empty means
  // every run that was done.
  std::vector<std::string> runs;
  std::function<std::pair<std::string, bool>(const std::vector<const Figures*>&)> check;
};

std::string countText(int count, size_t of) {
  return std::to_string(count) + " of " + std::to_string(of);
}

std::vector<Goal> goals() {
  std::vector<Goal> all;
  all.push_back({"phone steady prepare-2: view to picture p95 at most 17 ms",
                 {"phone steady prepare-2"},
                 [](const auto& f) {
                   const auto p95 = f[0]->all.percentile(95);
                   // A p95 of never fails the goal, which is why the value is tested before it is
                   // compared.
                   return std::pair{msText(p95), p95 && *p95 <= kFrameMs};
                 }});
  const std::string steady4 = "4g steady prepare-2";
  const std::string steady3 = "3g steady prepare-2";
  for (const std::string& run : {steady4, steady3}) {
    all.push_back({run + ": no item without a picture at its view's creation, HLS and MP4 alike",
                   {run},
                   [](const auto& f) {
                     return std::pair{countText(f[0]->noPicture, f[0]->all.views) + " (MP4 " +
                                          countText(f[0]->mp4NoPicture, f[0]->mp4.views) +
                                          ", HLS " +
                                          countText(f[0]->hlsNoPicture, f[0]->hls.views) + ")",
                                      f[0]->noPicture == 0};
                   }});
    all.push_back(
        {run + ": view to picture p95 at most 17 ms, HLS and MP4 alike", {run}, [](const auto& f) {
           // Each kind is held to the limit by itself, so quick MP4 views cannot make up for slow
           // HLS ones in a joint percentile.
           const auto mp4 = f[0]->mp4.percentile(95);
           const auto hls = f[0]->hls.percentile(95);
           return std::pair{"MP4 " + msText(mp4) + ", HLS " + msText(hls),
                            mp4 && *mp4 <= kFrameMs && hls && *hls <= kFrameMs};
         }});
    all.push_back({run + ": no rebuffer", {run}, [](const auto& f) {
                     return std::pair{std::to_string(f[0]->rebuffers), f[0]->rebuffers == 0};
                   }});
    all.push_back({run + ": bytes sent at most 3 times the bytes played", {run}, [](const auto& f) {
                     char text[32];
                     std::snprintf(text, sizeof text, "%.1f times", f[0]->ratio());
                     return std::pair{std::string(text), f[0]->ratio() <= kSentMostTimesPlayed};
                   }});
  }
  for (const std::string& run :
       {std::string("4g flick prepare-2"), std::string("4g flick prepare-1+preload-4")}) {
    all.push_back(
        {run + ": at most 2 of 40 items without a picture at creation", {run}, [](const auto& f) {
           // A share rather than a count, so shorter runs are held to the same rate: 2 of 40 just
           // passes, while in a quick run of 10 views a single one, 0.1, is over 0.05.
           const double share = static_cast<double>(f[0]->noPicture) /
                                static_cast<double>(std::max<size_t>(f[0]->all.views, 1));
           return std::pair{countText(f[0]->noPicture, f[0]->all.views), share <= 2.0 / 40};
         }});
  }
  all.push_back({"4g flick: fewer players alive with prepare-1+preload-4 than with prepare-2",
                 {"4g flick prepare-1+preload-4", "4g flick prepare-2"},
                 [](const auto& f) {
                   // f[0] is the run with preloads and f[1] the one without, as listed above;
                   // equal counts do not hold.
                   const double one = f[0]->figure("engines");
                   const double two = f[1]->figure("engines");
                   char text[64];
                   std::snprintf(text, sizeof text,
                                 "engines %.0f against %.0f (sessions %.0f, %.0f)", one, two,
                                 f[0]->figure("sessions"), f[1]->figure("sessions"));
                   return std::pair{std::string(text), one < two};
                 }});
  for (const std::string& run :
       {std::string("4g back prepare-2"), std::string("4g back prepare-1+preload-4")}) {
    all.push_back({run + ": scrolled back to, the picture within 17 ms at p95, and no byte sent "
                         "again for the items read again",
                   {run},
                   [](const auto& f) {
                     const auto p95 = f[0]->back.percentile(95);
                     return std::pair{msText(p95) + ", " +
                                          mbText(static_cast<double>(f[0]->sentAgainReadAgain)) +
                                          " sent again",
                                      p95 && *p95 <= kFrameMs && f[0]->sentAgainReadAgain == 0};
                   }});
  }
  all.push_back({"4g steady prepare-1+preload-4 warm: nothing the cold run fetched sent again",
                 {"4g steady prepare-1+preload-4 warm"},
                 [](const auto& f) {
                   // Judges all bytes sent again, not just those of items read again. The ranges
                   // the cold run fetched are still in the record, so fetching any of them anew
                   // shows here.
                   return std::pair{mbText(static_cast<double>(f[0]->sentAgain)) +
                                        " sent again (of " +
                                        mbText(static_cast<double>(f[0]->sent)) + " sent)",
                                    f[0]->sentAgain == 0};
                 }});
  all.push_back({"every run: the platform thread never stalled over 8 ms", {}, [](const auto& f) {
                   // There is a first run to start from, because printGoals does not call a check
                   // with none.
                   const Figures* worst = f[0];
                   for (const Figures* run : f) {
                     if (run->figure("stallMs") > worst->figure("stallMs")) worst = run;
                   }
                   char text[160];
                   std::snprintf(text, sizeof text, "%.1f ms at most (%s)",
                                 worst->figure("stallMs"), worst->name.c_str());
                   return std::pair{std::string(text), worst->figure("stallMs") <= kStallMostMs};
                 }});
  all.push_back(
      {"every run of 40 views or more: resident memory after 20 views never 5 % over what it was "
       "then",
       {},
       [](const auto& f) {
         const Figures* worst = nullptr;
         for (const Figures* run : f) {
           // Goes by the visits reported, not by those planned. A quick run has at most 20, so
           // with `quick` the goal finds no run that long.
           if (run->visits.size() < 40) continue;
           if (!worst || run->memoryGrowth() > worst->memoryGrowth()) {
             worst = run;
           }
         }
         // std::string is spelled out because both returns of the lambda must deduce the same pair
         // type.
         if (!worst) return std::pair{std::string("no run that long"), true};
         char text[160];
         std::snprintf(text, sizeof text, "%+.1f %% at most (%s)", worst->memoryGrowth() * 100,
                       worst->name.c_str());
         return std::pair{std::string(text), worst->memoryGrowth() <= kFlatWithin};
       }});
  all.push_back({"every run: the cache folder never over its bound", {}, [](const auto& f) {
                   const Figures* fullest = f[0];
                   for (const Figures* run : f) {
                     if (run->cacheMost > fullest->cacheMost) fullest = run;
                   }
                   char text[160];
                   std::snprintf(text, sizeof text, "%.1f MiB at most, of %.0f MiB (%s)%s",
                                 static_cast<double>(fullest->cacheMost) / (1 << 20),
                                 static_cast<double>(fullest->plan->cacheBytes) / (1 << 20),
                                 fullest->name.c_str(),
                                 fullest->cacheMost == 0 ? ": nothing was cached" : "");
                   // The text names the fullest folder, but each run is tested against its own
                   // bound: one at 40 MiB of 32 is over, even if another at 200 MiB of 256 is the
                   // fullest.
                   bool held = true;
                   for (const Figures* run : f) held = held && run->cacheWithinBound();
                   return std::pair{std::string(text), held};
                 }});
  return all;
}

void printGoals(const std::vector<Figures>& done) {
  std::printf("\ngoals\n");
  for (const Goal& goal : goals()) {
    std::vector<const Figures*> runs;
    if (goal.runs.empty()) {
      for (const Figures& f : done) runs.push_back(&f);
    }
    for (const std::string& name : goal.runs) {
      for (const Figures& f : done) {
        if (f.name == name) runs.push_back(&f);
      }
    }
    // Passes over a goal unless all the runs it names were done, so a comparison of two runs is
    // not made with one.
    if (runs.empty() || (!goal.runs.empty() && runs.size() < goal.runs.size())) continue;
    const auto [figure, held] = goal.check(runs);
    // A goal that is missed shows in the text alone; feedMain returns 0 all the same.
    std::printf("%s: %s, %s\n", goal.text.c_str(), figure.c_str(), held ? "held" : "OVER");
  }
}

// Each word may stand anywhere in the name, and all must be found: "4g" and "warm" pick one run.
// With no words every run is taken.
bool selected(const FeedRun& run, const std::vector<std::string>& words) {
  const std::string name = nameOf(run);
  for (const std::string& word : words) {
    if (name.find(word) == std::string::npos) return false;
  }
  return true;
}

struct Served {
  std::unique_ptr<testing::MediaServer> server;
  std::vector<FeedClip> clips;
  std::string feedFile;
};

}  // namespace

// Returns 0 once all the chosen runs are done, 1 when the setup or a run failed, and 2 when the
// words match no run.
int feedMain(int argc, char** argv) {
  bool quick = false;
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "quick") {
      quick = true;
    } else {
      words.emplace_back(argv[i]);
    }
  }
  // The runs asked for, and the cold run before each warm one.
  std::vector<size_t> runs;
  // Asking for "warm" alone takes entries 4 and 5 of the table. Indices are added in rising order,
  // so the cold run comes directly before its warm one.
  for (size_t i = 0; i < std::size(kRuns); ++i) {
    if (selected(kRuns[i], words) ||
        (i + 1 < std::size(kRuns) && kRuns[i + 1].warm && selected(kRuns[i + 1], words))) {
      runs.push_back(i);
    }
  }
  if (runs.empty()) {
    std::fprintf(
        stderr,
        "usage: vyn_bench --feed [quick] [WORD ...]: no run's name holds them all; the runs:\n");
    for (const FeedRun& run : kRuns) std::fprintf(stderr, "  %s\n", nameOf(run).c_str());
    return 2;
  }

  // An array, not a pointer to a literal, since mkdtemp writes the name it chose over the X's.
  char pattern[] = "/tmp/vyn-feed-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  // Declared before `served`, so it is destroyed after it: the servers are gone before their files
  // are deleted. It also clears up on the early returns below.
  struct Remover {
    std::string dir;
    ~Remover() {
      // Takes any failure to delete, so that nothing is thrown from a destructor.
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } remover{dir};

  // A server and a feed for each link the runs take, all its items with urls of their own.
  std::map<const Link*, Served> served;
  for (const Link* link : kLinks) {
    // The longest of the chosen runs on this link sets the length of the feed; shorter runs use
    // the same file. A link with no run gets neither clips nor a server.
    int items = 0;
    for (const size_t i : runs) {
      if (kRuns[i].link == link) items = std::max(items, viewsOf(kRuns[i], quick));
    }
    if (items == 0) continue;
    std::string error;
    std::optional<std::vector<FeedClip>> clips = makeClipSet(link->clips, dir, &error);
    if (!clips) {
      std::fprintf(stderr, "feed: %s\n", error.c_str());
      return 1;
    }
    Served& s = served[link];
    s.clips = std::move(*clips);
    // In this process, not the runs': its threads and buffers are the network's, not the app's.
    s.server =
        std::make_unique<testing::MediaServer>(nullptr, testing::ServedFiles{dir, {}}, link->pace);
    if (!s.server->ok()) {
      std::fprintf(stderr, "feed: the loopback server did not start\n");
      return 1;
    }
    s.feedFile = dir + "/" + link->name + ".feed";
    // Closed at the end of each pass of this loop, so the whole feed is written before a run reads
    // it.
    std::ofstream feed(s.feedFile);
    for (int item = 0; item < items; ++item) {
      char name[16];
      // A name for each item tells the server's answers apart where items share a clip; tally
      // reads the number back from it.
      std::snprintf(name, sizeof name, "i%03d", item);
      feed << s.server->url("/link/" + std::string(name) + "/" +
                            s.clips[static_cast<size_t>(item) % s.clips.size()].path)
           << "\n";
    }
    std::printf("%s: %lld kbit/s %s, %d ms to the first byte of each answer; %s\n", link->name,
                static_cast<long long>(link->pace.bytesPerSecond * 8 / 1000), link->words,
                link->pace.firstByteMs, describe(link->clips, s.clips).c_str());
  }
  std::printf(
      "views of 360x640, looping; a 1.5 s scroll, or flicks of 5 items in 1 s and 3 s "
      "still, or back three items after every sixth; preloads of %lld ms of media\n\n",
      static_cast<long long>(kPreloadMs));
  std::fflush(stdout);

  std::vector<Figures> done;
  // This and the folder below outlive one pass of the loop, for the warm run that may follow.
  SentRanges sentBefore;
  std::string cacheDir;
  for (const size_t i : runs) {
    const FeedRun& plan = kRuns[i];
    Served& s = served[plan.link];
    const int views = viewsOf(plan, quick);
    if (!plan.warm) {
      // A cache of its own, empty; a warm run takes the one before it as that run left it.
      cacheDir = dir + "/cache" + std::to_string(i);
      sentBefore.clear();
    }
    // Leaves a warm run's folder as it is. The folder must be there before the watch starts.
    fs::create_directories(cacheDir);
    // The result is dropped on purpose: runs on a link share its server, and this clears what came
    // before, so that the call after the run yields this run's answers alone.
    s.server->takeLinkResponses();
    FolderWatch watch(cacheDir);
    // The run's cache goes under the watched folder by way of its environment, and its arguments
    // follow the order pattern, strategy, views, cache bound, feed file.
    const std::optional<std::string> out = runSelf(
        std::string("--feed-run ") + nameOf(plan.pattern) + " " + nameOf(plan.strategy) + " " +
            std::to_string(views) + " " + std::to_string(plan.cacheBytes) + " " + s.feedFile,
        "XDG_CACHE_HOME=" + cacheDir);
    watch.stopWatching();
    Figures f;
    f.name = nameOf(plan);
    f.plan = &plan;
    // One failed run ends the whole program, without the goals, though the figures of earlier runs
    // are already printed.
    if (!out) {
      std::printf("%s: (the run failed)\n", f.name.c_str());
      return 1;
    }
    // Before tally, which works on the visits and remade items this reads.
    readRun(*out, &f);
    f.cacheMost = watch.mostBytes();
    f.cacheFiles = watch.filesAtMost();
    // Also adds this run's answers to `sentBefore`, which a warm run next in line is measured
    // against.
    tally(s.clips, s.server->takeLinkResponses(), &sentBefore, plan.warm, &f);
    print(f);
    done.push_back(std::move(f));
  }
  printGoals(done);
  return 0;
}

}  // namespace vyn::bench
