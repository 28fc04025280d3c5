// The channel on which the UI asks the host for platform views, as the real host's UI side does
// when a platform-view widget is built or goes away, and the calls it carries:
//
//   "create"  {"id": view id, "viewType": text, "params": bytes (the creation arguments as the
//             factory's codec encodes them; left out when there are none), "frame": [x, y, w, h]}
//   "dispose" view id
//
// Each is answered with success (no value) once the host has made or let go of the view, or with
// an error: "unregistered_view_type", "recreating_view" or "bad_arguments" for a creation the host
// cannot make, "unknown_view" for a dispose of no view. The frame is the headless host's own
// addition, as its views have no layout to size them. Constant data and pure functions; any
// thread.
#ifndef VYN_HOST_PLATFORM_VIEWS_CHANNEL_H_
#define VYN_HOST_PLATFORM_VIEWS_CHANNEL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/decoded.h"
#include "platform/method_call.h"
#include "platform/native_view.h"
#include "platform/value.h"

namespace vyn {

inline constexpr char kPlatformViewsChannel[] = "flutter/platform_views";

// A creation as the UI asks for it.
struct PlatformViewRequest {
  int64_t viewId = 0;
  std::string viewType;
  std::optional<std::vector<uint8_t>> params;  // absent: the UI sent no creation arguments
  Rect frame;
};

// The "create" call for `request`.
MethodCall createViewCall(const PlatformViewRequest& request);
// The "dispose" call for `viewId`.
MethodCall disposeViewCall(int64_t viewId);

// The request a "create" call's arguments hold, or what is wrong with them.
Decoded<PlatformViewRequest> readCreateViewArguments(const Value& arguments);

}  // namespace vyn

#endif  // VYN_HOST_PLATFORM_VIEWS_CHANNEL_H_
