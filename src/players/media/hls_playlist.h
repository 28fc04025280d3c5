// The playlists the media proxy (players/media/media_proxy.h) rewrites so that the engine fetches
// what they name through it too: HLS playlists (master and media) and the M3U playlists they grew
// from. Every URI in one is rewritten: the lines that name a media segment or a variant playlist,
// and the URI="..." attributes of its tags (EXT-X-KEY, EXT-X-MAP, EXT-X-MEDIA,
// EXT-X-I-FRAME-STREAM-INF, ...). The same reading tells what a playlist names, for the preloader
// (players/media/media_preloader.h): a master playlist's variants and renditions, a media
// playlist's segments with their durations. Pure, for any thread.
#ifndef VYN_PLAYERS_MEDIA_HLS_PLAYLIST_H_
#define VYN_PLAYERS_MEDIA_HLS_PLAYLIST_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vyn {

// Whether a response is such a playlist by what its origin says: its content type (an "mpegurl"
// type, any case, parameters aside), or the path of its url (ending ".m3u8" or ".m3u") with a
// type that says nothing more ("text/plain", "application/octet-stream", none).
bool isPlaylistType(const std::string& contentType, const std::string& path);

// Whether `text` is a playlist at all: it begins with #EXTM3U (after a byte order mark and
// white space).
bool isPlaylistText(std::string_view text);

// Gives the url that replaces a URI as written in the playlist, or empty to keep it as it is.
using UriRewriter = std::function<std::string(const std::string& uri)>;

// `text` with each URI replaced as `rewrite` says; the rest (tags, comments, line ends) byte for
// byte as it was.
std::string rewritePlaylist(std::string_view text, const UriRewriter& rewrite);

// What a playlist names, each URI as written.
struct HlsVariant {  // an EXT-X-STREAM-INF and the URI after it
  std::string uri;
  int64_t bandwidth = 0;  // its BANDWIDTH; 0 when it gives none
};
struct HlsSegment {
  std::string uri;
  double seconds = 0;  // its EXTINF duration
  // What the tags since the segment before name (a key, an init section), which it needs.
  std::vector<std::string> needs;
};
struct HlsContents {
  std::vector<HlsVariant> variants;
  // The URIs of the master playlist's other tags: EXT-X-MEDIA renditions, I-frame playlists.
  std::vector<std::string> renditions;
  std::vector<HlsSegment> segments;
  bool ended = false;  // EXT-X-ENDLIST: no segment is added later

  // Whether the playlist stays as it is: a master playlist, or a media playlist that ended. A
  // live one moves on, and is fetched again each time.
  bool fixed() const { return !variants.empty() || ended; }
};
HlsContents readPlaylist(std::string_view text);

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_HLS_PLAYLIST_H_
