// The key under which the disk cache keeps a source's bytes. Signed urls change their query (a
// token, an expiry) from one request to the next while naming the same bytes, so a url's key is
// the url without its query; a UI that knows better names the bytes itself with a cache key.
// Pure, for any thread.
//
// Of a url: the query ("?" on) and the fragment ("#" on, never sent to the server) go; the scheme
// and the host, which RFC 3986 reads in any case, are put in lower case; the port a scheme has by
// default (80 for http, 443 for https) goes, and an empty path is "/". The rest (user, path) is
// kept as given: a path is read in its case by servers. A url without a scheme and "//" (a file
// path, say) loses only its query and fragment. A cache key given (not empty) is the key, as
// "key:" and the cache key, so that it never meets a url's key.
#ifndef VYN_PLAYERS_MEDIA_CACHE_CACHE_KEY_H_
#define VYN_PLAYERS_MEDIA_CACHE_CACHE_KEY_H_

#include <optional>
#include <string>

namespace vyn {

std::string cacheKeyFor(const std::string& url, const std::optional<std::string>& cacheKey);

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_CACHE_CACHE_KEY_H_
