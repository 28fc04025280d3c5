// The engine's preloader (platform/vod_preloader.h): it fetches the start of a source into the
// disk cache without a player, through the media proxy (players/media/media_proxy.h), as a route
// of the proxy's lowest priority, so that a preload gives way to what a playing or prepared item
// reads, and fetches only what the cache lacks, from the origin, with the load's headers, in the
// proxy's bounded chunks; its failures are the proxy's, in the engine player's words.
//
// What it fetches of a source:
// - `bytes`: the first bytes of a file; of an HLS stream, its playlists and the first segments
//   whose bytes make that many.
// - `durationMs`: of a file, the bytes that hold its first milliseconds (players/media/
//   media_start.h: an MP4's index tells them, and is fetched too, wherever the file keeps it); of
//   an HLS stream, its playlist and the first segments that cover them, with what those need (a
//   key, an init section). A master playlist's variants and renditions are all fetched (the
//   engine reads them all as it opens the stream), the segments of the variant of the highest
//   bandwidth only (the one the engine plays first).
// Each is fetched as the engine's reads will ask for it, through the same local urls, so it is
// cached under the keys the player's later reads look for. A local file is read from disk as it
// is: its preload is done at once, with nothing cached.
//
// How it ends, once, on the platform thread from a task of its own: done, with what the cache
// holds of the source's start (the run of bytes from its first; for HLS that of each playlist and
// segment fetched, together); not found (HTTP 404 or 410, or no such file); refused (another
// error status, with it; or what the server sent is no media the engine reads, or no source it
// plays, without one); the network (no connection, no answer in time, a body broken off, a secure
// connection or redirects that failed). `stopPreload` ends its fetches at once.
//
// Threads: used on the platform thread; each preload runs on a thread of its own, which only
// posts to the platform thread. The destructor stops the preloads and waits for their threads,
// which end at once.
#ifndef VYN_PLAYERS_MEDIA_MEDIA_PRELOADER_H_
#define VYN_PLAYERS_MEDIA_MEDIA_PRELOADER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "platform/task_runner.h"
#include "platform/vod_preloader.h"
#include "players/media/cache/disk_store.h"
#include "players/media/media_proxy.h"

namespace vyn {

class MediaPreloader final : public VodPreloader {
 public:
  // Fetches through `proxy`, which caches into `store`; tells its listeners through `poster`.
  MediaPreloader(std::shared_ptr<MediaProxy> proxy, std::shared_ptr<DiskByteStore> store,
                 std::shared_ptr<TaskPoster> poster);
  MediaPreloader(const MediaPreloader&) = delete;
  MediaPreloader& operator=(const MediaPreloader&) = delete;
  ~MediaPreloader() override;

  int64_t startPreload(const VodPreloadRequest& request, VodPreloadListener* listener) override;
  void stopPreload(int64_t taskId) override;
  // Evicts on a thread of its own: the platform thread does not wait for the disk.
  void setMaxCacheBytes(int64_t bytes) override;

 private:
  struct Job;
  struct Running {
    std::shared_ptr<Job> job;
    VodPreloadListener* listener;  // not owned; none once stopped
    std::thread thread;
  };

  // A thread that runs `work` and then has the platform thread join it: a preload's, or an
  // eviction's.
  int64_t runAside(std::shared_ptr<Job> job, VodPreloadListener* listener,
                   std::function<VodPreloadOutcome()> work);
  // The thread of `id` has ended its work, which came to `outcome`.
  void ended(int64_t id, const VodPreloadOutcome& outcome);

  const std::shared_ptr<MediaProxy> proxy_;
  const std::shared_ptr<DiskByteStore> store_;
  const std::shared_ptr<TaskPoster> poster_;
  // The posted tasks' way to tell that the preloader is still there.
  const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  int64_t nextId_ = 1;
  std::map<int64_t, Running> running_;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_MEDIA_PRELOADER_H_
