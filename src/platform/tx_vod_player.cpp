#include "platform/tx_vod_player.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vyn {
namespace {

TXVodPlayerMaker& installedMaker() {
  static TXVodPlayerMaker maker;
  return maker;
}

}  // namespace

bool isVodPlayErrorCode(int32_t code) {
  static constexpr std::array<int32_t, 13> kErrorCodes = {
      -2301, -2303, -2305, -2306, -6001, -6002, -6003, -6004, -6005, -6006, -6007, -6009, -6011};
  return std::find(kErrorCodes.begin(), kErrorCodes.end(), code) != kErrorCodes.end();
}

TXVodPlayerMaker setTXVodPlayerMaker(TXVodPlayerMaker maker) {
  return std::exchange(installedMaker(), std::move(maker));
}

std::unique_ptr<TXVodPlayer> makeTXVodPlayer() {
  std::unique_ptr<TXVodPlayer> player;
  if (const TXVodPlayerMaker& maker = installedMaker()) player = maker();
  if (!player) {
    std::fputs("vyn: no vendor player could be made (install one with setTXVodPlayerMaker)\n",
               stderr);
    std::abort();
  }
  return player;
}

}  // namespace vyn
