/*
 * Turns the items of a run into text lines, either readable columns or one JSON object per line,
 * and passes each item on to the observers. Transcript::add hands an item to the one writer picked
 * at construction, whose line() dispatches on the item's type to a render overload; that returns
 * the text, or nothing for an item the form leaves out. Both writers build operation arguments
 * with the same helper but lay out calls, replies and invocations in their own way. The writers
 * hold no state beyond the wire flag, so lines come out in the order of the add calls.
 */
#include "cli/transcript.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "json/json_value.h"
#include "plugin/player_view.h"
#include "plugin/sessions_channel.h"
#include "session/event_message.h"
#include "session/event_types.h"

namespace vyn {

namespace {

// A snapshot time as seconds when it is an integer, else as the value it is.
std::string timeOf(const ValueMap& map, std::string_view key) {
  // An absent key reads "?", while a present value that is no integer prints as JSON, so the two
  // can be told apart. The integer may be held in either width, and getIf matches one type at a
  // time, hence two tries.
  const Value* v = map.find(key);
  if (v == nullptr) return "?";
  if (const int64_t* i = v->getIf<int64_t>()) return secondsText(*i);
  if (const int32_t* i = v->getIf<int32_t>()) return secondsText(*i);
  return plainJson(*v);
}

// The shortest text that reads back as `d`: 320 rather than 320.0, for people.
std::string readableNumber(double d) {
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
  // the result's error code needs no check. to_chars writes no terminating null, which is why the
  // string ends at result.ptr.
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

// Pads on the right only. Text longer than the width is kept whole, so a long label pushes its
// line to the right rather than losing characters.
std::string padded(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// "   12.345s  view 3    " : the time and who the line is about, in fixed columns.
std::string prefix(int64_t time, const std::string& who) {
  // The time is right-aligned in 10 columns: "12.345s" has 7 characters and gets 3 spaces in
  // front. With the 2 spaces and the 10 columns of `who`, a prefix is 22 wide as long as neither
  // part overflows; wireSuffix relies on that number.
  std::string t = secondsText(time);
  if (t.size() < 10) t.insert(0, 10 - t.size(), ' ');
  return t + "  " + padded(who, 10);
}

std::string viewLabel(int64_t viewId) { return "view " + std::to_string(viewId); }
// Who the lines of the plugin's sessions channel are about.
constexpr char kSessionsLabel[] = "sessions";

// Starts the JSON line of anything about one view; the callers add their own keys to the returned
// object. The time stays a bare number here, not the seconds text of the readable form.
Json header(int64_t time, int64_t viewId) {
  Json j = Json::object();
  j["t"] = time;
  j["view"] = viewId;
  return j;
}

// Has "channel" where header() has "view", so a reader of the JSON lines tells the two kinds apart
// by which key is there.
Json sessionsHeader(int64_t time) {
  Json j = Json::object();
  j["t"] = time;
  j["channel"] = kSessionsChannelName;
  return j;
}

// Indents by 22, the width of prefix() (10 + 2 + 10), so the bytes start under the text that
// follows the prefix. Change the columns there and this number has to follow.
std::string wireSuffix(const std::vector<uint8_t>& bytes) {
  return "\n" + std::string(22, ' ') + "bytes " + (bytes.empty() ? "(none)" : toHex(bytes));
}

// A success that carries null prints as the bare word, since most of the detail would be noise.
// The error message goes through dumpJson to get quotes, which keep it apart from the bare code
// before it and the details after it.
std::string describeResponse(const MethodResponse& response) {
  if (const Value* value = std::get_if<Value>(&response)) {
    return value->isNull() ? "success" : "success " + plainJson(*value);
  }
  if (const MethodError* error = std::get_if<MethodError>(&response)) {
    std::string text = "error " + error->code;
    if (error->message) text += " " + dumpJson(Json(*error->message));
    if (!error->details.isNull()) text += " details " + plainJson(error->details);
    return text;
  }
  return "not implemented";
}

// Adds the outcome to the object passed in, so the caller's keys stay. Unlike the readable text,
// nulls are written out: every error has "code", "message" and "details", and every success has
// "value".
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
  // As any map value prints, so that one whose names look like the JSON form's own tags (a "$"
  // header) is tagged and reads back as it was.
  ValueMap headers;
  for (const auto& [name, value] : config.headers()) headers.set(name, Value(value));
  Json j = Json::object();
  j["headers"] = valueToJson(Value(std::move(headers)), style);
  // Numbers go through valueToJson so that `style` decides how integers print; the two booleans
  // below have just one form and are assigned directly.
  j["progressInterval"] = valueToJson(Value(config.progressInterval()), style);
  j["enableAccurateSeek"] = config.enableAccurateSeek();
  j["smoothSwitchBitrate"] = config.smoothSwitchBitrate();
  j["firstStartPlayBufferTime"] = valueToJson(Value(config.firstStartPlayBufferTime()), style);
  j["nextStartPlayBufferTime"] = valueToJson(Value(config.nextStartPlayBufferTime()), style);
  // The cast makes this a double value whatever number type the getter returns.
  j["maxBufferSize"] = valueToJson(Value(static_cast<double>(config.maxBufferSize())), style);
  j["preferredResolution"] = valueToJson(Value(config.preferredResolution()), style);
  return j;
}

// The operation's arguments as printed: a native view as its number, a listener as true or
// null, a configuration as its eight settings.
Json opArgs(const PlayerOp& op, int rootNumber, Int64Style style) {
  Json args = Json::array();
  // Only a first argument of exactly true counts as a listener being set; an empty list or any
  // other value prints null. The early return keeps that argument from being printed a second time
  // by the loop below.
  if (op.name == "setVodDelegate") {
    const bool set = !op.args.empty() && op.args.front() == Value(true);
    args.push_back(set ? Json(true) : Json(nullptr));
    return args;
  }
  // The view comes first, then the configuration, then the remaining arguments. A root number of 0
  // or less stands for no view and prints null, so the argument keeps its place.
  if (op.name == "setupVideoWidget") {
    args.push_back(rootNumber > 0 ? Json(rootNumber) : Json(nullptr));
  }
  if (op.config) args.push_back(configJson(*op.config, style));
  for (const Value& v : op.args) args.push_back(valueToJson(v, style));
  return args;
}

}  // namespace

// Copes with any payload: a missing key shows as "?" and a value of an unexpected type as its
// JSON, so a malformed event still gets a line that shows what is odd about it.
std::string describeEvent(const Value& payload) {
  const ValueMap* map = payload.getIf<ValueMap>();
  if (map == nullptr) return "(not a map) " + plainJson(payload);
  std::string text;
  const Value* type = map->find(snapshot_key::kType);
  const std::string* typeText = type ? type->getIf<std::string>() : nullptr;
  text += padded(typeText ? *typeText : (type ? plainJson(*type) : "?"), 11);
  text += timeOf(*map, snapshot_key::kPositionMs) + " / " + timeOf(*map, snapshot_key::kDurationMs);
  text += "  buffered " + timeOf(*map, snapshot_key::kBufferedPositionMs);
  const Value* speed = map->find(snapshot_key::kPlaybackSpeed);
  // Only a double gets the "x": 1.5 prints as "1.5x" and 1.0 as "1x". A speed sent as an integer
  // falls through to plain JSON without it, which makes the different type visible.
  const double* speedValue = speed ? speed->getIf<double>() : nullptr;
  text += "  speed " + (speedValue ? readableNumber(*speedValue) + "x"
                                   : (speed ? plainJson(*speed) : std::string("?")));
  const Value* buffering = map->find(snapshot_key::kBuffering);
  // The flag has three outcomes: true adds "(buffering)", false adds nothing, and anything else, a
  // missing key included, is spelled out after "buffering=".
  if (buffering == nullptr || !(*buffering == Value(true) || *buffering == Value(false))) {
    text += "  buffering=" + (buffering ? plainJson(*buffering) : std::string("?"));
  } else if (*buffering == Value(true)) {
    text += "  (buffering)";
  }
  std::string others;
  for (const auto& [entry, value] : *map) {
    const std::string* name = entry.getIf<std::string>();
    // A key that is not a string can never be a snapshot key, so such an entry is listed among the
    // others with its key as JSON.
    const bool snapshot =
        name != nullptr && std::ranges::find(kSnapshotKeys, *name) != std::end(kSnapshotKeys);
    if (snapshot) continue;
    others += " " + (name ? *name : plainJson(entry)) + "=" + plainJson(value);
  }
  // The bar appears only when something follows it; each entry in `others` already begins with its
  // own space.
  if (!others.empty()) text += "  |" + others;
  return text;
}

// Renders items as lines of one form.
class TranscriptWriter {
 public:
  TranscriptWriter() = default;
  TranscriptWriter(const TranscriptWriter&) = delete;
  TranscriptWriter& operator=(const TranscriptWriter&) = delete;
  // Virtual because the transcript owns its writer through a pointer to this base and deletes it
  // that way.
  virtual ~TranscriptWriter() = default;

