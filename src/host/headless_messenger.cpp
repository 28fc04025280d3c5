#include "host/headless_messenger.h"

#include <map>
#include <utility>

namespace vyn {

// One end of the pair. Each end knows its peer only weakly, and every task that the loop runs
// holds ends weakly too, so a task that outlives the messenger touches nothing that is gone.
class HeadlessMessenger::End final : public BinaryMessenger,
                                     public std::enable_shared_from_this<End> {
 public:
  explicit End(TaskLoop& loop) : loop_(&loop) {}

  void connect(const std::shared_ptr<End>& peer) { peer_ = peer; }

  // Called when the messenger goes: the loop may go with it, so nothing is posted any more, and
  // the handlers are let go (they may hold whatever holds this end).
  void detach() {
    loop_ = nullptr;
    peer_.reset();
    std::map<std::string, BinaryMessageHandler> handlers;
    handlers.swap(handlers_);
  }

  void send(const std::string& channel, std::vector<uint8_t> message, BinaryReply reply) override {
    if (loop_ == nullptr) return;
    loop_->post([sender = weak_from_this(), receiver = peer_, channel, message = std::move(message),
                 reply = std::move(reply)]() mutable {
      std::shared_ptr<End> to = receiver.lock();
      if (!to || to->loop_ == nullptr) return;
      to->deliver(channel, std::move(message), sender, std::move(reply));
    });
  }

  void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) override {
    if (!handler) {
      handlers_.erase(channel);
      return;
    }
    if (loop_ == nullptr) return;
    handlers_[channel] = std::move(handler);
  }

 private:
  // Runs on the loop: hands a message to this end's handler for `channel`, or answers it empty.
  void deliver(const std::string& channel, std::vector<uint8_t> message,
               const std::weak_ptr<End>& sender, BinaryReply reply) {
    BinaryReply answer;
    if (reply) answer = replyThroughLoop(sender, std::move(reply));
    auto it = handlers_.find(channel);
    if (it == handlers_.end()) {
      if (answer) answer({});
      return;
    }
    // A copy, so a handler that replaces or removes itself does not destroy the code it runs.
    BinaryMessageHandler handler = it->second;
    handler(std::move(message), std::move(answer));
  }

  // Wraps the sender's reply so that it answers at most once, later, on the loop, and only while
  // the sending end is still there.
  BinaryReply replyThroughLoop(const std::weak_ptr<End>& sender, BinaryReply reply) {
    auto pending = std::make_shared<BinaryReply>(std::move(reply));
    return [sender, pending](std::vector<uint8_t> bytes) {
      if (!*pending) return;
      BinaryReply once = std::exchange(*pending, nullptr);
      std::shared_ptr<End> from = sender.lock();
      if (!from || from->loop_ == nullptr) return;
      from->loop_->post([sender, once = std::move(once), bytes = std::move(bytes)]() mutable {
        std::shared_ptr<End> stillThere = sender.lock();
        if (!stillThere || stillThere->loop_ == nullptr) return;
        once(std::move(bytes));
      });
    };
  }

  // Not owned: the messenger's loop, which outlives the messenger; null once detached.
  TaskLoop* loop_;
  std::weak_ptr<End> peer_;
  std::map<std::string, BinaryMessageHandler> handlers_;
};

HeadlessMessenger::HeadlessMessenger(TaskLoop& loop)
    : platform_(std::make_shared<End>(loop)), ui_(std::make_shared<End>(loop)) {
  platform_->connect(ui_);
  ui_->connect(platform_);
}

HeadlessMessenger::~HeadlessMessenger() {
  platform_->detach();
  ui_->detach();
}

std::shared_ptr<BinaryMessenger> HeadlessMessenger::platformEnd() const { return platform_; }

std::shared_ptr<BinaryMessenger> HeadlessMessenger::uiEnd() const { return ui_; }

}  // namespace vyn
