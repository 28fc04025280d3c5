// The engine players' teardown thread: destroys engine handles (and their render contexts) off
// the platform thread, one after the other, on a thread of its own. Private to the engine player
// (players/media/mpv_player.h) and its maker: the platform thread queues, the teardown thread
// destroys; its destructor waits for the handles still queued.
#ifndef VYN_PLAYERS_MEDIA_MPV_TEARDOWN_H_
#define VYN_PLAYERS_MEDIA_MPV_TEARDOWN_H_

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

struct mpv_handle;
struct mpv_render_context;

namespace vyn {

class MpvTeardown {
 public:
  MpvTeardown();
  MpvTeardown(const MpvTeardown&) = delete;
  MpvTeardown& operator=(const MpvTeardown&) = delete;
  ~MpvTeardown();

  // `picture`, when given, is the engine's render context, freed first.
  void destroyLater(mpv_handle* handle, mpv_render_context* picture);

 private:
  struct Destroy {
    mpv_render_context* picture = nullptr;
    void operator()(mpv_handle* handle) const;
  };
  using Handle = std::unique_ptr<mpv_handle, Destroy>;

  void run();

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Handle> queue_;
  bool stopping_ = false;
  // Last, so it starts once the rest is ready.
  std::thread thread_;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_MPV_TEARDOWN_H_
