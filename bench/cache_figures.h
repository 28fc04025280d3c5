// The disk cache's figures of `scripts/bench cache`, on the real engine through the plugin over a
// loopback server, counted at the server:
// - a clip of 15 s (about 4.1 MB) played to its end, disposed and played again in the program's
//   next run: without the disk cache, and through it (the next run opening the cache the first
//   left);
// - a preload of a clip's first 1 s and 3 s, as MP4 and as HLS (segments of 2 s), on a 3G and a
//   4G link (each response paced): the time from the call to its answer, the bytes the server
//   sent, what the answer says is cached, and what playing the clip then still fetched.
//
//   vyn_bench --cache
#ifndef VYN_BENCH_CACHE_FIGURES_H_
#define VYN_BENCH_CACHE_FIGURES_H_

namespace vyn::bench {

// Returns the program's exit status.
int cacheFiguresMain();

}  // namespace vyn::bench

#endif  // VYN_BENCH_CACHE_FIGURES_H_
