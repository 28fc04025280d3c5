/*
 * Looks up sessions by controller id, drawing a pooled player just for a new one.
 */
#include "plugin/player_view_context.h"

namespace vyn {

std::optional<int64_t> readControllerId(const ValueMap* args) {
  return readIn(args, kControllerIdKey, readInt64);
}

std::shared_ptr<TencentPlayerSession> findOrAddSession(const PlayerViewContext& context,
                                                       int64_t controllerId) {
  return context.store->findOrAdd(controllerId, [&context] {
    // The session keeps the pool to give its player back when released.
    return std::make_shared<TencentPlayerSession>(context.players->take(), context.players);
  });
}

}  // namespace vyn
