#include "session/session_store.h"

namespace vyn {

TencentPlayerSessionStore& TencentPlayerSessionStore::shared() {
  // A function-local static is initialised exactly once, even under concurrent first use.
  static TencentPlayerSessionStore store;
  return store;
}

}  // namespace vyn
