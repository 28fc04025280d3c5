// The process-wide store of playback sessions, keyed by controller id, so that a session outlives
// the views that show it.
//
// `shared()` may be first called from any thread; everything else, the map included, is used on
// the host's platform thread only and is not synchronised.
#ifndef VYN_SESSION_SESSION_STORE_H_
#define VYN_SESSION_SESSION_STORE_H_

#include <cstdint>
#include <map>
#include <memory>

#include "session/session.h"

namespace vyn {

class TencentPlayerSessionStore {
 public:
  // The single store, made empty on first use and kept for the life of the process.
  static TencentPlayerSessionStore& shared();

  TencentPlayerSessionStore(const TencentPlayerSessionStore&) = delete;
  TencentPlayerSessionStore& operator=(const TencentPlayerSessionStore&) = delete;

  // Shares ownership of every session it holds. Views look a controller id up and insert a new
  // session under it; "dispose" removes one. Nothing else touches it.
  std::map<int64_t, std::shared_ptr<TencentPlayerSession>> sessions;

 private:
  TencentPlayerSessionStore() = default;
};

}  // namespace vyn

#endif  // VYN_SESSION_SESSION_STORE_H_
