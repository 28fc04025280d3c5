#include "host/headless_messenger.h"

#include <deque>
#include <map>
#include <utility>

#include "platform/standard_method_codec.h"

namespace vyn {

// One end of the pair. Each end knows its peer only weakly, and every task that the loop runs
// holds ends weakly too, so a task that outlives the messenger touches nothing that is gone.
class HeadlessMessenger::End final : public UiMessenger, public std::enable_shared_from_this<End> {
 public:
  // `buffered`: the UI's end, which keeps what comes on a channel before its handler.
  End(TaskLoop& loop, bool buffered) : loop_(&loop), buffered_(buffered) {}

  void connect(const std::shared_ptr<End>& peer) { peer_ = peer; }

  // Called when the messenger goes: the loop may go with it, so nothing is posted any more, and
  // the handlers and kept messages are let go (they may hold whatever holds this end).
  void detach() {
    loop_ = nullptr;
    peer_.reset();
    std::map<std::string, BinaryMessageHandler> handlers;
    handlers.swap(handlers_);
    std::map<std::string, Buffer> buffers;
    buffers.swap(buffers_);
    discarded_ = nullptr;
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
    auto kept = buffers_.find(channel);
    if (kept == buffers_.end() || kept->second.messages.empty() || kept->second.draining) return;
    // Handed over later, as the real host does, and before anything that comes meanwhile.
    kept->second.draining = true;
    loop_->post([self = weak_from_this(), channel] {
      if (std::shared_ptr<End> end = self.lock()) end->drain(channel);
    });
  }

  void resizeChannelBuffer(const std::string& channel, size_t size) override {
    Buffer& buffer = buffers_[channel];
    buffer.capacity = size;
    discardBeyondCapacity(channel, buffer);
  }

  void setDiscardObserver(DiscardObserver observer) override { discarded_ = std::move(observer); }

 private:
  struct Kept {
    std::vector<uint8_t> message;
    BinaryReply answer;
  };
  struct Buffer {
    size_t capacity = kDefaultBufferSize;
    std::deque<Kept> messages;
    // A drain is posted: what comes meanwhile queues behind the kept messages.
    bool draining = false;
  };

  // Runs on the loop: hands a message to this end's handler for `channel`, keeps it for a handler
  // to come, or answers it empty.
  void deliver(const std::string& channel, std::vector<uint8_t> message,
               const std::weak_ptr<End>& sender, BinaryReply reply) {
    BinaryReply answer;
    if (reply) answer = replyThroughLoop(sender, std::move(reply));
    if (buffered_ && channel == kChannelBuffersControl) {
      control(message);
      if (answer) answer({});
      return;
    }
    auto it = handlers_.find(channel);
    if (buffered_) {
      auto kept = buffers_.find(channel);
      const bool queued = kept != buffers_.end() && !kept->second.messages.empty();
      if (it == handlers_.end() || queued) {
        Buffer& buffer = buffers_[channel];
        buffer.messages.push_back({std::move(message), std::move(answer)});
        discardBeyondCapacity(channel, buffer);
        return;
      }
    }
    if (it == handlers_.end()) {
      if (answer) answer({});
      return;
    }
    // A copy, so a handler that replaces or removes itself does not destroy the code it runs.
    BinaryMessageHandler handler = it->second;
    handler(std::move(message), std::move(answer));
  }

  // Runs on the loop: hands the kept messages of `channel`, oldest first, to its handler for as
  // long as it has one.
  void drain(const std::string& channel) {
    auto kept = buffers_.find(channel);
    if (kept == buffers_.end()) return;
    kept->second.draining = false;
    while (loop_ != nullptr) {
      auto it = handlers_.find(channel);
      kept = buffers_.find(channel);
      if (kept == buffers_.end()) return;
      if (kept->second.messages.empty()) {
        // Nothing to remember of a channel at the default size: the map stays as small as the
        // channels that keep something.
        if (kept->second.capacity == kDefaultBufferSize) buffers_.erase(kept);
        return;
      }
      if (it == handlers_.end()) return;
      Kept next = std::move(kept->second.messages.front());
      kept->second.messages.pop_front();
      BinaryMessageHandler handler = it->second;
      handler(std::move(next.message), std::move(next.answer));
    }
  }

  // A buffer that holds only what a channel without a handler may keep: a message beyond it,
  // oldest first, is discarded and its sender answered empty. While the channel has a handler,
  // what is kept waits for the drain, whatever its number.
  void discardBeyondCapacity(const std::string& channel, Buffer& buffer) {
    if (handlers_.contains(channel)) return;
    while (buffer.messages.size() > buffer.capacity) {
      Kept gone = std::move(buffer.messages.front());
      buffer.messages.pop_front();
      if (gone.answer) gone.answer({});
      if (discarded_) {
        // A copy: the observer may replace itself.
        DiscardObserver observer = discarded_;
        observer(channel, gone.message);
      }
    }
  }

  // A call on the control channel: "resize" with [channel, size] resizes that channel's buffer;
  // anything else is ignored, as the real host's UI side ignores what it does not know.
  void control(const std::vector<uint8_t>& message) {
    Decoded<MethodCall> call = StandardMethodCodec::sharedInstance().decodeMethodCall(message);
    if (!call.ok() || call.value().method != "resize") return;
    const ValueList* args = call.value().arguments.getIf<ValueList>();
    if (args == nullptr || args->size() < 2) return;
    const std::string* channel = readText((*args)[0]);
    const std::optional<int64_t> size = readInt64((*args)[1]);
    if (channel == nullptr || !size || *size < 0) return;
    resizeChannelBuffer(*channel, static_cast<size_t>(*size));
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
  const bool buffered_;
  std::weak_ptr<End> peer_;
  std::map<std::string, BinaryMessageHandler> handlers_;
  std::map<std::string, Buffer> buffers_;
  DiscardObserver discarded_;
};

HeadlessMessenger::HeadlessMessenger(TaskLoop& loop)
    : platform_(std::make_shared<End>(loop, false)), ui_(std::make_shared<End>(loop, true)) {
  platform_->connect(ui_);
  ui_->connect(platform_);
}

HeadlessMessenger::~HeadlessMessenger() {
  platform_->detach();
  ui_->detach();
}

std::shared_ptr<BinaryMessenger> HeadlessMessenger::platformEnd() const { return platform_; }

std::shared_ptr<UiMessenger> HeadlessMessenger::uiEnd() const { return ui_; }

}  // namespace vyn
