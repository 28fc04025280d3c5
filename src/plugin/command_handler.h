// The command handler on a player view's channel: the view's whole command surface.
//
// Holds its view weakly. Called by the host on its platform thread.
#ifndef VYN_PLUGIN_COMMAND_HANDLER_H_
#define VYN_PLUGIN_COMMAND_HANDLER_H_

#include <memory>

#include "platform/method_call.h"

namespace vyn {

class VynTencentPlayerView;

// A handler for `view`'s channel. A call that arrives after the view is gone does nothing and
// gets no reply.
MethodCallHandler makeCommandHandler(std::weak_ptr<VynTencentPlayerView> view);

}  // namespace vyn

#endif  // VYN_PLUGIN_COMMAND_HANDLER_H_
