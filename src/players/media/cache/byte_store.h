// A store of the bytes of resources (a url's bytes, under a key: players/media/cache/cache_key.h)
// that the engine's loopback proxy consults before the network and fills as it fetches. It holds
// partial ranges: what it serves of a resource is only what it recorded complete. Thread-safe:
// the proxy's threads call it concurrently. A store that cannot write any more (a full disk, say)
// goes on serving what it holds and answers `write` with false; it never throws.
#ifndef VYN_PLAYERS_MEDIA_CACHE_BYTE_STORE_H_
#define VYN_PLAYERS_MEDIA_CACHE_BYTE_STORE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vyn {

// What is known of one resource, as its origin answered.
struct CachedResource {
  std::optional<uint64_t> length;  // the whole resource's, when the origin said
  std::string contentType;
  // What tells this version of the bytes from another (the origin's ETag or Last-Modified);
  // empty when it gave none.
  std::string validator;

  friend bool operator==(const CachedResource&, const CachedResource&) = default;
};

// Bytes [begin, end) of a resource.
struct ByteRange {
  uint64_t begin = 0;
  uint64_t end = 0;

  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

class ByteStore {
 public:
  ByteStore() = default;
  ByteStore(const ByteStore&) = delete;
  ByteStore& operator=(const ByteStore&) = delete;
  virtual ~ByteStore() = default;

  // What is known of `key`; none when the store has never heard of it.
  virtual std::optional<CachedResource> resource(const std::string& key) = 0;
  // Records what the origin said of `key`. When it names other bytes than those held (another
  // validator, or another length where both are known), the bytes held of `key` go.
  virtual void setResource(const std::string& key, const CachedResource& resource) = 0;

  // The bytes of `key` recorded complete from `offset` on, at most `max` of them; empty when the
  // byte at `offset` is not held.
  virtual std::vector<uint8_t> read(const std::string& key, uint64_t offset, size_t max) = 0;
  // Hands over bytes of `key` fetched from the origin, from `offset` on; they are served once
  // recorded (at the latest when they are next read). False when the store can no longer record
  // anything (full or read-only: it is degraded, and the caller goes on without it); bytes past
  // the resource's known length are ignored.
  virtual bool write(const std::string& key, uint64_t offset, std::span<const uint8_t> bytes) = 0;

  // The ranges of `key` held, in order, apart from each other: what a preloader need not fetch.
  virtual std::vector<ByteRange> ranges(const std::string& key) = 0;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_CACHE_BYTE_STORE_H_
