// Platform views: native views that the host embeds in its UI, and the factory that makes them.
//
// The host owns each view it asked a factory for and lets it go when the widget goes away; the
// view's teardown runs then, from its destructor. Used on the host's platform thread only.
#ifndef VYN_PLATFORM_PLATFORM_VIEW_H_
#define VYN_PLATFORM_PLATFORM_VIEW_H_

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/message_codec.h"
#include "platform/native_view.h"
#include "platform/value.h"

namespace vyn {

class PlatformView {
 public:
  PlatformView() = default;
  PlatformView(const PlatformView&) = delete;
  PlatformView& operator=(const PlatformView&) = delete;
  virtual ~PlatformView() = default;

  // The native view to embed; the same object on every call.
  virtual std::shared_ptr<NativeView> view() = 0;
};

class PlatformViewFactory {
 public:
  PlatformViewFactory() = default;
  PlatformViewFactory(const PlatformViewFactory&) = delete;
  PlatformViewFactory& operator=(const PlatformViewFactory&) = delete;
  virtual ~PlatformViewFactory() = default;

  // The codec that the host decodes creation arguments with; it outlives the factory.
  virtual const MessageCodec& createArgsCodec() const = 0;

  // Makes a view. `arguments` holds the decoded creation arguments, or nothing when the UI sent
  // none. The returned view is shared so that its own callbacks can refer to it weakly; the host
  // keeps the only strong reference.
  virtual std::shared_ptr<PlatformView> create(const Rect& frame, int64_t viewIdentifier,
                                               const std::optional<Value>& arguments) = 0;
};

}  // namespace vyn

#endif  // VYN_PLATFORM_PLATFORM_VIEW_H_
