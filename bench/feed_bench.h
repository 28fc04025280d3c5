// The feed benchmark of `scripts/bench feed`: a feed of short clips on the real engine, scrolled
// as a user scrolls one, through the plugin, over a loopback server that answers as a phone's
// network does. It runs twice in the same run, each time in a process of its own: with the next
// items prepared on the sessions channel before their views exist, and without (each view loads
// its item when it is made). For each run it prints one line of `NAME VALUE UNIT` figures: from a
// view's creation to the first video frame in its surface (median and 95th percentile over the
// scrolls), the players alive at most, resident memory at the start, after the first 20 scrolls
// and at the end, and CPU seconds per second of the run; then its goals, each "held" or "OVER".
//
//   vyn_bench --feed [SCROLLS]                     both runs, 100 scrolls each unless told
//   vyn_bench --feed-run with|without SCROLLS URL  one run against the clips served at URL
#ifndef VYN_BENCH_FEED_BENCH_H_
#define VYN_BENCH_FEED_BENCH_H_

namespace vyn::bench {

// `argv` holds what follows "--feed" or "--feed-run"; each returns the program's exit status.
int feedMain(int argc, char** argv);
int feedRunMain(int argc, char** argv);

}  // namespace vyn::bench

#endif  // VYN_BENCH_FEED_BENCH_H_
