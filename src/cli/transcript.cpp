#include "cli/transcript.h"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <utility>

#include "cli/json_value.h"

namespace vyn {
namespace {

constexpr std::string_view kSnapshotKeys[] = {
    "type", "positionMs", "durationMs", "bufferedPositionMs", "buffering", "playbackSpeed"};

std::string plain(const Value& v) { return dumpJson(valueToJson(v, Int64Style::kPlain)); }

// Milliseconds as seconds with three decimals: 1500 as "1.500s".
std::string seconds(int64_t ms) {
  const bool negative = ms < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(ms) : static_cast<uint64_t>(ms);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%s%llu.%03llus", negative ? "-" : "",
                static_cast<unsigned long long>(magnitude / 1000),
                static_cast<unsigned long long>(magnitude % 1000));
  return buffer;
}

// A snapshot time as seconds when it is an integer, else as the value it is.
std::string timeOf(const ValueMap& map, std::string_view key) {
  const Value* v = map.find(key);
  if (v == nullptr) return "?";
  if (const int64_t* i = v->getIf<int64_t>()) return seconds(*i);
  if (const int32_t* i = v->getIf<int32_t>()) return seconds(*i);
  return plain(*v);
}

// The shortest text that reads back as `d`: 320 rather than 320.0, for people.
std::string readableNumber(double d) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
  return std::string(buffer, result.ptr);
}

// A colour component to three significant digits: 26/255 reads as 0.102.
std::string component(double d) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3g", d);
  return buffer;
}

std::string padded(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// "   12.345s  view 3    " : the time and who the line is about, in fixed columns.
std::string prefix(int64_t time, const std::string& who) {
  std::string t = seconds(time);
  if (t.size() < 10) t.insert(0, 10 - t.size(), ' ');
  return t + "  " + padded(who, 10);
}

std::string viewLabel(int64_t viewId) { return "view " + std::to_string(viewId); }

Json header(int64_t time, int64_t viewId) {
  Json j = Json::object();
  j["t"] = time;
  j["view"] = viewId;
  return j;
}

std::string wireSuffix(const std::vector<uint8_t>& bytes) {
  return "\n" + std::string(22, ' ') + "bytes " + (bytes.empty() ? "(none)" : toHex(bytes));
}

std::string describeResponse(const MethodResponse& response) {
  if (const Value* value = std::get_if<Value>(&response)) {
    return value->isNull() ? "success" : "success " + plain(*value);
  }
  if (const MethodError* error = std::get_if<MethodError>(&response)) {
    std::string text = "error " + error->code;
    if (error->message) text += " " + dumpJson(Json(*error->message));
    if (!error->details.isNull()) text += " details " + plain(error->details);
    return text;
  }
  return "not implemented";
}

Json responseJson(const MethodResponse& response, Json j) {
  if (const Value* value = std::get_if<Value>(&response)) {
    j["reply"] = "success";
    j["value"] = valueToJson(*value);
  } else if (const MethodError* error = std::get_if<MethodError>(&response)) {
    j["reply"] = "error";
    j["code"] = error->code;
    j["message"] = error->message ? Json(*error->message) : Json(nullptr);
    j["details"] = valueToJson(error->details);
  } else {
    j["reply"] = "notImplemented";
  }
  return j;
}

Json configJson(const TXVodPlayConfig& config, Int64Style style) {
  Json headers = Json::object();
  for (const auto& [name, value] : config.headers()) headers[name] = value;
  Json j = Json::object();
  j["headers"] = std::move(headers);
  j["progressInterval"] = valueToJson(Value(config.progressInterval()), style);
  j["enableAccurateSeek"] = config.enableAccurateSeek();
  j["smoothSwitchBitrate"] = config.smoothSwitchBitrate();
  j["firstStartPlayBufferTime"] = valueToJson(Value(config.firstStartPlayBufferTime()), style);
  j["nextStartPlayBufferTime"] = valueToJson(Value(config.nextStartPlayBufferTime()), style);
  j["maxBufferSize"] = valueToJson(Value(static_cast<double>(config.maxBufferSize())), style);
  j["preferredResolution"] = valueToJson(Value(config.preferredResolution()), style);
  return j;
}

// The operation's arguments as printed: a native view as its number, a listener as true or
// null, a configuration as its eight settings.
Json opArgs(const PlayerOp& op, int rootNumber, Int64Style style) {
  Json args = Json::array();
  if (op.name == "setVodDelegate") {
    const bool set = !op.args.empty() && op.args.front() == Value(true);
    args.push_back(set ? Json(true) : Json(nullptr));
    return args;
  }
  if (op.name == "setupVideoWidget") {
    args.push_back(rootNumber > 0 ? Json(rootNumber) : Json(nullptr));
  }
  if (op.config) args.push_back(configJson(*op.config, style));
  for (const Value& v : op.args) args.push_back(valueToJson(v, style));
  return args;
}

}  // namespace

std::string describeEvent(const Value& payload) {
  const ValueMap* map = payload.getIf<ValueMap>();
  if (map == nullptr) return "(not a map) " + plain(payload);
  std::string text;
  const Value* type = map->find("type");
  const std::string* typeText = type ? type->getIf<std::string>() : nullptr;
  text += padded(typeText ? *typeText : (type ? plain(*type) : "?"), 11);
  text += timeOf(*map, "positionMs") + " / " + timeOf(*map, "durationMs");
  text += "  buffered " + timeOf(*map, "bufferedPositionMs");
  const Value* speed = map->find("playbackSpeed");
  const double* speedValue = speed ? speed->getIf<double>() : nullptr;
  text += "  speed " + (speedValue ? readableNumber(*speedValue) + "x"
                                   : (speed ? plain(*speed) : std::string("?")));
  const Value* buffering = map->find("buffering");
  if (buffering == nullptr || !(*buffering == Value(true) || *buffering == Value(false))) {
    text += "  buffering=" + (buffering ? plain(*buffering) : std::string("?"));
  } else if (*buffering == Value(true)) {
    text += "  (buffering)";
  }
  std::string others;
  for (const auto& [key, value] : *map) {
    const std::string* name = key.getIf<std::string>();
    bool snapshot = false;
    for (std::string_view k : kSnapshotKeys) snapshot = snapshot || (name && *name == k);
    if (snapshot) continue;
    others += " " + (name ? *name : plain(key)) + "=" + plain(value);
  }
  if (!others.empty()) text += "  |" + others;
  return text;
}

