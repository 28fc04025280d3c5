// What the engine player settles for a source at the engine's "on_preloaded" hook, where the
// engine waits after opening the source and before it starts the decoders, so that even the
// first frame comes out as settled: the turn of a clip recorded turned (players/media/
// mpv_rotation.h), and where a source without a start position starts.
//
// The start. A clip trimmed without re-encoding, as a phone's editor trims, keeps the frames
// before the cut and an edit list that hides them; the engine's library gives those frames times
// before 0 and the engine plays them (for 1.5 s of a 2.5 s clip, its clock held at 0 meanwhile),
// unless it starts at 0 exactly. So a source without a start position starts there exactly, but
// for HLS: the engine's HLS reader, asked for 0 of a source whose times do not begin at 0
// (MPEG-TS), starts a segment later. A start position given has the engine start there exactly
// anyway, and so does one asked for the next source.
//
// Private to the engine player (players/media/mpv_player.h); for the platform thread.
#ifndef VYN_PLAYERS_MEDIA_MPV_PRELOAD_H_
#define VYN_PLAYERS_MEDIA_MPV_PRELOAD_H_

#include <cstdint>
#include <memory>
#include <optional>

struct mpv_handle;
struct mpv_event;
struct mpv_node;

namespace vyn {

class MpvTeardown;

class MpvPreload {
 public:
  // REQUIRES: `engine` is initialised and has loaded nothing yet; it outlives this object and
  // is destroyed by `teardown`, which lets the engine go on from its hooks (a call that waits
  // for the engine's core, 40 ms and more while many engines start at once).
  MpvPreload(mpv_handle* engine, std::shared_ptr<MpvTeardown> teardown);

  // A new start, whose sources come with a start position of their own or not; what was asked
  // for the next source of the start before is forgotten.
  void newStart(bool startGiven) {
    startGiven_ = startGiven;
    nextStart_.reset();
  }
  // The next source loaded starts at `seconds` exactly: a rendition that takes over where the
  // one before stopped.
  void startNextAt(double seconds) { nextStart_ = seconds; }
  // The engine's observed "track-list", as it changes. The engine delivers every change it
  // made before a hook ahead of that hook, so at the hook this is the source's own list.
  void takeTracks(const mpv_node& trackList);
  // The hook: settles the source and has the engine go on. Every hook is let go, also one of a
  // source that was stopped or replaced since, or that engine would wait for ever. Returns false
  // for any other event.
  bool handle(const mpv_event& event);
  // The turn of the source at the engine's last hook: the one it plays, once it has started.
  int32_t degrees() const { return degrees_; }

 private:
  mpv_handle* const engine_;
  const std::shared_ptr<MpvTeardown> teardown_;
  bool startGiven_ = false;
  std::optional<double> nextStart_;
  int32_t upcoming_ = 0;
  int32_t degrees_ = 0;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_MPV_PRELOAD_H_
