#include "paths.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/binary_messenger.h"
#include "platform/method_channel.h"
#include "platform/native_view.h"
#include "platform/standard_method_codec.h"
#include "platform/tx_vod_player.h"
#include "platform/value.h"
#include "players/doubles/quiet_player.h"
#include "plugin/player_view.h"
#include "session/event_types.h"
#include "session/session.h"
#include "session/session_store.h"

namespace vyn::bench {
namespace {

// Answers fixed readings and does nothing else; a seek's argument is kept from being optimised
// away.
class FixedPlayer final : public QuietPlayer {
 public:
  FixedPlayer() : QuietPlayer(Readings{12.5f, 60.0f, 17.5f, 1280, 720}) {}
  void seek(float seconds) override { benchmark::DoNotOptimize(seconds); }
};

// Keeps the last message handed to it, and the one handler installed; delivers nothing.
class KeepingMessenger final : public BinaryMessenger {
 public:
  void send(const std::string&, std::vector<uint8_t> message, BinaryReply) override {
    last = std::move(message);
  }
  void setMessageHandler(const std::string&, BinaryMessageHandler h) override {
    handler = std::move(h);
  }

  std::vector<uint8_t> last;
  BinaryMessageHandler handler;
};

// The vendor's progress dictionary: seconds and milliseconds for each of the three times.
ValueMap progressParam() {
  return ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(12.5)},
                  {Value("EVT_PLAY_DURATION"), Value(60.0)},
                  {Value("EVT_PLAYABLE_DURATION"), Value(17.5)},
                  {Value("EVT_PLAY_PROGRESS_MS"), Value(int32_t{12500})},
                  {Value("EVT_PLAY_DURATION_MS"), Value(int32_t{60000})},
                  {Value("EVT_PLAYABLE_DURATION_MS"), Value(int32_t{17500})}};
}

// The message the event path sends for `progressParam`.
Value progressMessage() {
  ValueMap message{{Value("type"), Value(event_type::kProgress.name())},
                   {Value("positionMs"), Value(int64_t{12500})},
                   {Value("durationMs"), Value(int64_t{60000})},
                   {Value("bufferedPositionMs"), Value(int64_t{17500})},
                   {Value("buffering"), Value(false)},
                   {Value("playbackSpeed"), Value(1.0)}};
  for (const auto& [key, value] : progressParam()) message.set(key, value);
  return Value(std::move(message));
}

class EventPath final : public Path {
 public:
  EventPath() {
    auto player = std::make_unique<FixedPlayer>();
    player_ = player.get();
    session_ = std::make_shared<TencentPlayerSession>(std::move(player));
    session_->bind(root_, channel_);
  }
  void run() override { session_->onPlayEvent(*player_, vod_event::kProgress, &param_); }
  size_t bytes() const override { return messenger_->last.size(); }

 private:
  const std::shared_ptr<KeepingMessenger> messenger_ = std::make_shared<KeepingMessenger>();
  const std::shared_ptr<MethodChannel> channel_ =
      std::make_shared<MethodChannel>("vyn_tencent_player/view_1", messenger_);
  const std::shared_ptr<NativeView> root_ = std::make_shared<NativeView>(Rect{0, 0, 320, 180});
  const ValueMap param_ = progressParam();
  FixedPlayer* player_ = nullptr;  // owned by the session
  std::shared_ptr<TencentPlayerSession> session_;
};

class SeekCommandPath final : public Path {
 public:
  SeekCommandPath() {
    const PlayerViewContext context{std::make_shared<TencentPlayerSessionStore>(),
                                    [] { return std::make_unique<FixedPlayer>(); }};
    view_ = VynTencentPlayerView::create(Rect{0, 0, 320, 180}, 1, nullptr, messenger_, context);
    call_ = StandardMethodCodec::sharedInstance().encodeMethodCall(
        {"seekTo", Value(ValueMap{{Value("positionMs"), Value(int32_t{5000})}})});
    prepare(1);
    run();
  }
  void prepare(size_t n) override {
    pending_.assign(n, call_);
    next_ = 0;
  }
  void run() override {
    messenger_->handler(std::move(pending_[next_++]),
                        [this](std::vector<uint8_t> reply) { reply_ = std::move(reply); });
  }
  // The call, its event and its reply.
  size_t bytes() const override { return call_.size() + messenger_->last.size() + reply_.size(); }

 private:
  const std::shared_ptr<KeepingMessenger> messenger_ = std::make_shared<KeepingMessenger>();
  std::shared_ptr<VynTencentPlayerView> view_;
  std::vector<uint8_t> call_;
  std::vector<std::vector<uint8_t>> pending_;
  size_t next_ = 0;
  std::vector<uint8_t> reply_;
};