Transcript::Transcript(std::ostream& out, TranscriptOptions options)
    : out_(out), options_(options) {}

void Transcript::write(const std::string& line) {
  out_ << line << '\n';
  out_.flush();
}

void Transcript::comment(const std::string& text) {
  if (options_.json) return;
  write(text.empty() ? "" : "# " + text);
}

void Transcript::created(int64_t time, int64_t viewId, int rootNumber, const NativeView& root,
                         const std::optional<Value>& args) {
  const Rect& f = root.frame();
  const Color& c = root.backgroundColor();
  if (options_.json) {
    Json created = Json::object();
    created["root"] = rootNumber;
    created["frame"] = Json::array({f.x, f.y, f.width, f.height});
    created["background"] = Json::array({c.red, c.green, c.blue, c.alpha});
    Json j = header(time, viewId);
    j["created"] = std::move(created);
    write(dumpJson(j));
    return;
  }
  auto number = readableNumber;
  std::string line = prefix(time, viewLabel(viewId)) + "host  created: root " +
                     std::to_string(rootNumber) + ", frame [" + number(f.x) + ", " + number(f.y) +
                     ", " + number(f.width) + ", " + number(f.height) + "], background rgba(" +
                     component(c.red) + ", " + component(c.green) + ", " + component(c.blue) +
                     ", " + component(c.alpha) + ")";
  line += args ? ", args " + plain(*args) : ", no args";
  write(line);
}

void Transcript::destroyed(int64_t time, int64_t viewId) {
  if (options_.json) {
    Json j = header(time, viewId);
    j["destroyed"] = true;
    write(dumpJson(j));
    return;
  }
  write(prefix(time, viewLabel(viewId)) + "host  destroyed");
}

void Transcript::call(int64_t time, int64_t viewId, const std::string& method,
                      const std::optional<Value>& args, const std::vector<uint8_t>& bytes) {
  if (options_.json) {
    Json j = header(time, viewId);
    j["call"] = method;
    if (args) j["args"] = valueToJson(*args);
    if (options_.wire) j["bytes"] = toHex(bytes);
    write(dumpJson(j));
    return;
  }
  std::string line = prefix(time, viewLabel(viewId)) + "->    " + method;
  if (args) line += " " + plain(*args);
  if (options_.wire) line += wireSuffix(bytes);
  write(line);
}

void Transcript::invocation(int64_t viewId, const UiInvocation& invocation) {
  const bool isEvent = invocation.decodeError.empty() && invocation.method == "event";
  if (options_.json) {
    Json j = header(invocation.time, viewId);
    if (!invocation.decodeError.empty()) {
      j["undecodable"] = invocation.decodeError;
    } else if (isEvent) {
      j["event"] = valueToJson(invocation.arguments);
    } else {
      j["invoke"] = invocation.method;
      j["args"] = valueToJson(invocation.arguments);
    }
    if (options_.wire) j["bytes"] = toHex(invocation.bytes);
    write(dumpJson(j));
    return;
  }
  std::string line = prefix(invocation.time, viewLabel(viewId)) + "<-    ";
  if (!invocation.decodeError.empty()) {
    line += "undecodable message: " + invocation.decodeError;
  } else if (isEvent) {
    line += "event " + describeEvent(invocation.arguments);
  } else {
    line += "invoke " + invocation.method + " " + plain(invocation.arguments);
  }
  if (options_.wire) line += wireSuffix(invocation.bytes);
  write(line);
}

void Transcript::reply(int64_t viewId, const UiReply& reply) {
  if (options_.json) {
    Json j = header(reply.time, viewId);
    j["method"] = reply.method;
    if (!reply.decodeError.empty()) {
      j["reply"] = "undecodable";
      j["error"] = reply.decodeError;
    } else {
      j = responseJson(reply.response, std::move(j));
    }
    if (options_.wire) j["bytes"] = toHex(reply.bytes);
    write(dumpJson(j));
    return;
  }
  std::string line = prefix(reply.time, viewLabel(viewId)) + "<-    reply " + reply.method + ": ";
  line += reply.decodeError.empty() ? describeResponse(reply.response)
                                    : "undecodable: " + reply.decodeError;
  if (options_.wire) line += wireSuffix(reply.bytes);
  write(line);
}

void Transcript::playerOp(int64_t time, int64_t player, const PlayerOp& op, int rootNumber) {
  if (!options_.playerLog) return;
  if (options_.json) {
    Json j = Json::object();
    j["t"] = time;
    j["player"] = player;
    j["op"] = op.name;
    j["args"] = opArgs(op, rootNumber, Int64Style::kTagged);
    write(dumpJson(j));
    return;
  }
  std::string args;
  for (const Json& a : opArgs(op, rootNumber, Int64Style::kPlain)) {
    args += (args.empty() ? "" : ", ") + dumpJson(a);
  }
  write(prefix(time, "player " + std::to_string(player)) + "op    " + op.name + "(" + args + ")");
}

}  // namespace vyn
