// The engine player's source check: which sources it hands to the engine (plain paths, file://,
// http:// and https://), as what, and whether a source is read over the network. Private to the
// engine player (players/media/mpv_player.h); pure, for any thread.
#ifndef VYN_PLAYERS_MEDIA_MPV_SOURCE_H_
#define VYN_PLAYERS_MEDIA_MPV_SOURCE_H_

#include <string>

namespace vyn {

// What the engine is given for a url, or why the url is refused.
struct MpvSource {
  std::string target;    // for the engine; empty when refused
  std::string error;     // names the scheme
  bool network = false;  // read over the network (http:// or https://)
};

MpvSource checkMpvSource(const std::string& url);

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_MPV_SOURCE_H_
