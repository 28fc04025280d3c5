// The engine players' background threads: they destroy engine handles (and their render
// contexts) off the platform thread, one after the other, and make the few calls that wait for
// an engine's core (letting it go on from a hook), so that the platform thread never waits for
// an engine. Private to the engine player (players/media/mpv_player.h) and its maker: the
// platform thread queues, the threads do; a handle is destroyed only after the calls queued for
// it before. The destructor waits for everything still queued, and only then lets go of what the
// engines needed while they lived (the media proxy they read through, whose own end waits for
// the connections an engine still holds).
#ifndef VYN_PLAYERS_MEDIA_MPV_TEARDOWN_H_
#define VYN_PLAYERS_MEDIA_MPV_TEARDOWN_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

struct mpv_handle;
struct mpv_render_context;

namespace vyn {

class MpvTeardown {
 public:
  // Runs on the calls' thread with the handle it was queued for.
  using Call = std::function<void(mpv_handle*)>;

  // `outlasting` is let go only once every engine queued is destroyed.
  explicit MpvTeardown(std::shared_ptr<const void> outlasting = nullptr);
  MpvTeardown(const MpvTeardown&) = delete;
  MpvTeardown& operator=(const MpvTeardown&) = delete;
  ~MpvTeardown();

  // `picture`, when given, is the engine's render context, freed first.
  void destroyLater(mpv_handle* handle, mpv_render_context* picture);
  // REQUIRES: `handle` is not yet queued for destruction.
  void callLater(mpv_handle* handle, Call call);

 private:
  struct Destroy {
    mpv_render_context* picture = nullptr;
    void operator()(mpv_handle* handle) const;
  };
  using Handle = std::unique_ptr<mpv_handle, Destroy>;

  void run();
  void runCalls();

  // Guards the queues below, `calling_` and `stopping_`: the platform thread queues, the two
  // threads of the teardown take.
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Handle> queue_;
  // A thread of their own: a call waits for an engine's core, a teardown for the engine's
  // threads, and neither should hold the other up.
  std::condition_variable callQueued_;
  std::condition_variable callDone_;
  std::deque<std::pair<mpv_handle*, Call>> calls_;
  // The handles of the calls queued or running, once per call.
  std::multiset<mpv_handle*> calling_;
  bool stopping_ = false;
  const std::shared_ptr<const void> outlasting_;
  // Last, so that they start once the rest is ready.
  std::thread callThread_;
  std::thread thread_;
};

// An engine player's hold on its engine: as it goes, the engine's wakeups stop (waiting for one
// that is running right now) and the engine is queued for destruction on `teardown`.
struct MpvEngineRelease {
  std::shared_ptr<MpvTeardown> teardown;
  // The engine's render context, freed first; set as the player goes.
  mpv_render_context* picture = nullptr;
  void operator()(mpv_handle* handle) const;
};
using MpvEngine = std::unique_ptr<mpv_handle, MpvEngineRelease>;

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_MPV_TEARDOWN_H_
