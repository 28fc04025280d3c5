// The feed benchmark of `scripts/bench feed`: feeds of short clips on the real engine, scrolled
// as users scroll them, through the plugin, over loopback servers that answer as phones' networks
// do: each connection paced on its own (4 Mbit/s, 60 ms to the first byte), or all of them
// sharing one link as a phone's connections share its network (4G: 6 Mbit/s with 60 ms to the
// first byte; 3G: 1.5 Mbit/s with 150 ms). Patterns and strategies (feed_plan.h) make the runs,
// each in a process of its own (feed_run.h); a warm run plays the feed of the run before it again
// with the disk cache that run left.
//
// For each run it prints, from what the views saw and what the server sent: a view's creation to
// the first picture in its surface (median, 95th percentile and worst, HLS and MP4 items apart,
// and the views scrolled back to), the items with no picture at their view's creation, rebuffers
// while playing, the bytes sent per item beside the bytes played (from the clips' indexes) and
// those sent again (for ranges the server had sent before), the items read again that the cache
// spared the network, the players and engines alive, resident memory, the platform thread's
// longest stall and the cache folder's size at most; then the goals, each "held" or "OVER".
//
//   vyn_bench --feed [quick] [WORD ...]   every run, or those whose names hold every WORD;
//                                         quick: a fifth of the views
//   vyn_bench --feed-run ...              one run (feed_run.h)
#ifndef VYN_BENCH_FEED_BENCH_H_
#define VYN_BENCH_FEED_BENCH_H_

namespace vyn::bench {

// `argv` holds what follows "--feed"; returns the program's exit status.
int feedMain(int argc, char** argv);

}  // namespace vyn::bench

#endif  // VYN_BENCH_FEED_BENCH_H_
