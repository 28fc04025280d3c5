/*
 * Turns one line of scenario text into a blank, a comment, a typed step or a single error message.
 * The line is trimmed, parsed as JSON, matched to the one action key it holds, and passed to that
 * action's reader through a table of function pointers. A reader hands back a step even when
 * something is wrong and leaves the complaint in the shared Reader, so a step counts only once the
 * Reader has been asked whether it failed. Nothing is kept from one line to the next.
 */
#include "cli/scenario.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "json/json_value.h"

namespace vyn {
namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Every key of `object` must be one of `allowed`.
std::optional<std::string> unknownKey(const Json& object,
                                      std::initializer_list<const char*> allowed,
                                      const char* stepName) {
  // A misspelt optional key would otherwise be dropped in silence: "agrs" in a create step fails
  // the line here instead of creating the view without its args.
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool known = false;
    for (const char* key : allowed) known = known || it.key() == key;
    if (!known) return "unknown key " + quoted(it.key()) + " in a " + stepName + " step";
  }
  return std::nullopt;
}

// Takes either integer width and refuses what does not fit rather than wrapping it: 2147483648
// gives nullopt, not a negative number. A value of another type gives nullopt too.
std::optional<int32_t> int32Of(const Value& v) {
  int64_t i = 0;
  if (const int32_t* i32 = v.getIf<int32_t>()) return *i32;
  if (const int64_t* i64 = v.getIf<int64_t>())
    i = *i64;
  else
    return std::nullopt;
  if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(i);
}

// The step being read and the first thing wrong with it.
class Reader {
 public:
  explicit Reader(const Json& object) : object_(object) {}

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // The first error wins, so readers can carry on after a failure without hiding its cause. The
  // message must not be empty, since `failed` goes by its text.
  void fail(std::string error) {
    if (error_.empty()) error_ = std::move(error);
  }

  // Tells a missing key (nullptr) from a key whose value is null (a pointer to the JSON null). The
  // pointer leads into the object being read.
  const Json* find(const char* key) const {
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }

  // The key must be present, because `at` throws otherwise; callers pass the action key that chose
  // the reader. The 0 after a failure only completes a step that will be thrown away.
  int64_t viewId(const char* key) {
    std::optional<int64_t> id = jsonInteger(object_.at(key));
    if (!id) fail(std::string(key) + " needs a view id (an integer)");
    return id.value_or(0);
  }

  // Empty both for a missing key, which is no error, and for a value that does not convert, which
  // is; only `failed` tells the two apart.
  std::optional<Value> value(const char* key) {
    const Json* j = find(key);
    if (j == nullptr) return std::nullopt;
    Decoded<Value> v = valueFromJson(*j);
    if (!v.ok()) {
      fail(std::string(key) + ": " + v.error());
      return std::nullopt;
    }
    return v.value();
  }

  // A vendor dictionary: a map, or null for none.
  std::optional<ValueMap> dictionary(const char* key) {
    std::optional<Value> v = value(key);
    if (!v || v->isNull()) return std::nullopt;
    if (const ValueMap* map = v->getIf<ValueMap>()) return *map;
    fail(std::string(key) + " needs a map, or null for none");
    return std::nullopt;
  }

 private:
  // A reference, not a copy: the parsed JSON has to outlive the reader.
  const Json& object_;
  std::string error_;
};

Step readCreate(Reader& r, const Json& object) {
  CreateStep step;
  // Checked before the values, so when a key is unknown and the view id is bad as well, the key is
  // what gets reported.
  if (auto bad = unknownKey(object, {"create", "args", "frame"}, "create")) r.fail(*bad);
  step.viewId = r.viewId("create");
  step.args = r.value("args");
  if (const Json* frame = r.find("frame")) {
    // The shape is settled before any element is read: [0, 0, 320] has size 3, so the loop never
    // runs and no index goes past the end.
    bool ok = frame->is_array() && frame->size() == 4;
    for (size_t i = 0; ok && i < 4; ++i) ok = (*frame)[i].is_number();
    if (!ok) {
      r.fail("frame needs four numbers: [x, y, width, height]");
    } else {
      step.frame = Rect{(*frame)[0].get<double>(), (*frame)[1].get<double>(),
                        (*frame)[2].get<double>(), (*frame)[3].get<double>()};
    }
  }
  return step;
}

Step readDestroy(Reader& r, const Json& object) {
  if (auto bad = unknownKey(object, {"destroy"}, "destroy")) r.fail(*bad);
  return DestroyStep{r.viewId("destroy")};
}

Step readCall(Reader& r, const Json& object) {
  CallStep step;
  if (auto bad = unknownKey(object, {"call", "method", "args"}, "call")) r.fail(*bad);
  step.viewId = r.viewId("call");
  const Json* method = r.find("method");
  if (method == nullptr) {
    r.fail("a call step needs a \"method\"");
  } else if (!method->is_string()) {
    r.fail("method needs a text");
  } else {
    step.method = method->get<std::string>();
  }
  step.args = r.value("args");
  return step;
}

