#include "players/media/proxy_reader.h"

#include <algorithm>
#include <span>
#include <utility>

#include "players/media/hls_playlist.h"

namespace vyn {
namespace {

// Whether the origin's answer is about another resource than the one read so far.
bool changed(const ResourceInfo& known, const OriginHead& head) {
  const bool validator =
      !known.validator.empty() && !head.validator.empty() && known.validator != head.validator;
  const bool length = known.length && head.length && *known.length != *head.length;
  return validator || length;
}

CachedResource cachedOf(const ResourceInfo& info) {
  return {info.length, info.contentType, info.validator};
}

OriginFailure brokenOff(std::string message) {
  OriginFailure failure;
  failure.kind = OriginFailure::Kind::kBrokenOff;
  failure.message = std::move(message);
  return failure;
}

}  // namespace

ProxyReader::ProxyReader(std::shared_ptr<ProxyResource> resource, uint64_t from,
                         const std::string& userAgent)
    : resource_(std::move(resource)),
      from_(from),
      headers_(resource_->source->requestHeaders(userAgent)),
      priority_([source = resource_->source] { return source->priority.load(); }),
      bufferAt_(from) {}

ProxyReader::~ProxyReader() {
  resource_->core->leave(this);
  cancel();
  if (thread_.joinable()) thread_.join();
}

bool ProxyReader::start() {
  if (!resource_->core->enter(this)) return false;
  thread_ = std::thread([this] { run(); });
  return true;
}

ProxyReader::Start ProxyReader::awaitStart() {
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait(lock, [&] { return cancelled_ || started_ || state_ != State::kRunning; });
  if (cancelled_) return Start::kCancelled;
  if (started_) return Start::kData;
  switch (state_) {
    case State::kPlaylist:
      return Start::kPlaylist;
    case State::kFailed:
      return Start::kFailed;
    default:
      return Start::kEnded;
  }
}

std::optional<OriginFailure> ProxyReader::failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

void ProxyReader::limit(uint64_t end) {
  std::lock_guard<std::mutex> lock(mutex_);
  end_ = end;
}

std::optional<uint64_t> ProxyReader::end() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return end_;
}

void ProxyReader::cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
  }
  ready_.notify_all();
  drained_.notify_all();
  fetch_.cancel();
  resource_->core->slots.wake();
  resource_->core->inFlight.wake();
}

std::optional<std::string> ProxyReader::take(Pulled& why) {
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait(lock, [&] { return cancelled_ || !buffer_.empty() || state_ != State::kRunning; });
  if (!buffer_.empty() && !cancelled_) {
    std::string data;
    data.swap(buffer_);
    bufferAt_ += data.size();
    writing_ = data.size();
    return data;
  }
  why = !cancelled_ && state_ == State::kEnded ? Pulled::kEnd : Pulled::kBroken;
  return std::nullopt;
}

void ProxyReader::written(bool ok, size_t size) {
  if (ok) resource_->source->toEngine += size;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    writing_ = 0;
  }
  drained_.notify_all();
}

void ProxyReader::push(const char* data, size_t size, uint64_t at) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffer_.empty()) bufferAt_ = at;
    buffer_.append(data, size);
    started_ = true;
  }
  ready_.notify_all();
}

void ProxyReader::finish(State state, std::optional<OriginFailure> failure) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = state;
    failure_ = std::move(failure);
  }
  ready_.notify_all();
}

bool ProxyReader::awaitDrained() {
  std::unique_lock<std::mutex> lock(mutex_);
  drained_.wait(lock, [&] { return cancelled_ || (buffer_.empty() && writing_ == 0); });
  return !cancelled_;
}

void ProxyReader::run() {
  uint64_t pos = from_;
  for (;;) {
    if (!awaitDrained()) return;
    const std::optional<uint64_t> stop = end();
    if (stop && pos >= *stop) return finish(State::kEnded);
    if (readStore(pos)) continue;
    // Bytes another reader is fetching come into the cache, and are read from there.
    if (resource_->core->options.store &&
        resource_->core->inFlight.awaitCovering(resource_->key, pos, cancelled_)) {
      continue;
    }
    if (fetchChunk(pos) == Step::kDone) return;
  }
}

