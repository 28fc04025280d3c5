// The real engine's figures for a feed, through the plugin: the gap in the picture where a
// looping session plays its clip again, the platform thread's time for each new session with the
// pool of idle players and without it, and an HLS source's first frame beside the same clip as
// MP4 on a paced link. `scripts/bench engine` prints them after the others.
//
//   vyn_bench --engine loop          the loop's gap, from a file and over HTTP
//   vyn_bench --engine pool          "prepare" and "dispose" on the platform thread, pool 0 and 2
//   vyn_bench --engine first-frame   load to first frame of HLS and MP4 at 1.5 Mbit/s
#ifndef VYN_BENCH_ENGINE_FEED_BENCH_H_
#define VYN_BENCH_ENGINE_FEED_BENCH_H_

namespace vyn::bench {

// Each returns the program's exit status.
int loopReport();
int poolReport();
int firstFrameReport();

}  // namespace vyn::bench

#endif  // VYN_BENCH_ENGINE_FEED_BENCH_H_
