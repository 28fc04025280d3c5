// What a session's `load` reads of the "load" command's arguments, and the configuration it gives
// the player: the url trim, the request headers that may reach the vendor's HTTP requests, and
// the fixed settings.
//
// Pure functions on values; callable from any thread, though `load` itself runs on the host's
// platform thread.
#ifndef VYN_SESSION_SOURCE_LOADING_H_
#define VYN_SESSION_SOURCE_LOADING_H_

#include <cstdint>
#include <optional>
#include <string>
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

// The error messages of a load: no usable url, and a start the player refused (this prefix, the
// player's result, ")"; "Tencent core failed to start").
inline constexpr char kUrlRequiredMessage[] = "url required";
inline constexpr char kStartFailedPrefix[] = "腾讯内核启动失败(";

// The keys of the "load" arguments that `readLoadRequest` reads, one by one and all together.
inline constexpr std::string_view kLoadUrlKey = "url";
inline constexpr std::string_view kLoadHeadersKey = "headers";
inline constexpr std::string_view kLoadAutoplayKey = "autoplay";
inline constexpr std::string_view kLoadStartPositionMsKey = "startPositionMs";
inline constexpr std::string_view kLoadPrepareBufferMsKey = "prepareBufferMs";
inline constexpr std::string_view kLoadBufferAheadMsKey = "bufferAheadMs";
inline constexpr std::string_view kLoadCacheKeyKey = "cacheKey";
inline constexpr std::string_view kLoadKeys[] = {kLoadUrlKey,
                                                 kLoadHeadersKey,
                                                 kLoadAutoplayKey,
                                                 kLoadStartPositionMsKey,
                                                 kLoadPrepareBufferMsKey,
                                                 kLoadBufferAheadMsKey,
                                                 kLoadCacheKeyKey};

// What a start loads ahead unless the load says otherwise, in milliseconds of media: a prepared
// start, beyond its first frame (about a second: enough to begin playing at once, little on a
// phone's data plan for an item that may never be played); a playing one, ahead of the position
// (a few seconds: enough to ride out a network's stalls, little for a feed scrolled every second
// or two). A playing start loads ahead at least the least here, or it would stall at every step.
inline constexpr int64_t kDefaultPrepareBufferMs = 1000;
inline constexpr int64_t kDefaultBufferAheadMs = 3000;
inline constexpr int64_t kLeastBufferAheadMs = 500;

// A load as the arguments ask for it.
struct LoadRequest {
  std::string url;                   // trimmed, never empty
  TXVodPlayConfig::Headers headers;  // empty when absent or refused as a whole
  bool autoplay = true;
  int64_t startPositionMs = 0;  // never negative; beyond the int64 range it saturates
  int64_t prepareBufferMs = kDefaultPrepareBufferMs;  // never negative
  int64_t bufferAheadMs = kDefaultBufferAheadMs;      // at least kLeastBufferAheadMs
  std::string cacheKey{};                             // empty: the url without its query
  friend bool operator==(const LoadRequest&, const LoadRequest&) = default;
};

// The request in the "load" arguments (nullptr: no map), or nothing when "url" is missing, not
// text or empty once trimmed. The other keys take their defaults when missing or of another kind.
std::optional<LoadRequest> readLoadRequest(const ValueMap* args);

// The configuration every load gives the player: the request's headers and how much it loads
// ahead, and the fixed settings.
TXVodPlayConfig makeLoadConfig(const LoadRequest& request);

}  // namespace vyn

#endif  // VYN_SESSION_SOURCE_LOADING_H_