  // The item's line, or nothing for an item this form leaves out.
  virtual std::optional<std::string> line(const TranscriptItem& item) const = 0;
};

namespace {

// The readable form: a time column, who the line is about, and what happened.
class ReadableWriter final : public TranscriptWriter {
 public:
  explicit ReadableWriter(bool wire) : wire_(wire) {}

  std::optional<std::string> line(const TranscriptItem& item) const override {
    // The generic lambda lets overload resolution pick the render for the item's type. A new kind
    // of item therefore needs a render in both writers before the code compiles.
    return std::visit([this](const auto& i) { return render(i); }, item);
  }

 private:
  std::optional<std::string> render(const CommentItem& item) const {
    // An empty comment returns an empty string, not an empty optional, so it is written as a blank
    // line and the spacing of the scenario survives.
    return item.text.empty() ? "" : "# " + item.text;
  }

  std::optional<std::string> render(const CreatedItem& item) const {
    const Rect& f = item.frame;
    const Color& c = item.background;
    auto number = readableNumber;
    std::string line = prefix(item.time, viewLabel(item.viewId)) + "host  created: channel " +
                       playerViewChannelName(item.viewId) + ", root " +
                       std::to_string(item.rootNumber) + ", frame [" + number(f.x) + ", " +
                       number(f.y) + ", " + number(f.width) + ", " + number(f.height) +
                       "], background rgba(" + component(c.red) + ", " + component(c.green) + ", " +
                       component(c.blue) + ", " + component(c.alpha) + ")";
    // Absent arguments read "no args", while arguments that are present but null read "args null".
    line += item.args ? ", args " + plainJson(*item.args) : ", no args";
    return line;
  }

