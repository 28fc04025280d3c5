/*
 * Holds the process-wide maker behind the player-making functions, and the checks that turn
 * requested rates and start times into playable ones.
 */
#include "platform/tx_vod_player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace vyn {
namespace {

TXVodPlayerMaker& installedMaker() {
  // Built on first use, so installing a maker from another file's static initialiser works.
  static TXVodPlayerMaker maker;
  return maker;
}

}  // namespace

bool isVodPlayErrorCode(int32_t code) {
  return std::find(std::begin(vod_event::kErrorCodes), std::end(vod_event::kErrorCodes), code) !=
         std::end(vod_event::kErrorCodes);
}

std::optional<float> playableRate(float rate) {
  if (!(rate > 0)) return std::nullopt;
  return std::clamp(rate, 0.01f, 100.0f);
}

double playableStartTime(double seconds) {
  // `std::max` would hand back a NaN given as its first argument, hence the separate test.
  return std::isnan(seconds) ? 0 : std::max(seconds, 0.0);
}

TXVodPlayerMaker setTXVodPlayerMaker(TXVodPlayerMaker maker) {
  return std::exchange(installedMaker(), std::move(maker));
}

std::unique_ptr<TXVodPlayer> makeTXVodPlayer() { return makeTXVodPlayer(installedMaker()); }

std::unique_ptr<TXVodPlayer> makeTXVodPlayer(const TXVodPlayerMaker& maker) {
  std::unique_ptr<TXVodPlayer> player;
  // Calling an empty `std::function` would throw, so it is skipped and ends in the abort below.
  if (maker) player = maker();
  if (!player) {
    std::fputs("vyn: no vendor player could be made (install one with setTXVodPlayerMaker)\n",
               stderr);
    std::abort();
  }
  return player;
}

}  // namespace vyn
