// Figures for the engine's disk cache, on the temporary folder's disk: writing a 5 MB clip in
// pieces of the proxy's chunk as it hands them over, one after the other (each block made durable
// before it is recorded), reading it back in pieces of the same size, and opening a cache of
// 1,000 entries (its index read and every file checked against it).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "players/media/cache/disk_store.h"
#include "players/media/cache/temp_folder.h"
#include "players/media/media_proxy.h"

namespace vyn {
namespace {

constexpr uint64_t kClipBytes = 5'000'000;
const size_t kPieceBytes = MediaProxy::Options().chunkBytes;

std::shared_ptr<DiskByteStore> openOrSkip(const std::string& folder, benchmark::State& state) {
  DiskStoreOptions options;
  options.folder = folder;
  DiskStoreOpening opening = DiskByteStore::open(options);
  if (!opening.store) state.SkipWithError(opening.diagnostic.c_str());
  return std::move(opening.store);
}

void writeClip(ByteStore& store, const std::string& key, const std::vector<uint8_t>& clip) {
  for (uint64_t at = 0; at < clip.size(); at += kPieceBytes) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kPieceBytes, clip.size() - at));
    store.write(key, at, std::span(clip).subspan(static_cast<size_t>(at), n));
  }
}

void BM_CacheWriteClip(benchmark::State& state) {
  const testing::TempFolder folder;
  const std::shared_ptr<DiskByteStore> store = openOrSkip(folder.path(), state);
  if (!store) return;
  const std::vector<uint8_t> clip(kClipBytes, 0x5a);
  int run = 0;
  for (auto _ : state) {
    const std::string key = "clip-" + std::to_string(run++);
    store->setResource(key, {kClipBytes, "video/mp4", "v1"});
    writeClip(*store, key, clip);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kClipBytes));
}
BENCHMARK(BM_CacheWriteClip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CacheReadClip(benchmark::State& state) {
  const testing::TempFolder folder;
  const std::shared_ptr<DiskByteStore> store = openOrSkip(folder.path(), state);
  if (!store) return;
  store->setResource("clip", {kClipBytes, "video/mp4", "v1"});
  writeClip(*store, "clip", std::vector<uint8_t>(kClipBytes, 0x5a));
  for (auto _ : state) {
    uint64_t served = 0;
    for (uint64_t at = 0; at < kClipBytes; at += kPieceBytes) {
      served += store->read("clip", at, kPieceBytes).size();
    }
    if (served != kClipBytes) {
      state.SkipWithError("the clip was not all served");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kClipBytes));
}
BENCHMARK(BM_CacheReadClip)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1,000 entries of 64 KiB each, one block's file apiece.
void BM_CacheOpen1000Entries(benchmark::State& state) {
  const testing::TempFolder folder;
  {
    const std::shared_ptr<DiskByteStore> store = openOrSkip(folder.path(), state);
    if (!store) return;
    const std::vector<uint8_t> piece(64 * 1024, 0x5a);
    for (int i = 0; i < 1000; ++i) store->write("entry-" + std::to_string(i), 0, piece);
  }
  for (auto _ : state) {
    const std::shared_ptr<DiskByteStore> store = openOrSkip(folder.path(), state);
    if (!store || store->counters().bytesHeld != 1000 * 64 * 1024) {
      state.SkipWithError("the entries were not all found");
      return;
    }
  }
}
BENCHMARK(BM_CacheOpen1000Entries)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vyn
