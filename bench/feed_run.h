// One run of the feed benchmark (feed_bench.h), in a process of its own: the plugin in a headless
// host with the engine's players on the disk cache in the platform's cache folder, as the program
// has them, driven as a feed app drives it. Items come on screen as the pattern scrolls
// (feed_plan.h); the one on screen plays, the one left is paused, the sessions of the two items on
// either side of the one on screen are kept while they are there and the others disposed; the
// strategy prepares the next items on the sessions channel, and preloads those after them, in the
// direction the feed moves. Each view is made as a feed's UI makes it (waiting for "listen"),
// with its session's loop on.
//
// It prints a line per view (feed_plan.h's `lineOf`), then `run NAME VALUE ...` with the
// sessions and engines alive at most, resident memory at the start, after 20 views, at most from
// then on and at the end (KiB), the platform thread's longest stall (ms), CPU seconds per second,
// the errors the views heard, the preloads' answers and the disk cache's own counters (its reads
// that found bytes and those that found none, the bytes it served, wrote, let go for its bound and
// holds); a `remade ITEM` line for each item whose session was made again after it was disposed
// (its bytes read again); a `cacheOff TEXT` line when the cache could not be used; and an `error
// TEXT` line for the first error heard.
//
//   vyn_bench --feed-run PATTERN STRATEGY VIEWS CACHE_BYTES FEED_FILE
//
// FEED_FILE holds the items' urls, one a line; CACHE_BYTES goes to the sessions channel's
// "configure" as the disk cache's bound. The cache's folder is the platform's: the caller points
// XDG_CACHE_HOME at the run's.
#ifndef VYN_BENCH_FEED_RUN_H_
#define VYN_BENCH_FEED_RUN_H_

namespace vyn::bench {

// `argv` holds what follows "--feed-run"; returns the program's exit status.
int feedRunMain(int argc, char** argv);

}  // namespace vyn::bench

#endif  // VYN_BENCH_FEED_RUN_H_