  std::optional<std::string> render(const DestroyedItem& item) const {
    return prefix(item.time, viewLabel(item.viewId)) + "host  destroyed";
  }

  std::optional<std::string> render(const CallItem& item) const {
    return callLine(item.time, viewLabel(item.viewId), item.method, item.args, item.bytes);
  }

  std::optional<std::string> render(const SessionsCallItem& item) const {
    return callLine(item.time, kSessionsLabel, item.method, item.args, item.bytes);
  }

  std::optional<std::string> render(const InvocationItem& item) const {
    // The markers "<-", "x-", "->", "op" and "host" are each padded to 6 characters, so the text
    // after them starts in the same column on every line.
    return invocationLine(item.viewId, item.invocation, "<-    ", "");
  }

  std::optional<std::string> render(const DiscardedItem& item) const {
    return invocationLine(item.viewId, item.invocation, "x-    ",
                          " (discarded: no handler on the channel yet, and its buffer was full)");
  }

  std::string invocationLine(int64_t viewId, const UiInvocation& invocation, const char* arrow,
                             const char* note) const {
    std::string line = prefix(invocation.time, viewLabel(viewId)) + arrow;
    // The decode error is tested first, so the method and arguments are read only for a message
    // that did decode.
    if (!invocation.decodeError.empty()) {
      line += "undecodable message: " + invocation.decodeError;
    } else if (invocation.method == kEventMethod) {
      line += "event " + describeEvent(invocation.arguments);
    } else {
      line += "invoke " + invocation.method + " " + plainJson(invocation.arguments);
    }
    line += note;
    if (wire_) line += wireSuffix(invocation.bytes);
    return line;
  }

  std::optional<std::string> render(const ReplyItem& item) const {
    return replyLine(viewLabel(item.viewId), item.reply);
  }

