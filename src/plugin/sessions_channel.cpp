#include "plugin/sessions_channel.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "platform/method_channel.h"
#include "session/session.h"
#include "session/session_store.h"
#include "session/source_loading.h"

namespace vyn {
namespace {

constexpr std::string_view kPrepareKeys[] = {kControllerIdKey,        kLoadUrlKey,
                                             kLoadHeadersKey,         kLoadStartPositionMsKey,
                                             kLoadPrepareBufferMsKey, kLoadBufferAheadMsKey};
constexpr std::string_view kDisposeKeys[] = {kControllerIdKey};
constexpr std::string_view kConfigureKeys[] = {kPlayerPoolSizeKey};

// The session of the controller id, found or added, with the source loaded as a load with
// autoplay off would load it, unless it has one already.
const SessionsError* prepare(const PlayerViewContext& context, const ValueMap* args) {
  const std::optional<int64_t> controllerId = readControllerId(args);
  if (!controllerId) return &kBadControllerId;
  std::optional<LoadRequest> request = readLoadRequest(args);
  if (!request) return &kBadUrl;
  // Prepared, not played: the vendor's player started without autoplay opens the source, decodes
  // the first frame and holds it.
  request->autoplay = false;
  const std::shared_ptr<TencentPlayerSession> session = findOrAddSession(context, *controllerId);
  if (!session->hasSource()) session->load(request);
  return nullptr;
}

const SessionsError* dispose(const PlayerViewContext& context, const ValueMap* args) {
  const std::optional<int64_t> controllerId = readControllerId(args);
  if (!controllerId) return &kBadControllerId;
  disposeSession(*context.store, *controllerId);
  return nullptr;
}

// Sets how many idle players the pool keeps (held within 0 and its most).
const SessionsError* configure(const PlayerViewContext& context, const ValueMap* args) {
  const std::optional<int64_t> size = readIn(args, kPlayerPoolSizeKey, readInt64);
  if (!size) return &kBadConfiguration;
  context.players->setCapacity(static_cast<size_t>(std::max<int64_t>(*size, 0)));
  return nullptr;
}

constexpr SessionsCommand kCommands[] = {
    {sessions_command_name::kPrepare, kPrepareKeys, &prepare},
    {sessions_command_name::kDispose, kDisposeKeys, &dispose},
    {sessions_command_name::kConfigure, kConfigureKeys, &configure},
};

}  // namespace

std::span<const SessionsCommand> sessionsCommandTable() { return kCommands; }

void VynTencentPlayerSessionsChannel::registerOn(const std::shared_ptr<BinaryMessenger>& messenger,
                                                 PlayerViewContext context) {
  auto channel = std::make_shared<const VynTencentPlayerSessionsChannel>(std::move(context));
  // The handler lives in the messenger; the method channel that installs it is not needed after.
  MethodChannel(kSessionsChannelName, messenger)
      .setMethodCallHandler([channel](const MethodCall& call, const MethodReply& reply) {
        channel->handle(call, reply);
      });
}

VynTencentPlayerSessionsChannel::VynTencentPlayerSessionsChannel(PlayerViewContext context)
    : context_(std::move(context)) {}

void VynTencentPlayerSessionsChannel::handle(const MethodCall& call,
                                             const MethodReply& reply) const {
  const auto command =
      std::find_if(std::begin(kCommands), std::end(kCommands),
                   [&](const SessionsCommand& c) { return c.method == call.method; });
  if (command == std::end(kCommands)) {
    reply(kMethodNotImplemented);
    return;
  }
  if (const SessionsError* error = command->run(context_, readTextKeyedMap(call.arguments))) {
    reply(
        MethodError{std::string(error->code), std::string(error->message), Value(), std::nullopt});
    return;
  }
  reply(Value());
}

}  // namespace vyn