bool ProxyReader::readStore(uint64_t& pos) {
  const std::shared_ptr<ByteStore>& store = resource_->core->options.store;
  // Only what the proxy can answer the engine's request with: a resource whose length and type
  // are known.
  if (!store || !resource_->info()) return false;
  size_t most = resource_->core->options.chunkBytes;
  if (const std::optional<uint64_t> stop = end()) {
    most = static_cast<size_t>(std::min<uint64_t>(most, *stop - pos));
  }
  const std::vector<uint8_t> bytes = store->read(resource_->key, pos, most);
  if (bytes.empty()) return false;
  resource_->source->fromStore += bytes.size();
  push(reinterpret_cast<const char*>(bytes.data()), bytes.size(), pos);
  pos += bytes.size();
  return true;
}

std::optional<OriginRequest> ProxyReader::requestFor(uint64_t pos,
                                                     const std::optional<ResourceInfo>& known,
                                                     bool yieldToHeld) const {
  const MediaProxy::Options& options = resource_->core->options;
  OriginRequest request;
  request.url = known ? known->url : resource_->url;
  request.headers = headers_;
  request.tlsCaFile = resource_->source->tlsCaFile;
  request.timeoutSeconds = options.timeoutSeconds;
  request.maxRedirects = options.maxRedirects;
  request.receiveBufferBytes = static_cast<int>(options.chunkBytes);
  uint64_t last = pos + options.chunkBytes - 1;
  if (const std::optional<uint64_t> stop = end()) last = std::min(last, *stop - 1);
  if (known && known->length) last = std::min(last, *known->length - 1);
  // Nothing the cache holds goes over the network again: the chunk ends where held bytes begin.
  if (const std::shared_ptr<ByteStore>& store = options.store) {
    for (const ByteRange& held : store->ranges(resource_->key)) {
      if (yieldToHeld && known && held.begin <= pos && pos < held.end) return std::nullopt;
      if (held.begin <= pos) continue;
      last = std::min(last, held.begin - 1);
      break;
    }
  }
  request.range = OriginRequest::Range{pos, last};
  return request;
}

ProxyReader::Step ProxyReader::fetchChunk(uint64_t& pos) {
  std::optional<FetchSlots::Slot> slot = resource_->core->slots.acquire(priority_, cancelled_);
  if (!slot) return Step::kDone;
  // What another route's reader of the same bytes learned while this one waited for its slot; a
  // playlist is left to the origin's answer, which has it served rewritten.
  if (!resource_->info()) {
    const std::optional<ResourceInfo> cached = cachedInfo(*resource_);
    if (cached && !cached->playlist) resource_->setInfo(cached);
  }
  Transfer transfer{pos, pos, resource_->info()};
  transfer.slot = std::move(slot);
  std::optional<OriginRequest> asked = requestFor(pos, transfer.known, yieldedAt_ != pos);
  if (!asked) {
    yieldedAt_ = pos;
    return Step::kMore;
  }
  OriginRequest& request = *asked;
  // With a cache to share them through, no two readers fetch the same bytes at once: one that
  // began meanwhile has them coming, and the rest ends where another's fetch begins.
  if (resource_->core->options.store && request.range && request.range->last) {
    transfer.claim = resource_->core->inFlight.claim(resource_->key, pos, *request.range->last + 1);
    if (!transfer.claim) return Step::kMore;
    request.range->last = transfer.claim->end() - 1;
  }
  ++resource_->source->originRequests;
  const OriginOutcome outcome = fetch_.run(
      request, [&](const OriginHead& head) { return takeHead(transfer, head); },
      [&](const char* data, size_t size) { return takeBody(transfer, data, size); });
  transfer.slot.reset();
  return settle(transfer, outcome);
}

