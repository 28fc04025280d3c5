// A named method channel on a binary messenger, speaking the standard method codec.
//
// Incoming calls are decoded and handed to the method-call handler with a reply callable that
// answers at most once; outgoing invocations are fire-and-forget. Used on the host's platform
// thread only.
#ifndef VYN_PLATFORM_METHOD_CHANNEL_H_
#define VYN_PLATFORM_METHOD_CHANNEL_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/binary_messenger.h"
#include "platform/method_call.h"
#include "platform/method_codec.h"
#include "platform/standard_method_codec.h"
#include "platform/written_arguments.h"

namespace vyn {

class MethodChannel {
 public:
  // The channel shares ownership of its messenger. `codec` must outlive the channel (the
  // standard codec's shared instance lives for the whole process).
  MethodChannel(std::string name, std::shared_ptr<BinaryMessenger> messenger,
                const MethodCodec& codec = StandardMethodCodec::sharedInstance());
  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;

  const std::string& name() const { return name_; }

  // Each incoming call reaches `handler`; with nullptr no more calls arrive. A message that does
  // not decode as a method call is answered with an empty reply.
  void setMethodCallHandler(MethodCallHandler handler);

  // Sends a call to the UI side; no answer is awaited.
  void invokeMethod(const std::string& method, Value arguments);
  // The same with arguments that write themselves, for a caller that has no `Value` to give.
  void invokeMethod(std::string_view method, const WrittenArguments& arguments);

 private:
  const std::string name_;
  const std::shared_ptr<BinaryMessenger> messenger_;
  const MethodCodec& codec_;
};

}  // namespace vyn

#endif  // VYN_PLATFORM_METHOD_CHANNEL_H_
