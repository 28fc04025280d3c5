// The product's engine: a libmpv handle with the settings every engine of ours is made with, by
// the players, the library log's collector, the tests and the benchmarks alike. Nothing of a
// user's (configuration, terminal, key bindings, saved positions), none of the scripts the engine
// runs by itself (their on-screen text loads every font of the system, and the font library is
// not safe for engines starting on several threads at once), no output of its own, and idle
// while nothing is loaded. Any thread.
#ifndef VYN_PLAYERS_MEDIA_MPV_ENGINE_H_
#define VYN_PLAYERS_MEDIA_MPV_ENGINE_H_

struct mpv_handle;

namespace vyn {

// A new engine with those settings, not yet initialised: the caller sets its own (a player's
// picture its video output, its options the network's) and then calls `mpv_initialize`, and
// destroys it. nullptr when the engine could not be made.
mpv_handle* createMpvEngine();

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_MPV_ENGINE_H_
