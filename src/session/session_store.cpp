/*
 * Keeps sessions in one hash map and hands them out as shared pointers, so a caller's copy stays
 * valid after its entry is erased.
 */
#include "session/session_store.h"

#include <utility>

namespace vyn {

std::shared_ptr<TencentPlayerSession> TencentPlayerSessionStore::find(int64_t controllerId) const {
  const auto found = sessions_.find(controllerId);
  return found == sessions_.end() ? nullptr : found->second;
}

std::shared_ptr<TencentPlayerSession> TencentPlayerSessionStore::findOrAdd(
    int64_t controllerId, const SessionMaker& make) {
  auto found = sessions_.find(controllerId);
  // `make` runs only on a miss and before the entry exists, so if it throws, the map is unchanged.
  if (found == sessions_.end()) found = sessions_.emplace(controllerId, make()).first;
  return found->second;
}

std::shared_ptr<TencentPlayerSession> TencentPlayerSessionStore::remove(int64_t controllerId) {
  const auto found = sessions_.find(controllerId);
  if (found == sessions_.end()) return nullptr;
  std::shared_ptr<TencentPlayerSession> removed = std::move(found->second);
  sessions_.erase(found);
  return removed;
}

void disposeSession(TencentPlayerSessionStore& store, int64_t controllerId) {
  if (std::shared_ptr<TencentPlayerSession> removed = store.remove(controllerId)) {
    // The entry is already gone here, so a second dispose of the same id finds nothing.
    removed->release();
  }
}

}  // namespace vyn
