// The benchmark program. With Google Benchmark's own flags it runs every benchmark as usual;
// `--report` prints the table of scripts/bench (instructions, allocations and median
// nanoseconds per operation, each path beside a `memcpy` of its bytes, and the store's figures);
// `--callgrind` runs each path's measured loop for callgrind's client requests to count;
// `--budget FILE` holds the budgeted paths' instructions (from FILE, scripts/count-instructions'
// "NAME INSTRUCTIONS" lines) and allocations to the budget and exits with status 1 when one is
// over or missing (scripts/check-budget);
// `--picture` prints what the engine's picture costs (picture_figures.h); `--engine` prints the
// stall and feed figures of scripts/bench engine (engine_bench.h); `--feed` runs the feed of
// scripts/bench feed (feed_bench.h); `--cache` prints the disk cache's figures of scripts/bench
// cache (cache_figures.h).
#include <benchmark/benchmark.h>
#include <malloc.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VYN_HAVE_CALLGRIND 1
#else
#define VYN_HAVE_CALLGRIND 0
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cache_figures.h"
#include "engine_bench.h"
#include "feed_bench.h"
#include "feed_run.h"
#include "paths.h"
#include "picture_figures.h"

namespace {

uint64_t allocations = 0;
// Live bytes are kept only while something measures them: asking the allocator for each block's
// size would weigh on every path's figures.
bool countingBytes = false;
int64_t liveBytes = 0;

void* countedAlloc(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  ++allocations;
  if (countingBytes) liveBytes += static_cast<int64_t>(malloc_usable_size(p));
  return p;
}

void countedFree(void* p) {
  if (p == nullptr) return;
  if (countingBytes) liveBytes -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(size_t size) { return countedAlloc(size); }
void* operator new[](size_t size) { return countedAlloc(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return countedAlloc(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, size_t) noexcept { countedFree(p); }
void operator delete[](void* p, size_t) noexcept { countedFree(p); }

namespace vyn::bench {

HeapCounts heapCounts() { return {allocations, liveBytes}; }
void countLiveBytes(bool on) { countingBytes = on; }

namespace {

using PathMaker = std::unique_ptr<Path> (*)();

struct NamedPath {
  const char* name;
  PathMaker make;
};

constexpr NamedPath kPaths[] = {
    {"event path", &makeEventPath},
    {"seekTo command path", &makeSeekCommandPath},
    {"encode event", &makeEncodePath},
    {"decode event", &makeDecodePath},
    {"decode and free event", &makeDecodeAndFreePath},
};

// The core's speed budget, the requirement the README states: per operation, in steady state.
struct Budget {
  const char* path;
  const char* figure;  // "instructions" or "allocs"
  double most;
};
constexpr Budget kBudgets[] = {
    {"event path", "instructions", 3000},
    {"event path", "allocs", 1},
    {"seekTo command path", "instructions", 4500},
};

constexpr size_t kStoreSizes[] = {10, 1000, 100000};

// Runs of a path between preparations: enough to keep `prepare` out of the figures.
constexpr size_t kBatch = 1000;

void warmUp(Path& path) {
  path.prepare(kBatch);
  for (size_t i = 0; i < kBatch; ++i) path.run();
}

// The heap allocations of one run in steady state, averaged over a batch.
double allocationsPerRun(Path& path) {
  warmUp(path);
  path.prepare(kBatch);
  const uint64_t before = allocations;
  for (size_t i = 0; i < kBatch; ++i) path.run();
  return static_cast<double>(allocations - before) / static_cast<double>(kBatch);
}

// Times `path` with Google Benchmark, counting the allocations of the runs.
void measure(benchmark::State& state, Path& path) {
  warmUp(path);
  uint64_t allocated = 0;
  size_t left = 0;
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      path.prepare(kBatch);
      left = kBatch;
      state.ResumeTiming();
    }
    const uint64_t before = allocations;
    path.run();
    allocated += allocations - before;
    --left;
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
}

// Every path and the memcpy beside it, as Google Benchmark benchmarks named "NAME" and
// "NAME/memcpy"; the paths live as long as the program.
// Returns the bytes of each path, by name, as read after its warm-up.
std::map<std::string, size_t> registerPaths(bool aggregatesOnly) {
  static std::vector<std::unique_ptr<Path>> paths;
  auto add = [&](const std::string& name, std::unique_ptr<Path> path) {
    Path* p = path.get();
    paths.push_back(std::move(path));
    auto* b = benchmark::RegisterBenchmark(("vyn/" + name).c_str(),
                                           [p](benchmark::State& s) { measure(s, *p); });
    if (aggregatesOnly) b->Repetitions(9)->ReportAggregatesOnly(true)->MinTime(0.2);
  };
  std::map<std::string, size_t> bytesOf;
  for (const NamedPath& np : kPaths) {
    std::unique_ptr<Path> path = np.make();
    warmUp(*path);
    const size_t bytes = path->bytes();
    bytesOf[np.name] = bytes;
    add(np.name, std::move(path));
    add(std::string(np.name) + "/memcpy", makeMemcpyPath(bytes));
  }
  for (size_t n : kStoreSizes) {
    add("store lookup/" + std::to_string(n), makeStoreLookup(n));
  }
  return bytesOf;
}

// Keeps the medians of the aggregates.
class MedianReporter final : public benchmark::BenchmarkReporter {
 public:
  struct Figures {
    double ns = 0;
    double allocs = 0;
  };

  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name != "median") continue;
      Figures& f = medians[run.run_name.function_name.substr(4)];  // without "vyn/"
      f.ns = run.GetAdjustedRealTime();
      const auto allocs = run.counters.find("allocs");
      if (allocs != run.counters.end()) f.allocs = allocs->second.value;
    }
  }

  std::map<std::string, Figures> medians;
};

// "NAME INSTRUCTIONS" lines, per operation, as scripts/bench works them out of callgrind's dumps.
std::map<std::string, double> readInstructions(const char* file) {
  std::map<std::string, double> found;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.rfind(' ');
    if (space == std::string::npos) continue;
    found[line.substr(0, space)] = std::strtod(line.c_str() + space + 1, nullptr);
  }
  return found;
}

std::string instructionsText(const std::map<std::string, double>& instructions,
                             const std::string& name) {
  const auto it = instructions.find(name);
  if (it == instructions.end()) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", it->second);
  return text;
}

// Prints each budgeted figure beside its limit, with "held" or "OVER"; returns whether every
// figure was measured and held. The allocations are counted here, in a path made for it.
bool printBudget(const std::map<std::string, double>& instructions) {
  std::printf("%-40s %8s %8s\n", "budget (at most, per operation)", "limit", "now");
  bool held = true;
  for (const Budget& b : kBudgets) {
    const std::string figure = std::string(b.path) + ", " + b.figure;
    const bool allocs = std::strcmp(b.figure, "allocs") == 0;
    std::optional<double> now;
    if (allocs) {
      for (const NamedPath& np : kPaths) {
        if (std::strcmp(np.name, b.path) == 0) now = allocationsPerRun(*np.make());
      }
    } else if (const auto counted = instructions.find(b.path); counted != instructions.end()) {
      now = counted->second;
    }
    if (!now) {
      std::printf("%-40s %8.0f %8s   not counted\n", figure.c_str(), b.most, "-");
      held = false;
      continue;
    }
    std::printf("%-40s %8.0f %8.*f   %s\n", figure.c_str(), b.most, allocs ? 2 : 0, *now,
                *now <= b.most ? "held" : "OVER");
    held = held && *now <= b.most;
  }
  return held;
}

int report(const char* instructionsFile) {
  std::map<std::string, size_t> bytesOf = registerPaths(true);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::map<std::string, double> instructions = instructionsFile != nullptr
                                                         ? readInstructions(instructionsFile)
                                                         : std::map<std::string, double>{};

  std::printf("%-22s %7s %14s %10s %10s   %s\n", "per operation", "bytes", "instructions", "allocs",
              "ns median", "(memcpy of the same bytes: instructions, ns median)");
  for (const NamedPath& np : kPaths) {
    const std::string name = np.name;
    const MedianReporter::Figures& f = reporter.medians[name];
    const MedianReporter::Figures& copy = reporter.medians[name + "/memcpy"];
    std::printf("%-22s %7zu %14s %10.2f %10.1f   (memcpy: %s, %.1f)\n", np.name, bytesOf[name],
                instructionsText(instructions, name).c_str(), f.allocs, f.ns,
                instructionsText(instructions, name + "/memcpy").c_str(), copy.ns);
  }
  std::printf("\n");
  printBudget(instructions);

  std::printf("\n%-22s %10s\n", "store", "ns median");
  for (size_t n : kStoreSizes) {
    const std::string name = "store lookup/" + std::to_string(n);
    std::printf("lookup, %7zu sessions %10.1f\n", n, reporter.medians[name].ns);
  }
  std::printf("heap bytes per session beyond its player: %.1f\n", storeBytesPerSession(10000));
  return 0;
}

// Each path's loop between callgrind's client requests, dumped as "NAME RUNS".
int callgrind() {
#if VYN_HAVE_CALLGRIND
  constexpr size_t kRuns = 1000;
  auto count = [](const std::string& name, Path& path) {
    warmUp(path);
    path.prepare(kRuns);
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    for (size_t i = 0; i < kRuns; ++i) path.run();
    CALLGRIND_TOGGLE_COLLECT;
    const std::string dumpName = name + " " + std::to_string(kRuns);
    CALLGRIND_DUMP_STATS_AT(dumpName.c_str());
  };
  for (const NamedPath& np : kPaths) {
    const std::unique_ptr<Path> path = np.make();
    count(np.name, *path);
    const std::unique_ptr<Path> copy = makeMemcpyPath(path->bytes());
    count(std::string(np.name) + "/memcpy", *copy);
  }
  return 0;
#else
  std::fputs("built without valgrind's callgrind.h: no instruction counts\n", stderr);
  return 1;
#endif
}

}  // namespace
}  // namespace vyn::bench

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--callgrind") == 0) return vyn::bench::callgrind();
  if (argc == 3 && std::strcmp(argv[1], "--budget") == 0) {
    return vyn::bench::printBudget(vyn::bench::readInstructions(argv[2])) ? 0 : 1;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--picture") == 0) return vyn::bench::printPictureFigures();
  if (argc >= 2 && std::strcmp(argv[1], "--engine") == 0) {
    return vyn::bench::engineMain(argc - 2, argv + 2);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--cache") == 0) return vyn::bench::cacheFiguresMain();
  if (argc >= 2 && std::strcmp(argv[1], "--feed") == 0) {
    return vyn::bench::feedMain(argc - 2, argv + 2);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--feed-run") == 0) {
    return vyn::bench::feedRunMain(argc - 2, argv + 2);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--report") == 0) {
    // Only the table's own benchmarks.
    char filter[] = "--benchmark_filter=^vyn/";
    char* benchArgv[] = {argv[0], filter, nullptr};
    int benchArgc = 2;
    benchmark::Initialize(&benchArgc, benchArgv);
    return vyn::bench::report(argc >= 3 ? argv[2] : nullptr);
  }
  vyn::bench::registerPaths(false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
