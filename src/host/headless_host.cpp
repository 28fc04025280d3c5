/*
 * Keeps view factories by type and live views by id, and creates and destroys views both for
 * direct callers and for calls that arrive on the platform-views channel. Both routes meet in
 * createViewFromBytes, which decodes the arguments, runs the factory and records the view, and in
 * destroyView, which forgets the view and then drops the reference. A factory has to be registered
 * through the registrar before a view of its type can be created.
 */
#include "host/headless_host.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "platform/method_channel.h"

namespace vyn {

class HeadlessHost::Registrar final : public PluginRegistrar {
 public:
  explicit Registrar(HeadlessHost& host) : host_(host) {}

  std::shared_ptr<BinaryMessenger> messenger() override { return host_.messenger_.platformEnd(); }

  void registerViewFactory(std::unique_ptr<PlatformViewFactory> factory,
                           const std::string& factoryId) override {
    // A null factory is ignored, and a second one under the same id replaces the first.
    if (factory) host_.factories_[factoryId] = std::move(factory);
  }

 private:
  // The host owns the registrar.
  HeadlessHost& host_;
};

// Members are built in the order the header declares them, so the loop exists before the messenger
// that posts to it and, in reverse, goes after it.
HeadlessHost::HeadlessHost(TaskLoop::Clock clock)
    : loop_(clock), messenger_(loop_), registrar_(std::make_unique<Registrar>(*this)) {
  // The messenger keeps the handler no longer than the host keeps the messenger.
  MethodChannel(kPlatformViewsChannel, messenger_.platformEnd())
      .setMethodCallHandler([this](const MethodCall& call, const MethodReply& reply) {
        reply(platformViewsCall(call));
      });
}

HeadlessHost::~HeadlessHost() {
  // A copy: each destroyView edits the order.
  const std::vector<int64_t> order = creationOrder_;
  for (int64_t viewId : order) destroyView(viewId);
}

PluginRegistrar& HeadlessHost::registrar() { return *registrar_; }

HeadlessHost::Creation HeadlessHost::createView(int64_t viewId, const std::string& viewType,
                                                const std::optional<Value>& arguments,
                                                const Rect& frame) {
  std::optional<std::vector<uint8_t>> encoded;
  // The factory is needed here only for its codec. Without arguments the lookup is left to
  // createViewFromBytes, which reports an unknown type in the same words.
  if (arguments) {
    auto factory = factories_.find(viewType);
    if (factory == factories_.end()) return {nullptr, "no view factory for type " + viewType};
    encoded = factory->second->createArgsCodec().encodeMessage(*arguments);
  }
  return createViewFromBytes(viewId, viewType, encoded, frame);
}

HeadlessHost::Creation HeadlessHost::createViewFromBytes(
    int64_t viewId, const std::string& viewType,
    const std::optional<std::vector<uint8_t>>& encodedArguments, const Rect& frame) {
  auto found = factories_.find(viewType);
  if (found == factories_.end()) return {nullptr, "no view factory for type " + viewType};
  if (hasView(viewId)) return {nullptr, "view id " + std::to_string(viewId) + " is in use"};
  PlatformViewFactory& factory = *found->second;

  // Stays empty when no bytes were sent, so the factory can tell that from arguments that decode
  // to null.
  std::optional<Value> arguments;
  if (encodedArguments) {
    Decoded<Value> decoded = factory.createArgsCodec().decodeMessage(*encodedArguments);
    if (!decoded.ok()) return {nullptr, "creation arguments do not decode: " + decoded.error()};
    arguments = std::move(decoded.value());
  }

  std::shared_ptr<PlatformView> view = factory.create(frame, viewId, arguments);
  if (!view) return {nullptr, "the factory made no view"};
  std::shared_ptr<NativeView> root = view->view();
  // A view without a native view cannot be embedded; it goes again at once.
  if (!root) return {nullptr, "the view has no native view"};
  // Recorded only after every check has passed, so a failed creation leaves no trace; while the
  // factory runs, hasView is still false for this id.
  views_.emplace(viewId, std::move(view));
  creationOrder_.push_back(viewId);
  return {std::move(root), ""};
}

bool HeadlessHost::destroyView(int64_t viewId) {
  auto it = views_.find(viewId);
  if (it == views_.end()) return false;
  // Out of the registry before the teardown runs, so the teardown sees the view gone.
  std::shared_ptr<PlatformView> view = std::move(it->second);
  views_.erase(it);
  // The search always finds the id, because views_ and creationOrder_ are filled and emptied
  // together.
  creationOrder_.erase(std::find(creationOrder_.begin(), creationOrder_.end(), viewId));
  view.reset();
  return true;
}

MethodResponse HeadlessHost::platformViewsCall(const MethodCall& call) {
  const auto error = [](const char* code, std::string message) -> MethodResponse {
    return MethodError{code, std::move(message), Value(), std::nullopt};
  };
  if (call.method == "dispose") {
    const std::optional<int64_t> viewId = readInt64(call.arguments);
    // Arguments that are no integer get the same answer as an unknown id.
    if (!viewId || !destroyView(*viewId)) return error("unknown_view", "there is no such view");
    return Value();
  }
  if (call.method != "create") return kMethodNotImplemented;
  Decoded<PlatformViewRequest> request = readCreateViewArguments(call.arguments);
  if (!request.ok()) return error("bad_arguments", request.error());
  const PlatformViewRequest& r = request.value();
  // This check and the next repeat those in createViewFromBytes so that each gets its own error
  // code; whatever fails after them is answered "bad_arguments".
  if (hasView(r.viewId)) {
    return error("recreating_view", "view id " + std::to_string(r.viewId) + " is in use");
  }
  if (!factories_.contains(r.viewType)) {
    return error("unregistered_view_type", "no view factory for type " + r.viewType);
  }
  const Creation made = createViewFromBytes(r.viewId, r.viewType, r.params, r.frame);
  if (creationObserver_) creationObserver_(r.viewId, made);
  if (!made.ok()) return error("bad_arguments", made.error);
  return Value();
}

PlatformView* HeadlessHost::view(int64_t viewId) const {
  auto it = views_.find(viewId);
  return it == views_.end() ? nullptr : it->second.get();
}

}  // namespace vyn