Step readSessionsCall(Reader& r, const Json& object) {
  SessionsCallStep step;
  if (auto bad = unknownKey(object, {"sessions", "args"}, "sessions")) r.fail(*bad);
  // Here the action key carries the method's name, where a call step keeps the view id under it
  // and the method under a key of its own.
  const Json& method = object.at("sessions");
  if (!method.is_string()) {
    r.fail("sessions needs the method to call, a text (such as \"prepare\")");
  } else {
    step.method = method.get<std::string>();
  }
  step.args = r.value("args");
  return step;
}

Step readAdvance(Reader& r, const Json& object) {
  if (auto bad = unknownKey(object, {"advance"}, "advance")) r.fail(*bad);
  std::optional<int64_t> ms = jsonInteger(object.at("advance"));
  // The empty case comes first because the later branches dereference `ms`. Both 0 and exactly
  // `kMaxAdvanceMs` are accepted.
  if (!ms) {
    r.fail("advance needs a whole number of milliseconds");
  } else if (*ms < 0) {
    r.fail("advance cannot go back in time (" + std::to_string(*ms) + " ms)");
  } else if (*ms > kMaxAdvanceMs) {
    r.fail("advance of " + std::to_string(*ms) + " ms is more than an hour (" +
           std::to_string(kMaxAdvanceMs) + " ms); split it into steps");
  }
  return AdvanceStep{ms.value_or(0)};
}

void readPins(Reader& r, const Json& set, PlayerSetStep& step) {
  if (!set.is_object()) {
    r.fail("set needs a map of readings");
    return;
  }
  for (auto it = set.begin(); it != set.end(); ++it) {
    const std::string& key = it.key();
    Decoded<Value> v = valueFromJson(it.value());
    if (!v.ok()) {
      r.fail("set: " + key + ": " + v.error());
      // A value that does not convert ends the reading, as there is nothing to store; the other
      // errors below are recorded and the loop goes on.
      return;
    }
    if (key == "currentPlaybackTime" || key == "duration" || key == "playableDuration") {
      std::optional<float> seconds = readFloat32(v.value());
      if (!seconds) r.fail("set: " + key + " needs a number of seconds");
      if (key == "currentPlaybackTime") step.currentPlaybackTime = seconds;
      if (key == "duration") step.duration = seconds;
      if (key == "playableDuration") step.playableDuration = seconds;
    } else if (key == "width" || key == "height" || key == "startResult") {
      std::optional<int32_t> i = int32Of(v.value());
      if (!i) r.fail("set: " + key + " needs a 32-bit integer");
      if (key == "width") step.width = i;
      if (key == "height") step.height = i;
      if (key == "startResult") step.startResult = i;
    } else {
      r.fail("set: unknown reading " + quoted(key) +
             " (known: currentPlaybackTime, duration, playableDuration, width, height, "
             "startResult)");
    }
  }
}

Step readPlayer(Reader& r, const Json& object) {
  std::optional<int64_t> player = jsonInteger(object.at("player"));
  if (!player || *player < 1) r.fail("player needs a player number (1 for the first made)");
  const int64_t p = player.value_or(0);

  int actions = 0;
  // Counts keys, not values: {"player": 1, "netStatus": null} has one action, while "set" beside
  // "playEvent" makes two and is refused.
  for (const char* key : {"set", "playEvent", "netStatus"}) actions += r.find(key) != nullptr;
  if (actions != 1) {
    r.fail("a player step needs exactly one of \"set\", \"playEvent\" or \"netStatus\"");
    // Just something to return, since the failure is already recorded.
    return NetStatusStep{p, std::nullopt};
  }
  if (const Json* set = r.find("set")) {
    // Each action has its own list of keys, so a "param" beside "set" passes the count above but
    // fails here.
    if (auto bad = unknownKey(object, {"player", "set"}, "player set")) r.fail(*bad);
    PlayerSetStep step;
    step.player = p;
    readPins(r, *set, step);
    return step;
  }
  if (const Json* code = r.find("playEvent")) {
    if (auto bad = unknownKey(object, {"player", "playEvent", "param"}, "playEvent")) r.fail(*bad);
    PlayEventStep step;
    step.player = p;
    std::optional<int32_t> c = jsonInt32(*code);
    if (!c) r.fail("playEvent needs a 32-bit event code");
    step.code = c.value_or(0);
    step.param = r.dictionary("param");
    return step;
  }
  // Only "netStatus" can be left: exactly one action was present and the other two have returned.
  if (auto bad = unknownKey(object, {"player", "netStatus"}, "netStatus")) r.fail(*bad);
  return NetStatusStep{p, r.dictionary("netStatus")};
}