  std::optional<std::string> render(const SessionsReplyItem& item) const {
    return replyLine(kSessionsLabel, item.reply);
  }

  std::string callLine(int64_t time, const std::string& who, const std::string& method,
                       const std::optional<Value>& args, const std::vector<uint8_t>& bytes) const {
    std::string line = prefix(time, who) + "->    " + method;
    // Nothing follows the method when the call carries no arguments; an explicit null still prints
    // as null.
    if (args) line += " " + plainJson(*args);
    if (wire_) line += wireSuffix(bytes);
    return line;
  }

  std::string replyLine(const std::string& who, const UiReply& reply) const {
    std::string line = prefix(reply.time, who) + "<-    reply " + reply.method + ": ";
    line += reply.decodeError.empty() ? describeResponse(reply.response)
                                      : "undecodable: " + reply.decodeError;
    if (wire_) line += wireSuffix(reply.bytes);
    return line;
  }

  std::optional<std::string> render(const PlayerOpItem& item) const {
    std::string args;
    // The separator goes in front of every argument but the first, for which `args` is still
    // empty. A setupVideoWidget with root number 2 and no other arguments gives
    // "setupVideoWidget(2)"; with root number 0 it gives "setupVideoWidget(null)".
    for (const Json& a : opArgs(item.op, item.rootNumber, Int64Style::kPlain)) {
      args += (args.empty() ? "" : ", ") + dumpJson(a);
    }
    return prefix(item.time, "player " + std::to_string(item.player)) + "op    " + item.op.name +
           "(" + args + ")";
  }

  // The record's own bookkeeping, for the reports.
  std::optional<std::string> render(const SessionMadeItem&) const { return std::nullopt; }
  std::optional<std::string> render(const ReleasedItem&) const { return std::nullopt; }
  std::optional<std::string> render(const RunEndItem&) const { return std::nullopt; }

  const bool wire_;
};

// One JSON object per line, every value exact.
class JsonWriter final : public TranscriptWriter {
 public:
  explicit JsonWriter(bool wire) : wire_(wire) {}

  std::optional<std::string> line(const TranscriptItem& item) const override {
    return std::visit([this](const auto& i) { return render(i); }, item);
  }

 private:
  // Narration is for people.
  std::optional<std::string> render(const CommentItem&) const { return std::nullopt; }

  std::optional<std::string> render(const CreatedItem& item) const {
    const Rect& f = item.frame;
    const Color& c = item.background;
    // Nested under one key, so the top level of the line holds just the header and "created", and
    // that key alone tells what kind of line it is.
    Json created = Json::object();
    created["channel"] = playerViewChannelName(item.viewId);
    created["root"] = item.rootNumber;
    created["frame"] = Json::array({f.x, f.y, f.width, f.height});
    created["background"] = Json::array({c.red, c.green, c.blue, c.alpha});
    Json j = header(item.time, item.viewId);
    j["created"] = std::move(created);
    return dumpJson(j);
  }

  std::optional<std::string> render(const DestroyedItem& item) const {
    Json j = header(item.time, item.viewId);
    j["destroyed"] = true;
    return dumpJson(j);
  }

  std::optional<std::string> render(const CallItem& item) const {
    // Calls to a view and calls on the sessions channel differ only in the header they start from;
    // callLine adds the same keys to both.
    return callLine(header(item.time, item.viewId), item.method, item.args, item.bytes);
  }

  std::optional<std::string> render(const SessionsCallItem& item) const {
    return callLine(sessionsHeader(item.time), item.method, item.args, item.bytes);
  }

  std::optional<std::string> render(const InvocationItem& item) const {
    const UiInvocation& invocation = item.invocation;
    Json j = invocationJson(header(invocation.time, item.viewId), invocation);
    if (wire_) j["bytes"] = toHex(invocation.bytes);
    return dumpJson(j);
  }

  // What the UI would have received, under "discarded".
  std::optional<std::string> render(const DiscardedItem& item) const {
    const UiInvocation& invocation = item.invocation;
    Json j = header(invocation.time, item.viewId);
    // Starts from an empty object instead of the header, so "event" or "invoke" sits inside
    // "discarded" and a search for top-level events does not count one the UI never got. The bytes
    // stay at the top level, as on other lines.
    j["discarded"] = invocationJson(Json::object(), invocation);
    if (wire_) j["bytes"] = toHex(invocation.bytes);
    return dumpJson(j);
  }

