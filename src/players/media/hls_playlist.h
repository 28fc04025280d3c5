// The playlists the media proxy (players/media/media_proxy.h) rewrites so that the engine fetches
// what they name through it too: HLS playlists (master and media) and the M3U playlists they grew
// from. Every URI in one is rewritten: the lines that name a media segment or a variant playlist,
// and the URI="..." attributes of its tags (EXT-X-KEY, EXT-X-MAP, EXT-X-MEDIA,
// EXT-X-I-FRAME-STREAM-INF, ...). Pure, for any thread.
#ifndef VYN_PLAYERS_MEDIA_HLS_PLAYLIST_H_
#define VYN_PLAYERS_MEDIA_HLS_PLAYLIST_H_

#include <functional>
#include <string>
#include <string_view>

namespace vyn {

// Whether a response is such a playlist by what its origin says: its content type (an "mpegurl"
// type, any case, parameters aside), or the path of its url (ending ".m3u8" or ".m3u") with a
// type that says nothing more ("text/plain", "application/octet-stream", none).
bool isPlaylistType(const std::string& contentType, const std::string& path);

// Whether `text` is a playlist at all: it begins with #EXTM3U (after a byte order mark and
// white space).
bool isPlaylistText(std::string_view text);

// Whether a playlist is whole, the same whenever it is fetched again: a media playlist that ends
// (EXT-X-ENDLIST), or a master playlist (EXT-X-STREAM-INF), whose variants are what changes.
bool isWholePlaylist(std::string_view text);

// Gives the url that replaces a URI as written in the playlist, or empty to keep it as it is.
using UriRewriter = std::function<std::string(const std::string& uri)>;

// `text` with each URI replaced as `rewrite` says; the rest (tags, comments, line ends) byte for
// byte as it was.
std::string rewritePlaylist(std::string_view text, const UriRewriter& rewrite);

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_HLS_PLAYLIST_H_
