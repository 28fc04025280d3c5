// Times between the plugin and the vendor player: the player reads and reports seconds as 32-bit
// floats, the UI sees whole milliseconds. Pure functions; any thread.
#ifndef VYN_SESSION_VENDOR_TIME_H_
#define VYN_SESSION_VENDOR_TIME_H_

#include <cstdint>

namespace vyn {

// A vendor time in seconds as whole milliseconds for the UI: the product with 1000 taken in
// 32-bit float arithmetic, rounded half away from zero; 0 for anything not above 0 (NaN too), and
// saturated where it does not fit in 64 bits.
int64_t secondsToMs(float seconds);

// The seconds a seek to `positionMs` hands the player: the count as a 32-bit float, divided by
// 1000 in 32-bit float arithmetic. The player's position then reads back (`secondsToMs`) as
// `positionMs` up to 8,192,020 ms, within 1 ms up to 32,768,001 ms, and within a few beyond
// (docs/protocol.md says so, and its test holds it).
float seekSeconds(int64_t positionMs);

// The seconds a start at `positionMs` hands the player, in double precision: exact in practice.
double startSeconds(int64_t positionMs);

}  // namespace vyn

#endif  // VYN_SESSION_VENDOR_TIME_H_
