// What glibc's allocator keeps of the memory that engine players free, in a program that runs
// them. Every thread that allocates gets an arena of its own (up to eight per core), and an arena
// keeps what it took; large blocks freed raise the size from which blocks are mapped on their
// own, so that later large blocks come from the arenas too and stay there. The engine's decoding
// and scaling threads come and go with every start, so a feed of views grows by hundreds of MiB
// that are never returned. Two arenas, and large blocks always mapped on their own (returned when
// freed), hold a feed to what its live views use; what an engine's teardown leaves free inside
// the arenas, scattered between blocks still in use, is given back after each teardown, or a feed
// still grows by a few MiB every hundred views (measured in the feed benchmark: +7 % from the
// 20th scroll to the 100th without it, flat with it).
//
// A program calls `limitAllocatorRetention` first thing in `main`, before it starts a thread; the
// players never do, which would reach into a host program's allocator.
#ifndef VYN_PLAYERS_MEDIA_ALLOCATOR_RETENTION_H_
#define VYN_PLAYERS_MEDIA_ALLOCATOR_RETENTION_H_

namespace vyn {

void limitAllocatorRetention();

// After an engine's teardown, on the teardown's thread: gives the arenas' free pages back to the
// system, when the program has called `limitAllocatorRetention`; otherwise does nothing. It holds
// an arena's lock while it walks it (up to 2.7 ms in the feed benchmark), so a thread allocating
// from that arena meanwhile waits: at most once per teardown, and within a frame.
void returnFreedMemory();

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_ALLOCATOR_RETENTION_H_
