// The headless host's binary messenger: a platform end (given to plugins) and a UI end (used by
// the UI-side driver), joined through the task loop.
//
// Like the real host it is asynchronous: a message or reply sent from either end is delivered by
// a task that the loop runs later, never inside the sender's call, so a handler that sends during
// a call never re-enters the receiver.
//
// The ends differ where the real host's do. A message that reaches the platform end on a channel
// without a handler gets the empty reply at once. The UI end keeps such messages instead, in a
// buffer per channel, until the UI sets the channel's handler, which then receives them in order
// before anything later; a buffer holds `UiMessenger::kDefaultBufferSize` messages (one, as the
// real host's) unless resized, and a message that finds it full pushes the oldest out: that one
// is discarded, its sender answered empty and the discard observer told. The platform side may
// resize a buffer as it may in the real host, with a "resize" call ([channel, size]) on
// `kChannelBuffersControl`. Not thread-safe.
#ifndef VYN_HOST_HEADLESS_MESSENGER_H_
#define VYN_HOST_HEADLESS_MESSENGER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/task_loop.h"
#include "platform/binary_messenger.h"

namespace vyn {

// The channel on which the platform side tells the UI's end how many messages to keep.
inline constexpr char kChannelBuffersControl[] = "dev.flutter/channel-buffers";

// The messenger as the UI side sees it: what the real host's UI side adds to a binary messenger.
class UiMessenger : public BinaryMessenger {
 public:
  // How many messages a channel without a handler keeps, until it is resized.
  static constexpr size_t kDefaultBufferSize = 1;
  // Told of each message discarded from a full buffer, as it goes.
  using DiscardObserver =
      std::function<void(const std::string& channel, const std::vector<uint8_t>& message)>;

  // From now on `channel` keeps at most `size` messages while it has no handler (0: none, each
  // discarded as it comes); the oldest beyond it are discarded at once.
  virtual void resizeChannelBuffer(const std::string& channel, size_t size) = 0;
  virtual void setDiscardObserver(DiscardObserver observer) = 0;
};

class HeadlessMessenger {
 public:
  // The loop must outlive the messenger and both of its ends.
  explicit HeadlessMessenger(TaskLoop& loop);
  HeadlessMessenger(const HeadlessMessenger&) = delete;
  HeadlessMessenger& operator=(const HeadlessMessenger&) = delete;
  ~HeadlessMessenger();

  std::shared_ptr<BinaryMessenger> platformEnd() const;
  std::shared_ptr<UiMessenger> uiEnd() const;

 private:
  class End;
  std::shared_ptr<End> platform_;
  std::shared_ptr<End> ui_;
};

}  // namespace vyn

#endif  // VYN_HOST_HEADLESS_MESSENGER_H_
