// The host's binary messenger: named channels carrying encoded messages between the platform side
// (this plugin) and the UI side.
//
// Delivery is asynchronous: a message or reply is handed to its receiver later, by the host's
// loop, never inside the sender's call. A message on a channel without a handler is answered
// with an empty reply. Used on the host's platform thread only.
#ifndef VYN_PLATFORM_BINARY_MESSENGER_H_
#define VYN_PLATFORM_BINARY_MESSENGER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vyn {

// Answers one message; empty bytes mean "not implemented". Call it at most once.
using BinaryReply = std::function<void(std::vector<uint8_t> reply)>;

// Receives the messages of one channel.
using BinaryMessageHandler = std::function<void(std::vector<uint8_t> message, BinaryReply reply)>;

class BinaryMessenger {
 public:
  BinaryMessenger() = default;
  BinaryMessenger(const BinaryMessenger&) = delete;
  BinaryMessenger& operator=(const BinaryMessenger&) = delete;
  virtual ~BinaryMessenger() = default;

  // Sends `message` on `channel`; `reply`, when given, receives the answer later.
  virtual void send(const std::string& channel, std::vector<uint8_t> message,
                    BinaryReply reply) = 0;
  // Installs the handler of `channel`, replacing any earlier one; nullptr removes it.
  virtual void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

}  // namespace vyn

#endif  // VYN_PLATFORM_BINARY_MESSENGER_H_