class EncodePath final : public Path {
 public:
  void run() override {
    Bytes bytes = StandardMethodCodec::sharedInstance().encodeMethodCall(call_);
    benchmark::DoNotOptimize(bytes.data());
    size_ = bytes.size();
  }
  size_t bytes() const override { return size_; }

 private:
  const MethodCall call_{"event", progressMessage()};
  size_t size_ = 0;
};

// Decoding only: the calls are freed outside the runs, as their receiver would free them. With
// `andFree`, each call is freed in its run.
class DecodePath final : public Path {
 public:
  explicit DecodePath(bool andFree) : andFree_(andFree) {}
  void prepare(size_t n) override {
    decoded_.clear();
    decoded_.reserve(n);
  }
  void run() override {
    if (andFree_) {
      Decoded<MethodCall> call = StandardMethodCodec::sharedInstance().decodeMethodCall(bytes_);
      benchmark::DoNotOptimize(&call);
    } else {
      decoded_.push_back(StandardMethodCodec::sharedInstance().decodeMethodCall(bytes_));
    }
  }
  size_t bytes() const override { return bytes_.size(); }

 private:
  const bool andFree_;
  const Bytes bytes_ =
      StandardMethodCodec::sharedInstance().encodeMethodCall({"event", progressMessage()});
  std::vector<Decoded<MethodCall>> decoded_;
};

class MemcpyPath final : public Path {
 public:
  explicit MemcpyPath(size_t bytes) : from_(bytes, 0x5a), to_(bytes) {}
  void run() override {
    benchmark::DoNotOptimize(from_.data());
    std::memcpy(to_.data(), from_.data(), from_.size());
    benchmark::ClobberMemory();
  }
  size_t bytes() const override { return from_.size(); }

 private:
  std::vector<uint8_t> from_;
  std::vector<uint8_t> to_;
};

std::shared_ptr<TencentPlayerSession> newSession() {
  return std::make_shared<TencentPlayerSession>(std::make_unique<FixedPlayer>());
}

class StoreLookup final : public Path {
 public:
  explicit StoreLookup(size_t sessions) {
    // Ids spread over the whole range, as a host's would not be, so no layout is flattered.
    for (size_t i = 0; i < sessions; ++i) {
      const int64_t id = static_cast<int64_t>((i + 1) * 0x9E3779B97F4A7C15ULL >> 1);
      ids_.push_back(id);
      store_.findOrAdd(id, newSession);
    }
    // Looked up in another order than added.
    for (size_t i = 0; i + 1 < ids_.size(); i += 2) std::swap(ids_[i], ids_[ids_.size() - 1 - i]);
  }
  void run() override {
    std::shared_ptr<TencentPlayerSession> found = store_.find(ids_[next_]);
    benchmark::DoNotOptimize(found.get());
    if (++next_ == ids_.size()) next_ = 0;
  }
  size_t bytes() const override { return sizeof(int64_t); }

 private:
  TencentPlayerSessionStore store_;
  std::vector<int64_t> ids_;
  size_t next_ = 0;
};

}  // namespace

std::unique_ptr<Path> makeEventPath() { return std::make_unique<EventPath>(); }
std::unique_ptr<Path> makeSeekCommandPath() { return std::make_unique<SeekCommandPath>(); }
std::unique_ptr<Path> makeEncodePath() { return std::make_unique<EncodePath>(); }
std::unique_ptr<Path> makeDecodePath() { return std::make_unique<DecodePath>(false); }
std::unique_ptr<Path> makeDecodeAndFreePath() { return std::make_unique<DecodePath>(true); }
std::unique_ptr<Path> makeMemcpyPath(size_t bytes) { return std::make_unique<MemcpyPath>(bytes); }
std::unique_ptr<Path> makeStoreLookup(size_t sessions) {
  return std::make_unique<StoreLookup>(sessions);
}

double storeBytesPerSession(size_t sessions) {
  // The players are made first, so that only the sessions and the store count.
  std::vector<std::unique_ptr<TXVodPlayer>> players;
  for (size_t i = 0; i < sessions; ++i) players.push_back(std::make_unique<FixedPlayer>());
  // The store lives inside the counting, so that everything it frees was counted when made.
  countLiveBytes(true);
  const int64_t before = heapCounts().liveBytes;
  int64_t after = before;
  {
    TencentPlayerSessionStore store;
    for (size_t i = 0; i < sessions; ++i) {
      store.findOrAdd(static_cast<int64_t>(i), [&] {
        return std::make_shared<TencentPlayerSession>(std::move(players[i]));
      });
    }
    after = heapCounts().liveBytes;
    // The players go with their sessions: not counted when made, so not when freed.
    countLiveBytes(false);
  }
  return static_cast<double>(after - before) / static_cast<double>(sessions);
}

}  // namespace vyn::bench
