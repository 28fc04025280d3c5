// Figures for the media engine behind the plugin, each beside the engine alone doing the same
// work in the same run: the platform thread's longest stall while 20 views start together, and
// resident memory over a feed of 300 views with 5 live. `scripts/bench engine` prints them.
//
//   vyn_bench --engine stall           the stall figures
//   vyn_bench --engine feed            the memory figures, each feed run in a process of its own
//   vyn_bench --engine feed-run WHAT   one feed (plugin, engine, engine-defaults), one line
#ifndef VYN_BENCH_ENGINE_BENCH_H_
#define VYN_BENCH_ENGINE_BENCH_H_

namespace vyn::bench {

// `argv` holds what follows "--engine"; returns the program's exit status.
int engineMain(int argc, char** argv);

}  // namespace vyn::bench

#endif  // VYN_BENCH_ENGINE_BENCH_H_
