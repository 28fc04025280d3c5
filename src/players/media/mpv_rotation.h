// The turn of a clip recorded turned, as phones record portrait video: its frames are stored
// one way and carry the rotation to show them in. The engine's software renderer cannot turn a
// picture (a quarter turn fails an assertion inside it and aborts the process; a half turn is
// drawn as stored), so the engine is told to drop the rotation its frames carry and a video
// filter turns them instead. The filter is chosen from the engine's track list at its
// "on_preloaded" hook (players/media/mpv_preload.h), where the engine waits after opening a
// source and before it starts the decoders: so even the first frame comes out turned.
//
// Private to the engine player (players/media/mpv_player.h); pure.
#ifndef VYN_PLAYERS_MEDIA_MPV_ROTATION_H_
#define VYN_PLAYERS_MEDIA_MPV_ROTATION_H_

#include <cstdint>
#include <string>
#include <utility>

struct mpv_node;

namespace vyn {

// The clockwise turn, in degrees (0, 90, 180 or 270), that the video track the engine is about
// to play asks for, from the engine's track list: the first video track marked default, else
// the first video track. 0 without a video track, and for a turn that is not a quarter turn.
int32_t trackRotation(const mpv_node& trackList);

// The engine's video filter chain that turns a picture `degrees` clockwise; empty for none.
std::string rotationFilter(int32_t degrees);

// For before the engine is initialised: its frames carry no rotation, the filter turns them.
inline constexpr std::pair<const char*, const char*> kRotationSetting{"video-rotate", "no"};

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_MPV_ROTATION_H_
