// One engine request in progress at the media proxy (players/media/media_proxy.h): a resource's
// bytes from an offset, fetched by a thread of its own and handed to the serving thread, which
// writes them into the engine's connection. The fetch thread reads the cache as far as it has the
// bytes, then asks the origin for a chunk (up to where the cache holds bytes again), and for the
// next only once the serving thread has written the last into the connection: so the origin sends
// what the engine read plus a chunk. An origin that ignores ranges sends its body from the start;
// the thread passes over what lies before the offset and stops reading (and holds no transfer
// slot) whenever a chunk waits unread. Every byte from the origin goes into the cache at its
// offset; with a cache, bytes another reader of the resource is fetching are waited for and read
// from it (players/media/fetches_in_flight.h).
//
// Threads: `start`, `awaitStart`, `limit` and `pull` on the serving thread; `cancel` from any
// (the proxy's stop); the fetch thread is the reader's own, and the destructor waits for it.
#ifndef VYN_PLAYERS_MEDIA_PROXY_READER_H_
#define VYN_PLAYERS_MEDIA_PROXY_READER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "players/media/fetch_slots.h"
#include "players/media/fetches_in_flight.h"
#include "players/media/origin_fetch.h"
#include "players/media/proxy_resource.h"

namespace vyn {

class ProxyReader final : public ProxyWork {
 public:
  // How the fetch began.
  enum class Start {
    kData,       // the origin answered (the resource's information is known) or the cache had bytes
    kPlaylist,   // the origin's answer is a playlist, which the proxy serves rewritten instead
    kFailed,     // see failure()
    kEnded,      // nothing to read from the offset
    kCancelled,  // the proxy stops
  };
  // What `pull` did.
  enum class Pulled { kWrote, kEnd, kBroken };

  // `userAgent`: the engine's, sent where the load's headers name none.
  ProxyReader(std::shared_ptr<ProxyResource> resource, uint64_t from, const std::string& userAgent);
  ProxyReader(const ProxyReader&) = delete;
  ProxyReader& operator=(const ProxyReader&) = delete;
  ~ProxyReader() override;

  // False when the proxy stops.
  bool start();
  Start awaitStart();
  std::optional<OriginFailure> failure() const;
  // Reads no further than `end` (exclusive).
  void limit(uint64_t end);
  // Waits for bytes and writes them into `sink`: kEnd once the resource ended (where the origin's
  // body ended, or at the limit), kBroken when it broke off or the engine's connection did.
  template <typename Sink>
  Pulled pull(Sink& sink);
  void cancel() override;

 private:
  enum class State { kRunning, kPlaylist, kFailed, kEnded };
  enum class Step { kMore, kDone };

  // One request to the origin as it goes: where the reader is and where the body is.
  struct Transfer {
    uint64_t& pos;                            // the resource's next byte for the serving thread
    const uint64_t from;                      // where the transfer began
    const std::optional<ResourceInfo> known;  // what was known of the resource then
    std::optional<FetchSlots::Slot> slot = std::nullopt;
    uint64_t at = 0;      // where in the resource the body's next byte lies
    bool ranged = false;  // the origin sent the range asked for
    bool playlist = false;
    // Why the head or the body was turned down.
    std::optional<OriginFailure> refused = std::nullopt;
    // The bytes asked for, noted as coming for other readers of the resource until they came.
    std::optional<FetchesInFlight::Claim> claim = std::nullopt;
  };

  void run();
  bool readStore(uint64_t& pos);
  // The next chunk from the origin, from `pos` on.
  Step fetchChunk(uint64_t& pos);
  // The request for the bytes from `pos`; with `yieldToHeld`, none when the cache now holds them
  // (they came while this reader waited for its slot) and can serve them.
  std::optional<OriginRequest> requestFor(uint64_t pos, const std::optional<ResourceInfo>& known,
                                          bool yieldToHeld) const;
  bool takeHead(Transfer& transfer, const OriginHead& head);
  bool takeBody(Transfer& transfer, const char* data, size_t size);
  // What the transfer's end means for the reader.
  Step settle(const Transfer& transfer, const OriginOutcome& outcome);
  Step succeeded();
  Step stopAs(State state);
  // Bytes for the serving thread, the resource's from `at` on.
  void push(const char* data, size_t size, uint64_t at);
  void finish(State state, std::optional<OriginFailure> failure = std::nullopt);
  // Waits until the serving thread wrote everything fetched; false when cancelled.
  bool awaitDrained();
  std::optional<uint64_t> end() const;
  // Hands out what is buffered (as being written), or tells why there is nothing.
  std::optional<std::string> take(Pulled& why);
  void written(bool ok, size_t size);

  const std::shared_ptr<ProxyResource> resource_;
  const uint64_t from_;
  const HeaderList headers_;
  const FetchSlots::Priority priority_;
  std::atomic<bool> cancelled_{false};
  OriginFetch fetch_;

  mutable std::mutex mutex_;
  std::condition_variable ready_;    // bytes, a start or an end for the serving thread
  std::condition_variable drained_;  // the serving thread wrote what there was
  // Guarded by `mutex_`: the bytes fetched and not yet written (the resource's from `bufferAt_`),
  // how many the serving thread is writing, how far to read, how the fetch goes.
  std::string buffer_;
  uint64_t bufferAt_ = 0;
  size_t writing_ = 0;
  std::optional<uint64_t> end_;
  bool started_ = false;
  State state_ = State::kRunning;
  std::optional<OriginFailure> failure_;

  // The fetch thread's own: whether the cache still takes writes, and where the reader last
  // went back to the cache for bytes that came while it waited (once a place: should the cache
  // not serve them after all, it fetches them).
  bool storeWrites_ = true;
  std::optional<uint64_t> yieldedAt_;
  std::thread thread_;
};

template <typename Sink>
ProxyReader::Pulled ProxyReader::pull(Sink& sink) {
  Pulled why = Pulled::kBroken;
  std::optional<std::string> data = take(why);
  if (!data) return why;
  const bool ok = sink.write(data->data(), data->size());
  written(ok, data->size());
  return ok ? Pulled::kWrote : Pulled::kBroken;
}

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_PROXY_READER_H_
