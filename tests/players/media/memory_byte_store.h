// A cache in memory with the disk cache's interface (players/media/cache/byte_store.h), for the
// media proxy's tests: it records what it is given, byte by byte, forgets a resource whose
// validator or length changes, and can be told to refuse writes, as a full or read-only cache does.
// Thread-safe.
#ifndef VYN_TESTS_PLAYERS_MEDIA_MEMORY_BYTE_STORE_H_
#define VYN_TESTS_PLAYERS_MEDIA_MEMORY_BYTE_STORE_H_

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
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
    const auto run = runAt(entry, offset);
    if (!run) return {};
    const uint64_t end = std::min<uint64_t>(*run, offset + max);
    return {entry.bytes.begin() + static_cast<ptrdiff_t>(offset),
            entry.bytes.begin() + static_cast<ptrdiff_t>(end)};
  }
  bool write(const std::string& key, uint64_t offset, std::span<const uint8_t> bytes) override {
    if (!writable) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = entries_[key];
    uint64_t begin = offset;
    uint64_t end = offset + bytes.size();
    if (entry.bytes.size() < end) entry.bytes.resize(static_cast<size_t>(end));
    std::copy(bytes.begin(), bytes.end(), entry.bytes.begin() + static_cast<ptrdiff_t>(offset));
    // Joined with the runs it touches.
    auto it = entry.runs.upper_bound(begin);
    if (it != entry.runs.begin() && std::prev(it)->second >= begin) --it;
    while (it != entry.runs.end() && it->first <= end) {
      begin = std::min(begin, it->first);
      end = std::max(end, it->second);
      it = entry.runs.erase(it);
    }
    entry.runs.emplace(begin, end);
    return true;
  }
  std::vector<ByteRange> ranges(const std::string& key) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ByteRange> out;
    const auto found = entries_.find(key);
    if (found == entries_.end()) return out;
    for (const auto& [begin, end] : found->second.runs) out.push_back({begin, end});
    return out;
  }

  // How many bytes of `key` it holds.
  size_t held(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(key);
    size_t total = 0;
    if (found == entries_.end()) return total;
    for (const auto& [begin, end] : found->second.runs) total += static_cast<size_t>(end - begin);
    return total;
  }

  std::atomic<bool> writable{true};

 private:
  struct Entry {
    std::optional<CachedResource> resource;
    std::vector<uint8_t> bytes;
    std::map<uint64_t, uint64_t> runs;  // the bytes held: [begin, end) by begin, apart
  };
  // The end of the run that holds byte `offset`, if one does.
  static std::optional<uint64_t> runAt(const Entry& entry, uint64_t offset) {
    auto it = entry.runs.upper_bound(offset);
    if (it == entry.runs.begin()) return std::nullopt;
    --it;
    if (offset >= it->second) return std::nullopt;
    return it->second;
  }
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

}  // namespace vyn::testing

#endif  // VYN_TESTS_PLAYERS_MEDIA_MEMORY_BYTE_STORE_H_
