// The engine player's source check: which sources it hands to the engine, and as what. Private to
// the engine player (players/media/mpv_player.h) and its preloader (players/media/
// media_preloader.h), which reads sources as the player does; pure, for any thread.
//
// The scheme is read as RFC 3986 reads it: a letter, then letters, digits, "+", "-" or ".", up to
// the first colon, in any case. A source without one is a path (relative, or absolute from "/").
// http and https play, in any case, and must name a host. file is a local path: "file:///p",
// "file://localhost/p" and "file:/p" are the path "/p" (percent-decoded, as RFC 8089 has it); a
// file url with any other host names a file on another machine and is refused. Every other
// scheme (data, ftp, rtmp, the engine's own protocols) is refused before the engine sees it.
#ifndef VYN_PLAYERS_MEDIA_MPV_SOURCE_H_
#define VYN_PLAYERS_MEDIA_MPV_SOURCE_H_

#include <string>

namespace vyn {

// What the engine is given for a url, or why the url is refused.
struct MpvSource {
  std::string target;  // for the engine; empty when refused
  std::string error;   // why it is refused, naming the scheme as given
};

MpvSource checkMpvSource(const std::string& url);

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_MPV_SOURCE_H_
