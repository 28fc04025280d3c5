// A scenario for the host program: JSON Lines, one step per line, each an object naming what the
// host, the UI or a simulated player does next. Blank lines and lines starting with `#` are no
// steps. Values inside steps are in the JSON form of json/json_value.h.
//
// Parsing a line checks only the line itself; whether a view or a player exists is for the
// runner to say.
#ifndef VYN_CLI_SCENARIO_H_
#define VYN_CLI_SCENARIO_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/decoded.h"
#include "platform/native_view.h"
#include "platform/value.h"

namespace vyn {

// One advance may move the clock on by at most an hour, so that one step prints a bounded number
// of progress ticks and a typing slip of a few zeros fails at once. Longer media take more steps.
inline constexpr int64_t kMaxAdvanceMs = 60LL * 60 * 1000;

inline constexpr Rect kDefaultFrame{0, 0, 320, 180};

// {"create": V, "args": A, "frame": [x, y, w, h]}
struct CreateStep {
  int64_t viewId = 0;
  std::optional<Value> args;  // absent: the UI sends no creation arguments
  Rect frame = kDefaultFrame;
};

// {"destroy": V}
struct DestroyStep {
  int64_t viewId = 0;
};

// {"call": V, "method": M, "args": A}
struct CallStep {
  int64_t viewId = 0;
  std::string method;
  std::optional<Value> args;  // absent: the call carries none (null on the wire)
};

// {"sessions": M, "args": A}: the UI calls M on the plugin's sessions channel.
struct SessionsCallStep {
  std::string method;
  std::optional<Value> args;  // absent: the call carries none (null on the wire)
};

// {"advance": MS}
struct AdvanceStep {
  int64_t ms = 0;
};

// {"player": P, "set": {...}}: each field present pins that reading from now on.
struct PlayerSetStep {
  int64_t player = 0;
  std::optional<float> currentPlaybackTime;
  std::optional<float> duration;
  std::optional<float> playableDuration;
  std::optional<int32_t> width;
  std::optional<int32_t> height;
  std::optional<int32_t> startResult;
};

// {"player": P, "playEvent": CODE, "param": D}
struct PlayEventStep {
  int64_t player = 0;
  int32_t code = 0;
  std::optional<ValueMap> param;
};

// {"player": P, "netStatus": D}
struct NetStatusStep {
  int64_t player = 0;
  std::optional<ValueMap> param;
};

// {"snapshot": V, "file": "PATH.png"}: what view V shows now, as a PNG file.
struct SnapshotStep {
  int64_t viewId = 0;
  std::string file;
};

// {"wait": V, "for": TYPE, "timeoutMs": MS, "since": "step"|"create"}: runs until view V receives
// an event of that type, for at most MS milliseconds (default 10000, at most an hour). Only an
// event that arrives after the step begins counts, unless "since" is "create": then one that the
// view received at any time since it was created counts too, and the step is over at once.
struct WaitStep {
  enum class Since { kStep, kCreate };
  int64_t viewId = 0;
  std::string type;
  int64_t timeoutMs = 10000;
  Since since = Since::kStep;
};

using Step = std::variant<CreateStep, DestroyStep, CallStep, SessionsCallStep, AdvanceStep,
                          PlayerSetStep, PlayEventStep, NetStatusStep, SnapshotStep, WaitStep>;

// What a line holds: a step, a comment (its text after the `#`), or nothing.
struct ScenarioLine {
  std::optional<Step> step;
  std::optional<std::string> comment;
};

// Reads one line (without its line break; a trailing carriage return is ignored). The error says
// what is wrong, without the line number.
Decoded<ScenarioLine> parseScenarioLine(std::string_view line);

}  // namespace vyn

#endif  // VYN_CLI_SCENARIO_H_
