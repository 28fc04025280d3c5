// A method call on a channel, and what answers it.
//
// A call is a method name and one arguments value (null when there are none). It is answered at
// most once, with a success value, an error, or the not-implemented marker, which tells the caller
// that no such method exists on the channel. Used on the host's platform thread only.
#ifndef VYN_PLATFORM_METHOD_CALL_H_
#define VYN_PLATFORM_METHOD_CALL_H_

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/value.h"

namespace vyn {

struct MethodCall {
  std::string method;
  Value arguments;  // null when the call carries none
};

struct MethodError {
  std::string code;
  std::optional<std::string> message;
  Value details;
  // Newer writers add a stack trace after the details; it is written only when present.
  std::optional<std::string> stackTrace;
  friend bool operator==(const MethodError&, const MethodError&) = default;
};

// The host's marker for "no such method": encoded as an empty reply.
struct MethodNotImplemented {
  friend bool operator==(MethodNotImplemented, MethodNotImplemented) = default;
};
inline constexpr MethodNotImplemented kMethodNotImplemented{};

// A success value (null for "no value"), an error, or the not-implemented marker.
using MethodResponse = std::variant<Value, MethodError, MethodNotImplemented>;

// The reply callable handed to a method-call handler, with one call's answer.
using MethodReply = std::function<void(MethodResponse response)>;

// What a channel calls for each incoming call.
using MethodCallHandler = std::function<void(const MethodCall& call, MethodReply reply)>;

}  // namespace vyn

#endif  // VYN_PLATFORM_METHOD_CALL_H_
