// Method-call arguments that write themselves through a `StandardWriter`, for a caller that has
// no `Value` to give (the session's event message): they write exactly one value. Used on the
// caller's thread.
#ifndef VYN_PLATFORM_WRITTEN_ARGUMENTS_H_
#define VYN_PLATFORM_WRITTEN_ARGUMENTS_H_

#include <cstddef>

namespace vyn {

class StandardWriter;

class WrittenArguments {
 public:
  virtual void writeTo(StandardWriter& writer) const = 0;
  // About how many bytes the arguments take, to make room for at once.
  virtual size_t expectedBytes() const = 0;

 protected:
  ~WrittenArguments() = default;
};

}  // namespace vyn

#endif  // VYN_PLATFORM_WRITTEN_ARGUMENTS_H_
