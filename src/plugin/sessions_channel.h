// The plugin's sessions channel, "vyn_tencent_player/sessions": commands on the session of a
// controller id apart from any view, so that a session can be made and its source prepared
// before its view exists ("prepare"), and one never shown, or whose views are gone, let go
// ("dispose"). Its sessions are the views' own: the same store and player maker
// (player_view_context.h), so a view created later with that controller id binds to it.
//
// Unlike a view's channel, this one is new and says what is wrong: a bad argument gets an error
// reply with a code and an English message. Used on the host's platform thread only.
#ifndef VYN_PLUGIN_SESSIONS_CHANNEL_H_
#define VYN_PLUGIN_SESSIONS_CHANNEL_H_

#include <memory>
#include <span>
#include <string_view>

#include "platform/binary_messenger.h"
#include "platform/method_call.h"
#include "platform/value.h"
#include "plugin/player_view_context.h"
#include "plugin/sessions_errors.h"

namespace vyn {

inline constexpr char kSessionsChannelName[] = "vyn_tencent_player/sessions";

// The channel's commands' names, as its table holds them.
namespace sessions_command_name {
inline constexpr std::string_view kPrepare = "prepare";
inline constexpr std::string_view kDispose = "dispose";
inline constexpr std::string_view kConfigure = "configure";
inline constexpr std::string_view kPreload = "preload";
inline constexpr std::string_view kCancelPreload = "cancelPreload";
}  // namespace sessions_command_name

// The keys of "configure": what it sets for every session of the plugin.
inline constexpr std::string_view kPlayerPoolSizeKey = "playerPoolSize";
inline constexpr std::string_view kPreloadConcurrencyKey = "preloadConcurrency";
inline constexpr std::string_view kPreloadNewestFirstKey = "preloadNewestFirst";
inline constexpr std::string_view kCacheMaxBytesKey = "cacheMaxBytes";
// The keys of "preload" beside the load's "url", "headers" and "cacheKey".
inline constexpr std::string_view kPreloadBytesKey = "bytes";
inline constexpr std::string_view kPreloadDurationMsKey = "durationMs";
// What the cache keeps unless "configure" says otherwise.
inline constexpr int64_t kDefaultCacheMaxBytes = int64_t{256} * 1024 * 1024;

// A command of the channel, matched by exact name, with the argument keys it reads; docs/
// protocol.md lists the same (a test holds the two together).
struct SessionsCommand {
  std::string_view method;
  std::span<const std::string_view> argumentKeys;
  // Does the command's work on the context's store and answers it on `reply`, once: at once
  // (success with no value, or its error, changing nothing), or when its work is done (a
  // preload). `args` is the call's argument map, or nullptr when it carried none or something
  // other than a map with text keys.
  void (*run)(const PlayerViewContext& context, const ValueMap* args, const MethodReply& reply);
};

// Every command, first match wins. Any other name is not implemented.
std::span<const SessionsCommand> sessionsCommandTable();

class VynTencentPlayerSessionsChannel {
 public:
  // Serves the channel on `messenger` from now on. The messenger keeps the handler, and with it
  // the channel and its context, for as long as it lives; nothing else needs to hold them.
  static void registerOn(const std::shared_ptr<BinaryMessenger>& messenger,
                         PlayerViewContext context);

  explicit VynTencentPlayerSessionsChannel(PlayerViewContext context);

  // Runs the command the call names and answers it: success (with no value, or a preload's
  // bytes cached, once it is done), the command's error, or the not-implemented marker for a name
  // that is no command. The command's events, if the session is bound, go out before the answer.
  void handle(const MethodCall& call, const MethodReply& reply) const;

 private:
  const PlayerViewContext context_;
};

}  // namespace vyn

#endif  // VYN_PLUGIN_SESSIONS_CHANNEL_H_
