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

constexpr std::string_view kPrepareKeys[] = {
    kControllerIdKey,        kLoadUrlKey,           kLoadHeadersKey, kLoadStartPositionMsKey,
    kLoadPrepareBufferMsKey, kLoadBufferAheadMsKey, kLoadCacheKeyKey};
constexpr std::string_view kDisposeKeys[] = {kControllerIdKey};
constexpr std::string_view kConfigureKeys[] = {kPlayerPoolSizeKey, kPreloadConcurrencyKey,
                                               kPreloadNewestFirstKey, kCacheMaxBytesKey};
constexpr std::string_view kPreloadKeys[] = {kLoadUrlKey, kLoadHeadersKey, kLoadCacheKeyKey,
                                             kPreloadBytesKey, kPreloadDurationMsKey};
constexpr std::string_view kCancelPreloadKeys[] = {kLoadUrlKey, kLoadCacheKeyKey};

// Answers at once: success with no value, or `error`.
void answer(const MethodReply& reply, const SessionsError* error) {
  if (error == nullptr) {
    reply(Value());
    return;
  }
  reply(MethodError{std::string(error->code), std::string(error->message), Value(), std::nullopt});
}

// The session of the controller id, found or added, with the source loaded as a load with
// autoplay off would load it, unless it has one already.
const SessionsError* prepareSession(const PlayerViewContext& context, const ValueMap* args) {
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

void prepare(const PlayerViewContext& context, const ValueMap* args, const MethodReply& reply) {
  answer(reply, prepareSession(context, args));
}

void dispose(const PlayerViewContext& context, const ValueMap* args, const MethodReply& reply) {
  const std::optional<int64_t> controllerId = readControllerId(args);
  if (controllerId) disposeSession(*context.store, *controllerId);
  answer(reply, controllerId ? nullptr : &kBadControllerId);
}

// Sets what the arguments name, when they name at least one setting and each of its kind;
// otherwise nothing.
const SessionsError* configureFrom(const PlayerViewContext& context, const ValueMap* args) {
  const std::optional<int64_t> poolSize = readIn(args, kPlayerPoolSizeKey, readInt64);
  const std::optional<int64_t> concurrency = readIn(args, kPreloadConcurrencyKey, readInt64);
  const std::optional<bool> newestFirst = readIn(args, kPreloadNewestFirstKey, readBool);
  const std::optional<int64_t> cacheBytes = readIn(args, kCacheMaxBytesKey, readInt64);
  const bool any = poolSize || concurrency || newestFirst || cacheBytes;
  const bool wrongKind = (findIn(args, kPlayerPoolSizeKey) && !poolSize) ||
                         (findIn(args, kPreloadConcurrencyKey) && !concurrency) ||
                         (findIn(args, kPreloadNewestFirstKey) && !newestFirst) ||
                         (findIn(args, kCacheMaxBytesKey) && !cacheBytes);
  if (!any || wrongKind) return &kBadConfiguration;
  if (poolSize) context.players->setCapacity(static_cast<size_t>(std::max<int64_t>(*poolSize, 0)));
  if (concurrency) {
    context.preloads->setConcurrency(static_cast<size_t>(std::max<int64_t>(*concurrency, 0)));
  }
  if (newestFirst) context.preloads->setNewestFirst(*newestFirst);
  if (cacheBytes && context.preloads->preloader() != nullptr) {
    context.preloads->preloader()->setMaxCacheBytes(std::max<int64_t>(*cacheBytes, 0));
  }
  return nullptr;
}

void configure(const PlayerViewContext& context, const ValueMap* args, const MethodReply& reply) {
  answer(reply, configureFrom(context, args));
}

// Queues the fetch of a source's start into the cache; answered when it is in, or failed.
void preload(const PlayerViewContext& context, const ValueMap* args, const MethodReply& reply) {
  // The url and headers as a load reads them.
  std::optional<LoadRequest> source = readLoadRequest(args);
  if (!source) {
    answer(reply, &kBadUrl);
    return;
  }
  VodPreloadRequest request;
  request.url = std::move(source->url);
  request.headers = std::move(source->headers);
  request.cacheKey = std::move(source->cacheKey);
  request.bytes = std::max<int64_t>(readIn(args, kPreloadBytesKey, readInt64).value_or(0), 0);
  if (request.bytes == 0) {
    request.durationMs =
        std::max<int64_t>(readIn(args, kPreloadDurationMsKey, readInt64).value_or(0), 0);
  }
  if (request.bytes == 0 && request.durationMs == 0) {
    answer(reply, &kBadPreload);
    return;
  }
  context.preloads->add(std::move(request), reply);
}

// Cancels the preloads of a url or a cache key; each is answered as cancelled.
void cancelPreload(const PlayerViewContext& context, const ValueMap* args,
                   const MethodReply& reply) {
  const std::string* url = readIn(args, kLoadUrlKey, readText);
  const std::string* key = readIn(args, kLoadCacheKeyKey, readText);
  const std::string trimmed(url ? trimUrl(*url) : std::string_view());
  if (trimmed.empty() && (key == nullptr || key->empty())) {
    answer(reply, &kBadCancelPreload);
    return;
  }
  context.preloads->cancel(trimmed, key ? *key : std::string());
  answer(reply, nullptr);
}

constexpr SessionsCommand kCommands[] = {
    {sessions_command_name::kPrepare, kPrepareKeys, &prepare},
    {sessions_command_name::kDispose, kDisposeKeys, &dispose},
    {sessions_command_name::kConfigure, kConfigureKeys, &configure},
    {sessions_command_name::kPreload, kPreloadKeys, &preload},
    {sessions_command_name::kCancelPreload, kCancelPreloadKeys, &cancelPreload},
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
  command->run(context_, readTextKeyedMap(call.arguments), reply);
}

}  // namespace vyn
