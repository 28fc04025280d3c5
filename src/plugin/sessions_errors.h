// The error replies of the plugin's sessions channel: a code that stays as it is and an English
// message for logs. Constant data; any thread may read it.
#ifndef VYN_PLUGIN_SESSIONS_ERRORS_H_
#define VYN_PLUGIN_SESSIONS_ERRORS_H_

#include <string_view>

namespace vyn {

// An error reply of the channel: its code, which stays as it is, and its message.
struct SessionsError {
  std::string_view code;
  std::string_view message;
};
inline constexpr SessionsError kBadControllerId{
    "bad_controller_id", "controllerId required: the session's controller id, a number"};
inline constexpr SessionsError kBadUrl{"bad_url",
                                       "url required: the source, a text that is not blank"};
inline constexpr SessionsError kBadConfiguration{
    "bad_configuration",
    "configure sets playerPoolSize, preloadConcurrency or cacheMaxBytes (numbers), or "
    "preloadNewestFirst (a boolean)"};
inline constexpr SessionsError kBadPreload{
    "bad_preload", "preload says how much: bytes or durationMs, a number above 0"};
inline constexpr SessionsError kBadCancelPreload{
    "bad_cancel_preload", "cancelPreload names what it cancels: a url, or a cacheKey"};
// Every error the channel replies with for bad arguments, in the order docs/protocol.md lists
// them.
inline constexpr SessionsError kSessionsErrors[] = {kBadControllerId, kBadUrl, kBadConfiguration,
                                                    kBadPreload, kBadCancelPreload};

// How a preload failed, as the code of its error reply; its message is the player's, and its
// details carry the server's status where there is one ({"httpStatus": n}).
namespace preload_failure {
inline constexpr std::string_view kNotFound = "not_found";   // the server has no such source
inline constexpr std::string_view kRefused = "refused";      // another error status
inline constexpr std::string_view kNetwork = "network";      // unreachable, broken off, timed out
inline constexpr std::string_view kCancelled = "cancelled";  // "cancelPreload" stopped it
inline constexpr std::string_view kUnsupported = "unsupported";  // the player has no preloader
}  // namespace preload_failure
// Every preload failure's code, in the order docs/protocol.md lists them.
inline constexpr std::string_view kPreloadFailures[] = {
    preload_failure::kNotFound, preload_failure::kRefused, preload_failure::kNetwork,
    preload_failure::kCancelled, preload_failure::kUnsupported};

}  // namespace vyn

#endif  // VYN_PLUGIN_SESSIONS_ERRORS_H_
