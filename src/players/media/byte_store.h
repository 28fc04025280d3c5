// Where the media proxy (players/media/media_proxy.h) looks for a source's bytes before it asks
// the origin, and where it records what the origin sent: a store of resources (a url's bytes)
// under keys. The disk cache implements it; the proxy only calls it. Thread-safe: the proxy calls
// it from its serving and fetching threads at once, for one key and for many.
//
// What the proxy does with it. A read is served from `read` as far as the store has the bytes,
// from the origin for the rest; every byte the origin sends for a resource (including those the
// proxy passes over to reach an offset on a server that ignores ranges) goes to `write` at its
// offset. `setResource` is called when the origin first tells what a resource is (its length, type
// and validator); a call with another validator or length than the store has means the origin's
// resource changed, and the store must forget the bytes it holds for that key. A `write` that
// returns false leaves the proxy serving from the origin alone (the store is degraded), never
// failing a read.
#ifndef VYN_PLAYERS_MEDIA_BYTE_STORE_H_
#define VYN_PLAYERS_MEDIA_BYTE_STORE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vyn {

// What is cached of one resource (a url's bytes), under a key.
struct CachedResource {
  std::optional<uint64_t> length;  // unknown for a body the origin sent without one
  std::string contentType;
  // The origin's ETag, else its Last-Modified, else empty.
  std::string validator;

  friend bool operator==(const CachedResource&, const CachedResource&) = default;
};

class ByteStore {  // thread-safe
 public:
  ByteStore() = default;
  ByteStore(const ByteStore&) = delete;
  ByteStore& operator=(const ByteStore&) = delete;
  virtual ~ByteStore() = default;

  virtual std::optional<CachedResource> resource(const std::string& key) = 0;
  virtual void setResource(const std::string& key, const CachedResource& r) = 0;
  // The bytes of `key` recorded complete from `offset`, at most `max` of them: empty when none.
  virtual std::vector<uint8_t> read(const std::string& key, uint64_t offset, size_t max) = 0;
  // Records bytes fetched from the origin; false when the store cannot (full, read-only: degraded).
  virtual bool write(const std::string& key, uint64_t offset, std::span<const uint8_t> bytes) = 0;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_BYTE_STORE_H_