  // Adds exactly one of "undecodable", "event" or "invoke" to the object it is given; "args" goes
  // only with "invoke".
  static Json invocationJson(Json j, const UiInvocation& invocation) {
    if (!invocation.decodeError.empty()) {
      j["undecodable"] = invocation.decodeError;
    } else if (invocation.method == kEventMethod) {
      j["event"] = valueToJson(invocation.arguments);
    } else {
      j["invoke"] = invocation.method;
      j["args"] = valueToJson(invocation.arguments);
    }
    return j;
  }

  std::optional<std::string> render(const ReplyItem& item) const {
    return replyLine(header(item.reply.time, item.viewId), item.reply);
  }

  std::optional<std::string> render(const SessionsReplyItem& item) const {
    return replyLine(sessionsHeader(item.reply.time), item.reply);
  }

  std::string callLine(Json j, const std::string& method, const std::optional<Value>& args,
                       const std::vector<uint8_t>& bytes) const {
    j["call"] = method;
    // The key is left out when the call has no arguments, which keeps that case distinct from
    // "args": null.
    if (args) j["args"] = valueToJson(*args);
    if (wire_) j["bytes"] = toHex(bytes);
    return dumpJson(j);
  }

  std::string replyLine(Json j, const UiReply& reply) const {
    j["method"] = reply.method;
    if (!reply.decodeError.empty()) {
      j["reply"] = "undecodable";
      j["error"] = reply.decodeError;
    } else {
      // The object is moved in and assigned back, so the header and "method" set above are kept.
      // "reply" ends up as "success", "error", "notImplemented" or, from the branch above,
      // "undecodable".
      j = responseJson(reply.response, std::move(j));
    }
    if (wire_) j["bytes"] = toHex(reply.bytes);
    return dumpJson(j);
  }

  std::optional<std::string> render(const PlayerOpItem& item) const {
    Json j = Json::object();
    j["t"] = item.time;
    j["player"] = item.player;
    j["op"] = item.op.name;
    // Tagged integers here, plain ones in the readable form: the same arguments, but JSON lines
    // have to keep values exact.
    j["args"] = opArgs(item.op, item.rootNumber, Int64Style::kTagged);
    return dumpJson(j);
  }

  // The record's own bookkeeping, for the reports.
  std::optional<std::string> render(const SessionMadeItem&) const { return std::nullopt; }
  std::optional<std::string> render(const ReleasedItem&) const { return std::nullopt; }
  std::optional<std::string> render(const RunEndItem&) const { return std::nullopt; }

  const bool wire_;
};

// The writer for `options`: readable or JSON, with or without the bytes.
std::unique_ptr<TranscriptWriter> makeTranscriptWriter(const TranscriptOptions& options) {
  // The wire flag is copied into the writer, which keeps no reference to the options.
  if (options.json) return std::make_unique<JsonWriter>(options.wire);
  return std::make_unique<ReadableWriter>(options.wire);
}

}  // namespace

Transcript::Transcript(std::ostream& out, TranscriptOptions options)
    : out_(out), options_(options), writer_(makeTranscriptWriter(options)) {}

// Defined here and not in the header because destroying the unique_ptr needs the complete
// TranscriptWriter, which the header only declares.
Transcript::~Transcript() = default;

void Transcript::add(const TranscriptItem& item) {
  // The player log option holds back only the written line; the observers at the end still get the
  // operation.
  const bool shown = options_.playerLog || !std::holds_alternative<PlayerOpItem>(item);
  if (shown) {
    // An empty optional means this form has no line for the item, so not even a line break is
    // written.
    if (std::optional<std::string> line = writer_->line(item)) {
      out_ << *line << '\n';
      out_.flush();
    }
  }
  // Observers run in the order they were added, after the line is out. None may call addObserver
  // on this transcript from here, since growing the vector would invalidate the loop.
  for (const Observer& observer : observers_) observer(item);
}

}  // namespace vyn
