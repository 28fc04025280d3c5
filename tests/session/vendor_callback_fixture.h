// A fixture for the vendor callbacks' road to the UI: a player view bound to a fresh session whose
// recording player answers known readings, callbacks fired on that player, and the "event" maps
// that the UI driver decoded from the bytes that crossed the headless host.
//
// Test-only; runs on the test's thread, which is the headless host's platform thread.
#ifndef VYN_TESTS_SESSION_VENDOR_CALLBACK_FIXTURE_H_
#define VYN_TESTS_SESSION_VENDOR_CALLBACK_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/value.h"
#include "plugin/plugin_fixture.h"
#include "support/value_printing.h"

namespace vyn::testing {

// The readings every fresh player answers, and the snapshot values they give.
inline constexpr float kPositionSeconds = 2.0f;
inline constexpr float kDurationSeconds = 10.0f;
inline constexpr float kPlayableSeconds = 4.0f;
inline constexpr int64_t kPositionMs = 2000;
inline constexpr int64_t kDurationMs = 10000;
inline constexpr int64_t kBufferedMs = 4000;

class VendorCallbackFixture : public PluginFixture {
 protected:
  // A view under `viewId` (its own controller id) bound to a new session; its player answers
  // the readings above and a video size of 0 by 0. The view's first "progress" is forgotten.
  RecordingPlayerState& bindFresh(int64_t viewId) {
    createView(viewId);
    RecordingPlayerState& state = lastPlayer();
    state.setCurrentPlaybackTime(kPositionSeconds);
    state.setDuration(kDurationSeconds);
    state.setPlayableDuration(kPlayableSeconds);
    clearEvents();
    return state;
  }

  // Fires a play event and returns the events the UI received for it.
  std::vector<ValueMap> playEvent(int64_t viewId, RecordingPlayerState& state, int32_t code,
                                  const std::optional<ValueMap>& param = std::nullopt) {
    clearEvents();
    EXPECT_TRUE(state.firePlayEvent(code, param)) << "the session is not the player's listener";
    run();
    return events(viewId);
  }

  std::vector<ValueMap> netStatus(int64_t viewId, RecordingPlayerState& state,
                                  const std::optional<ValueMap>& param = std::nullopt) {
    clearEvents();
    EXPECT_TRUE(state.fireNetStatus(param)) << "the session is not the player's listener";
    run();
    return events(viewId);
  }

  // Whether the session remembers `width` by `height` as the last video size reported: a network
  // status with that size then gives no event. Forgets what the probe sent.
  bool remembersVideoSize(int64_t viewId, RecordingPlayerState& state, int64_t width,
                          int64_t height) {
    const std::vector<ValueMap> sent = netStatus(
        viewId, state,
        ValueMap{{Value("VIDEO_WIDTH"), Value(width)}, {Value("VIDEO_HEIGHT"), Value(height)}});
    clearEvents();
    return sent.empty();
  }

  // Calls a command and returns the types of the events it brought.
  std::vector<std::string> command(int64_t viewId, const std::string& method,
                                   const Value& arguments = Value()) {
    clearEvents();
    EXPECT_TRUE(isEmptySuccess(call(viewId, method, arguments))) << method;
    std::vector<std::string> types;
    for (const ValueMap& e : events(viewId)) {
      const Value* type = e.find("type");
      const std::string* text = type ? type->getIf<std::string>() : nullptr;
      types.push_back(text ? *text : "<no type>");
    }
    return types;
  }

  static Value loadArguments() {
    return Value(ValueMap{{Value("url"), Value("https://media.example/v.m3u8")}});
  }
};

// The event the UI receives for the fixture's readings at speed 1, with `extras` over it.
inline ValueMap eventWith(const std::string& type, const ValueMap& extras = {}) {
  return snapshot(type, kPositionMs, kDurationMs, kBufferedMs, 1.0, extras);
}

inline void expectEvents(const std::vector<ValueMap>& actual,
                         const std::vector<ValueMap>& expected) {
  EXPECT_EQ(actual, expected) << "  actual: " << describe(actual)
                              << "\nexpected: " << describe(expected);
}

}  // namespace vyn::testing

#endif  // VYN_TESTS_SESSION_VENDOR_CALLBACK_FIXTURE_H_
