// The pieces of a session's `load` that read the load arguments: the url trim and the request
// headers that may reach the vendor's HTTP requests.
//
// Pure functions on values; callable from any thread, though `load` itself runs on the host's
// platform thread.
#ifndef VYN_SESSION_SOURCE_LOADING_H_
#define VYN_SESSION_SOURCE_LOADING_H_

#include <optional>
#include <string_view>

#include "platform/tx_vod_play_config.h"
#include "platform/value.h"

namespace vyn {

// True for the code points a url is trimmed of: the Unicode space separators (Zs), tab, U+000A to
// U+000D, U+0085, U+2028 and U+2029.
bool isUrlTrimmable(char32_t codePoint);

// `text` without leading and trailing trimmable code points. The text is decoded as UTF-8 to
// find them; a byte that does not begin a well-formed sequence (overlong forms and surrogates
// included) counts as ordinary text, so it is never trimmed and stops the trim.
std::string_view trimUrl(std::string_view text);

// True iff `name` is an HTTP token: one or more of the characters RFC 9110 calls tchar.
bool isHttpToken(std::string_view name);

// The headers from a "headers" argument, or nothing when they count as absent: not a map, a key
// or value that is not text, a name that is not an HTTP token, or a value carrying CR, LF or NUL.
// Such names and values would let the sender add lines to the vendor's requests, so the whole map
// is refused, as one with a non-text entry is.
std::optional<TXVodPlayConfig::Headers> readHeaders(const Value& headers);

}  // namespace vyn

#endif  // VYN_SESSION_SOURCE_LOADING_H_