bool ProxyReader::takeHead(Transfer& transfer, const OriginHead& head) {
  const std::shared_ptr<ByteStore>& store = resource_->core->options.store;
  if (!transfer.known) {
    ResourceInfo learned{head.length, head.contentType, head.validator, head.url,
                         isPlaylistType(head.contentType, head.url)};
    resource_->setInfo(learned);
    // A playlist is kept as the proxy rewrites it (media_proxy.cpp), not as this head says.
    if (store && !learned.playlist && store->resource(resource_->key) != cachedOf(learned)) {
      store->setResource(resource_->key, cachedOf(learned));
    }
    if (learned.playlist) {
      transfer.playlist = true;
      return false;
    }
  } else if (changed(*transfer.known, head)) {
    // Read again from the start by the engine's next request; the cache forgets the old one.
    resource_->setInfo(std::nullopt);
    if (store) store->setResource(resource_->key, {head.length, head.contentType, head.validator});
    transfer.refused =
        OriginFailure{OriginFailure::Kind::kChanged, {}, "the source changed while it was read"};
    return false;
  }
  transfer.ranged = head.ranged;
  transfer.at = head.bodyOffset;
  if (transfer.ranged && transfer.at != transfer.pos) {
    transfer.refused = brokenOff("the server sent another range than asked for");
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
  }
  ready_.notify_all();
  return true;
}

bool ProxyReader::takeBody(Transfer& transfer, const char* data, size_t size) {
  const MediaProxy::Options& options = resource_->core->options;
  resource_->source->fromOrigin += size;
  if (options.store && storeWrites_) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    storeWrites_ =
        options.store->write(resource_->key, transfer.at, std::span<const uint8_t>(bytes, size));
  }
  const uint64_t pieceAt = transfer.at;
  transfer.at += size;
  uint64_t& pos = transfer.pos;
  // What lies before the offset, from an origin that sends its body from the start.
  if (transfer.at <= pos) return true;
  const auto skip = static_cast<size_t>(pos - pieceAt);
  size_t take = size - skip;
  const std::optional<uint64_t> stop = end();
  if (stop) take = static_cast<size_t>(std::min<uint64_t>(take, *stop - pos));
  push(data + skip, take, pos);
  pos += take;
  if (stop && pos >= *stop) return false;
  if (transfer.ranged) return true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffer_.size() + writing_ < options.chunkBytes) return true;
  }
  // A chunk waits unread: the origin waits too, on its connection, and gives way meanwhile; the
  // bytes asked for have come, and other readers take them from the cache.
  transfer.slot.reset();
  transfer.claim.reset();
  if (!awaitDrained()) return false;
  transfer.slot = resource_->core->slots.acquire(priority_, cancelled_);
  return transfer.slot.has_value();
}

ProxyReader::Step ProxyReader::settle(const Transfer& transfer, const OriginOutcome& outcome) {
  ProxySource& source = *resource_->source;
  if (cancelled_) return Step::kDone;
  if (transfer.playlist) return stopAs(State::kPlaylist);
  std::optional<OriginFailure> failure = transfer.refused ? transfer.refused : outcome.failure;
  // Past the end of a resource of unknown length.
  const bool pastEnd = failure && failure->kind == OriginFailure::Kind::kStatus &&
                       failure->status.code == 416 && transfer.known && !transfer.known->length &&
                       transfer.pos > from_;
  if (pastEnd) return stopAs(State::kEnded);
  if (!failure) {
    const std::optional<uint64_t> stop = end();
    if (stop && transfer.pos >= *stop) return succeeded();
    // The whole body came from its start (it said no range): the resource ends here.
    if (!transfer.ranged && outcome.complete) {
      source.succeeded(resource_->id);
      return stopAs(State::kEnded);
    }
    if (transfer.pos > transfer.from) return succeeded();
    // A range that brought nothing: the end of a resource of unknown length, else a fault.
    if (transfer.known && !transfer.known->length) return stopAs(State::kEnded);
    failure = brokenOff("the server sent nothing of the range asked for");
  }
  source.failed(resource_->id, *failure);
  finish(State::kFailed, failure);
  return Step::kDone;
}

ProxyReader::Step ProxyReader::succeeded() {
  resource_->source->succeeded(resource_->id);
  return Step::kMore;
}

ProxyReader::Step ProxyReader::stopAs(State state) {
  finish(state);
  return Step::kDone;
}

}  // namespace vyn
