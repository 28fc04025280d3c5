// The preloads the sessions channel was asked for: queued in the order asked (or the newest
// first), run a few at once through the platform's preloader (platform/vod_preloader.h), and each
// answered once: with the bytes cached when its source's start is in, with the failure's error
// reply, or as cancelled.
//
// Used on the host's platform thread only, where the preloader calls it back.
#ifndef VYN_PLUGIN_PRELOAD_QUEUE_H_
#define VYN_PLUGIN_PRELOAD_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/method_call.h"
#include "platform/vod_preloader.h"

namespace vyn {

class PreloadQueue final : public VodPreloadListener {
 public:
  static constexpr size_t kDefaultConcurrency = 2;
  static constexpr size_t kMaxConcurrency = 8;

  // `preloader` may be null: every preload is then answered as unsupported.
  explicit PreloadQueue(std::shared_ptr<VodPreloader> preloader);
  PreloadQueue(const PreloadQueue&) = delete;
  PreloadQueue& operator=(const PreloadQueue&) = delete;
  // Stops the running preloads; nothing more is answered.
  ~PreloadQueue() override;

  // Queues `request`; `reply` is answered when it is done, failed or cancelled.
  void add(VodPreloadRequest request, MethodReply reply);
  // Cancels every preload, waiting or running, whose url is `url` (when not empty) or whose cache
  // key is `cacheKey` (when not empty); each is answered as cancelled. Returns how many.
  size_t cancel(const std::string& url, const std::string& cacheKey);
  // At most `count` (held within 1 and kMaxConcurrency) run at once from now on.
  void setConcurrency(size_t count);
  // Whether the preload asked last starts first, rather than the one asked first.
  void setNewestFirst(bool newestFirst) { newestFirst_ = newestFirst; }
  // The preloader, for what the cache settings reach; may be null.
  VodPreloader* preloader() const { return preloader_.get(); }

  size_t waiting() const { return waiting_.size(); }
  size_t running() const { return running_.size(); }

  void onPreloadDone(int64_t taskId, const VodPreloadOutcome& outcome) override;

 private:
  struct Entry {
    VodPreloadRequest request;
    MethodReply reply;
    int64_t taskId = 0;
  };

  // Starts waiting preloads while fewer than the concurrency run.
  void startWhatFits();

  const std::shared_ptr<VodPreloader> preloader_;
  size_t concurrency_ = kDefaultConcurrency;
  bool newestFirst_ = false;
  std::deque<Entry> waiting_;  // in the order asked
  std::vector<Entry> running_;
};

// The answer to a preload that went as `outcome` says: success with {"bytesCached": n}, or the
// error reply of its failure (sessions_errors.h).
MethodResponse preloadAnswer(const VodPreloadOutcome& outcome);

}  // namespace vyn

#endif  // VYN_PLUGIN_PRELOAD_QUEUE_H_
