// The urls the media proxy (players/media/media_proxy.h) fetches from, read as RFC 3986 reads
// them (by uriparser): an http or https url split into what its client connects to and what its
// request line names, and a reference (a playlist's URI, a redirect's Location) resolved against
// the url it came from. Pure, for any thread.
#ifndef VYN_PLAYERS_MEDIA_ORIGIN_URL_H_
#define VYN_PLAYERS_MEDIA_ORIGIN_URL_H_

#include <optional>
#include <string>

namespace vyn {

struct OriginUrl {
  std::string scheme;  // "http" or "https", in lower case
  std::string host;    // as written, without the brackets of an IPv6 address
  int port = 0;        // as written, else the scheme's
  // "scheme://host[:port]", what the client connects to.
  std::string origin;
  // The path and query, as written ("/a/b.mp4?t=1"; "/" for none): what the request names.
  std::string target;
  // The path's last segment as written ("b.mp4"), empty when the path ends with "/".
  std::string name;
};

// `url` when it is an absolute http or https url with a host (any case of its scheme); its
// fragment is no part of it.
std::optional<OriginUrl> parseOriginUrl(const std::string& url);

// `reference` resolved against the absolute url `base` (RFC 3986, section 5.2): the url it names,
// its dot segments removed; nothing when either is no url.
std::optional<std::string> resolveReference(const std::string& base, const std::string& reference);

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_ORIGIN_URL_H_
