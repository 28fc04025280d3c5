// The headless host's binary messenger: a platform end (given to plugins) and a UI end (used by
// the UI-side driver), joined through the task loop.
//
// Like the real host it is asynchronous: a message or reply sent from either end is delivered by
// a task that the loop runs later, never inside the sender's call, so a handler that sends during
// a call never re-enters the receiver. A message on a channel without a handler at the receiving
// end gets the empty reply, again through the loop. Not thread-safe.
#ifndef VYN_HOST_HEADLESS_MESSENGER_H_
#define VYN_HOST_HEADLESS_MESSENGER_H_

#include <memory>
#include <string>

#include "host/task_loop.h"
#include "platform/binary_messenger.h"

namespace vyn {

class HeadlessMessenger {
 public:
  // The loop must outlive the messenger and both of its ends.
  explicit HeadlessMessenger(TaskLoop& loop);
  HeadlessMessenger(const HeadlessMessenger&) = delete;
  HeadlessMessenger& operator=(const HeadlessMessenger&) = delete;
  ~HeadlessMessenger();

  std::shared_ptr<BinaryMessenger> platformEnd() const;
  std::shared_ptr<BinaryMessenger> uiEnd() const;

 private:
  class End;
  std::shared_ptr<End> platform_;
  std::shared_ptr<End> ui_;
};

}  // namespace vyn

#endif  // VYN_HOST_HEADLESS_MESSENGER_H_
