/*
 * Turns platform-view requests into method calls and a creation's arguments back into a request.
 * `createViewCall` and `readCreateViewArguments` share the keys below, so a key changed here
 * changes on both sides at once, while a dispose carries the bare id and no map.
 */
#include "host/platform_views_channel.h"

#include <utility>

namespace vyn {
namespace {

constexpr char kId[] = "id";
constexpr char kViewType[] = "viewType";
constexpr char kParams[] = "params";
constexpr char kFrame[] = "frame";

}  // namespace

MethodCall createViewCall(const PlatformViewRequest& request) {
  ValueMap args;
  args.set(kId, Value(request.viewId));
  args.set(kViewType, Value(request.viewType));
  if (request.params) args.set(kParams, Value(*request.params));
  const Rect& f = request.frame;
  args.set(kFrame, Value(Value::Float64List{f.x, f.y, f.width, f.height}));
  return MethodCall{"create", Value(std::move(args))};
}

MethodCall disposeViewCall(int64_t viewId) { return MethodCall{"dispose", Value(viewId)}; }

Decoded<PlatformViewRequest> readCreateViewArguments(const Value& arguments) {
  const ValueMap* args = readTextKeyedMap(arguments);
  PlatformViewRequest request;
  const std::optional<int64_t> id = readIn(args, kId, readInt64);
  const std::string* viewType = readIn(args, kViewType, readText);
  // The id and the type are required; the other two keys may be missing.
  if (!id || viewType == nullptr) {
    return Decoded<PlatformViewRequest>::failure("a creation names its view id and type");
  }
  request.viewId = *id;
  request.viewType = *viewType;
  // Without the key `params` stays nullopt, which keeps "no arguments" apart from an empty byte
  // list.
  if (const Value* params = findIn(args, kParams)) {
    const Value::Bytes* bytes = params->getIf<Value::Bytes>();
    if (bytes == nullptr) return Decoded<PlatformViewRequest>::failure("params are no bytes");
    request.params = *bytes;
  }
  if (const Value* frame = findIn(args, kFrame)) {
    const Value::Float64List* f = frame->getIf<Value::Float64List>();
    // The size is checked before the indexed reads: a list of three numbers fails here instead of
    // being read past its end at index 3.
    if (f == nullptr || f->size() != 4) {
      return Decoded<PlatformViewRequest>::failure("a frame is four numbers");
    }
    request.frame = Rect{(*f)[0], (*f)[1], (*f)[2], (*f)[3]};
  }
  return request;
}

}  // namespace vyn
