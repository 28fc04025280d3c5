// The turn of a clip recorded turned, as phones record portrait video: its frames are stored
// one way and carry the rotation to show them in. The engine's software renderer cannot turn a
// picture (a quarter turn fails an assertion inside it and aborts the process; a half turn is
// drawn as stored), so the engine is told to drop the rotation its frames carry and a video
// filter turns them instead. The filter is chosen from the engine's track list at its
// "on_preloaded" hook, where the engine waits after opening a source and before it starts the
// decoders: so even the first frame comes out turned.
//
// Private to the engine player (players/media/mpv_player.h); for the platform thread.
#ifndef VYN_PLAYERS_MEDIA_MPV_ROTATION_H_
#define VYN_PLAYERS_MEDIA_MPV_ROTATION_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

struct mpv_handle;
struct mpv_event;
struct mpv_node;

namespace vyn {

// The clockwise turn, in degrees (0, 90, 180 or 270), that the video track the engine is about
// to play asks for, from the engine's track list: the first video track marked default, else
// the first video track. 0 without a video track, and for a turn that is not a quarter turn.
int32_t trackRotation(const mpv_node& trackList);

// The engine's video filter chain that turns a picture `degrees` clockwise; empty for none.
std::string rotationFilter(int32_t degrees);

class MpvTeardown;

class MpvRotation {
 public:
  // For before the engine is initialised: its frames carry no rotation.
  static constexpr std::pair<const char*, const char*> kSetting{"video-rotate", "no"};

  // REQUIRES: `engine` is initialised and has loaded nothing yet; it outlives this object and
  // is destroyed by `teardown`, which lets the engine go on from its hooks (a call that waits
  // for the engine's core, 40 ms and more while many engines start at once).
  MpvRotation(mpv_handle* engine, std::shared_ptr<MpvTeardown> teardown);

  // The engine's observed "track-list", as it changes. The engine delivers every change it
  // made before a hook ahead of that hook, so at the hook this is the source's own list.
  void takeTracks(const mpv_node& trackList);
  // The hook: sets the source's filter and has the engine go on. Every hook is let go, also
  // one of a source that was stopped or replaced since, or that engine would wait for ever.
  // Returns false for any other event.
  bool handle(const mpv_event& event);
  // The turn of the source at the engine's last hook: the one it plays, once it has started.
  int32_t degrees() const { return degrees_; }

 private:
  mpv_handle* const engine_;
  const std::shared_ptr<MpvTeardown> teardown_;
  int32_t upcoming_ = 0;
  int32_t degrees_ = 0;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_MPV_ROTATION_H_
