// The store of playback sessions, keyed by controller id, so that a session outlives the views
// that show it.
//
// The plugin's registration owns the process-wide store and hands it to its view factory and
// views; a test or an embedder may make stores of their own. Used on the host's platform thread
// only; not synchronised.
#ifndef VYN_SESSION_SESSION_STORE_H_
#define VYN_SESSION_SESSION_STORE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "session/session.h"

namespace vyn {

class TencentPlayerSessionStore {
 public:
  using SessionMaker = std::function<std::shared_ptr<TencentPlayerSession>()>;

  TencentPlayerSessionStore() = default;
  TencentPlayerSessionStore(const TencentPlayerSessionStore&) = delete;
  TencentPlayerSessionStore& operator=(const TencentPlayerSessionStore&) = delete;

  // The session under `controllerId`, or nullptr.
  std::shared_ptr<TencentPlayerSession> find(int64_t controllerId) const;
  // The session under `controllerId`; when there is none, the one `make` gives, held from now on.
  std::shared_ptr<TencentPlayerSession> findOrAdd(int64_t controllerId, const SessionMaker& make);
  // Takes the session under `controllerId` out of the store and returns it; nullptr when there
  // was none.
  std::shared_ptr<TencentPlayerSession> remove(int64_t controllerId);

  size_t size() const { return sessions_.size(); }

 private:
  // Shares ownership of every session it holds. Hashed, so that a lookup takes the same time
  // however many sessions there are; the store is never iterated, so their order does not matter.
  std::unordered_map<int64_t, std::shared_ptr<TencentPlayerSession>> sessions_;
};

// What "dispose" does, on a view's channel or the plugin's sessions channel: takes the session
// under `controllerId` out of `store` and releases it. Nothing when the store holds none.
void disposeSession(TencentPlayerSessionStore& store, int64_t controllerId);

}  // namespace vyn

#endif  // VYN_SESSION_SESSION_STORE_H_
