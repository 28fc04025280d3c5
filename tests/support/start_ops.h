// The vendor calls a start makes, in order, stated once: what a "load" (or a "play" that starts
// the last source again) tells the player. The configuration is the core's own
// (`makeLoadConfig`); its fixed settings are held to their values by one test of their own, so a
// new setting changes that test and nothing else. Header only.
#ifndef VYN_TESTS_SUPPORT_START_OPS_H_
#define VYN_TESTS_SUPPORT_START_OPS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/tx_vod_play_config.h"
#include "platform/value.h"
#include "players/doubles/player_log.h"
#include "session/source_loading.h"

namespace vyn::testing {

// A start as the player sees it; the defaults are a fresh session's speed and fill mode and a
// load with no start position, autoplay on and no headers.
struct ExpectedStart {
  explicit ExpectedStart(std::string startUrl, TXVodPlayConfig::Headers startHeaders = {})
      : url(std::move(startUrl)), headers(std::move(startHeaders)) {}

  std::string url;
  TXVodPlayConfig::Headers headers;
  double startSeconds = 0.0;
  bool autoplay = true;
  double rate = 1.0;
  int32_t renderMode = 1;
  bool loop = false;
  int64_t prepareBufferMs = kDefaultPrepareBufferMs;
  int64_t bufferAheadMs = kDefaultBufferAheadMs;
  std::string cacheKey;

  std::vector<PlayerOp> ops() const {
    return {
        {"stopPlay"},
        {"setConfig", {}, makeLoadConfig(request())},
        {"setStartTime", {Value(startSeconds)}},
        {"setIsAutoPlay", {Value(autoplay)}},
        {"setRate", {Value(rate)}},
        {"setRenderMode", {Value(renderMode)}},
        {"setLoop", {Value(loop)}},
        {"startVodPlay", {Value(url)}},
    };
  }

  // The request the configuration is made of.
  LoadRequest request() const {
    return LoadRequest{url, headers, autoplay, 0, prepareBufferMs, bufferAheadMs, cacheKey};
  }

  // The names of the calls, for a test that looks only at which are made.
  static std::vector<std::string> names() {
    std::vector<std::string> names;
    for (const PlayerOp& op : ExpectedStart("").ops()) names.push_back(op.name);
    return names;
  }
};

}  // namespace vyn::testing

#endif  // VYN_TESTS_SUPPORT_START_OPS_H_
