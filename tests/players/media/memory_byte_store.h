// A cache in memory with the disk cache's interface (players/media/cache/byte_store.h), for the
// media proxy's tests: it records what it is given, byte by byte, forgets a resource whose
// validator or length changes, and can be told to refuse writes, as a full or read-only cache does.
// Thread-safe.
#ifndef VYN_TESTS_PLAYERS_MEDIA_MEMORY_BYTE_STORE_H_
#define VYN_TESTS_PLAYERS_MEDIA_MEMORY_BYTE_STORE_H_

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "players/media/cache/byte_store.h"

namespace vyn::testing {

class MemoryByteStore final : public ByteStore {
 public:
  std::optional<CachedResource> resource(const std::string& key) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(key);
    if (found == entries_.end() || !found->second.resource) return std::nullopt;
    return found->second.resource;
  }
  void setResource(const std::string& key, const CachedResource& r) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = entries_[key];
    if (entry.resource && *entry.resource != r) entry = Entry{};
    entry.resource = r;
  }
  std::vector<uint8_t> read(const std::string& key, uint64_t offset, size_t max) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) return {};
    const Entry& entry = found->second;
    std::vector<uint8_t> out;
    for (uint64_t at = offset; at < entry.have.size() && entry.have[at] && out.size() < max; ++at) {
      out.push_back(entry.bytes[at]);
    }
    return out;
  }
  bool write(const std::string& key, uint64_t offset, std::span<const uint8_t> bytes) override {
    if (!writable) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = entries_[key];
    const size_t end = static_cast<size_t>(offset) + bytes.size();
    if (entry.bytes.size() < end) {
      entry.bytes.resize(end);
      entry.have.resize(end);
    }
    std::copy(bytes.begin(), bytes.end(), entry.bytes.begin() + static_cast<ptrdiff_t>(offset));
    std::fill(entry.have.begin() + static_cast<ptrdiff_t>(offset),
              entry.have.begin() + static_cast<ptrdiff_t>(end), true);
    return true;
  }
  std::vector<ByteRange> ranges(const std::string& key) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ByteRange> out;
    const auto found = entries_.find(key);
    if (found == entries_.end()) return out;
    const std::vector<bool>& have = found->second.have;
    for (uint64_t at = 0; at < have.size(); ++at) {
      if (!have[at]) continue;
      if (!out.empty() && out.back().end == at) {
        ++out.back().end;
      } else {
        out.push_back({at, at + 1});
      }
    }
    return out;
  }

  // How many bytes of `key` it holds.
  size_t held(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(key);
    return found == entries_.end()
               ? 0
               : static_cast<size_t>(
                     std::count(found->second.have.begin(), found->second.have.end(), true));
  }

  std::atomic<bool> writable{true};

 private:
  struct Entry {
    std::optional<CachedResource> resource;
    std::vector<uint8_t> bytes;
    std::vector<bool> have;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

}  // namespace vyn::testing

#endif  // VYN_TESTS_PLAYERS_MEDIA_MEMORY_BYTE_STORE_H_