Step readSnapshot(Reader& r, const Json& object) {
  SnapshotStep step;
  if (auto bad = unknownKey(object, {"snapshot", "file"}, "snapshot")) r.fail(*bad);
  step.viewId = r.viewId("snapshot");
  const Json* file = r.find("file");
  // The order matters: the pointer is tested before it is used, and the type before `get`, which
  // throws on anything but a text.
  if (file == nullptr || !file->is_string() || file->get<std::string>().empty()) {
    r.fail("a snapshot step needs a \"file\" to write (a path, such as \"shot.png\")");
  } else {
    step.file = file->get<std::string>();
  }
  return step;
}

Step readWait(Reader& r, const Json& object) {
  WaitStep step;
  if (auto bad = unknownKey(object, {"wait", "for", "timeoutMs", "since"}, "wait")) r.fail(*bad);
  step.viewId = r.viewId("wait");
  const Json* type = r.find("for");
  if (type == nullptr || !type->is_string() || type->get<std::string>().empty()) {
    r.fail("a wait step needs \"for\": the event type to wait for (such as \"ended\")");
  } else {
    step.type = type->get<std::string>();
  }
  // Left out, the step keeps the default timeout of `WaitStep`. A timeout of 0 is allowed.
  if (const Json* timeout = r.find("timeoutMs")) {
    std::optional<int64_t> ms = jsonInteger(*timeout);
    if (!ms || *ms < 0 || *ms > kMaxAdvanceMs) {
      r.fail("timeoutMs needs a whole number of milliseconds from 0 to " +
             std::to_string(kMaxAdvanceMs));
    } else {
      step.timeoutMs = *ms;
    }
  }
  if (const Json* since = r.find("since")) {
    // A value that is not a text simply compares unequal to both words and ends in the error
    // below. "step" needs no assignment, being the default.
    if (*since == "create") {
      step.since = WaitStep::Since::kCreate;
    } else if (*since != "step") {
      r.fail(
          "since is \"step\" (the default: events after the step begins) or \"create\" "
          "(also those the view received before it)");
    }
  }
  return step;
}

// Returns a view into `s`, so the caller's text must stay alive. The "\r" covers lines with
// Windows endings: " # hi\r" becomes "# hi".
std::string_view trimmed(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// A step's action: the key that names it, and the reader of its object.
struct Action {
  const char* key;
  Step (*read)(Reader& r, const Json& object);
};
// The size must match the rows: a ninth row does not compile under 8, and a larger size would
// leave rows with null keys. The order here is also the order in the error messages.
constexpr std::array<Action, 8> kActions{{
    {"create", &readCreate},
    {"destroy", &readDestroy},
    {"call", &readCall},
    {"sessions", &readSessionsCall},
    {"advance", &readAdvance},
    {"player", &readPlayer},
    {"snapshot", &readSnapshot},
    {"wait", &readWait},
}};

// The one action the step's object names.
Decoded<const Action*> actionOf(const Json& object) {
  const Action* found = nullptr;
  for (const Action& action : kActions) {
    // Looks at every top-level key, so an optional key of one step must not share its name with
    // another step's action.
    if (!object.contains(action.key)) continue;
    if (found != nullptr) {
      return Decoded<const Action*>::failure(
          std::string("a step does one thing; this one has both \"") + found->key + "\" and \"" +
          action.key + "\"");
    }
    found = &action;
  }
  if (found != nullptr) return found;
  std::string steps;
  for (const Action& action : kActions) {
    steps += std::string(steps.empty() ? "" : ", ") + action.key;
  }
  // An empty object has no first key to quote, so it is told apart before `begin` is dereferenced.
  const std::string what = object.empty() ? "an empty object" : quoted(object.begin().key());
  return Decoded<const Action*>::failure("unknown step " + what + " (steps: " + steps + ")");
}

}  // namespace

Decoded<ScenarioLine> parseScenarioLine(std::string_view line) {
  const std::string_view text = trimmed(line);
  if (text.empty()) return ScenarioLine{};
  if (text.front() == '#') return ScenarioLine{std::nullopt, std::string(trimmed(text.substr(1)))};

  Decoded<Json> parsed = parseJson(text);
  if (!parsed.ok()) return Decoded<ScenarioLine>::failure("not JSON: " + parsed.error());
  const Json& object = parsed.value();
  // The lookups that follow assume an object; a bare number or an array is valid JSON but stops
  // here.
  if (!object.is_object()) {
    return Decoded<ScenarioLine>::failure("a step must be a JSON object");
  }

  const Decoded<const Action*> action = actionOf(object);
  if (!action.ok()) return Decoded<ScenarioLine>::failure(action.error());
  Reader reader(object);
  // Must run before `failed` is asked, as reading is what records the errors.
  Step step = action.value()->read(reader, object);
  if (reader.failed()) return Decoded<ScenarioLine>::failure(reader.error());
  return ScenarioLine{std::move(step), std::nullopt};
}

}  // namespace vyn
