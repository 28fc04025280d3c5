#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/tx_vod_player.h"
#include "session/param_normalization.h"
#include "session/session.h"

namespace vyn {
namespace {

// The vendor's own text under `key` when it has any.
const std::string* nonEmptyText(const ValueMap* param, std::string_view key) {
  const std::string* text = readIn(param, key, readText);
  return text != nullptr && !text->empty() ? text : nullptr;
}

std::string errorMessage(const ValueMap* param, int32_t code) {
  if (const std::string* text = nonEmptyText(param, "EVT_MSG")) return *text;
  if (const std::string* text = nonEmptyText(param, "EVT_GET_MSG")) return *text;
  return "腾讯内核播放失败(" + std::to_string(code) + ")";
}

}  // namespace

void TencentPlayerSession::onPlayEvent(TXVodPlayer&, int32_t code, const ValueMap* param) {
  if (code >= 2003 && code <= 2014) {
    ValueMap extras = map(param);
    switch (code) {
      case 2003:
        if (firstFrameSent) return;
        firstFrameSent = true;
        extras.set(Value("buffering"), Value(false));
        event("firstFrame", extras);
        return;
      case 2004:
        event("playing", extras);
        return;
      case 2005:
        event("progress", extras);
        return;
      case 2006:
        event("ended", extras);
        return;
      case 2007:
        extras.set(Value("buffering"), Value(true));
        event("buffering", extras);
        return;
      case 2009: {
        int64_t width = pixelsIn(param, "EVT_PARAM1");
        int64_t height = pixelsIn(param, "EVT_PARAM2");
        // The vendor sometimes leaves the size out of the event; the player knows it by then.
        if (width < 1) width = player->width();
        if (height < 1) height = player->height();
        reportVideoSize(width, height, std::move(extras));
        return;
      }
      case 2013:
        event("ready", extras);
        return;
      case 2014:
        extras.set(Value("buffering"), Value(false));
        event("progress", extras);
        return;
      default:
        return;
    }
  }
  if (isVodPlayErrorCode(code)) {
    ValueMap extras = map(param);
    extras.set(Value("message"), Value(errorMessage(param, code)));
    extras.set(Value("errorCode"), Value(static_cast<int64_t>(code)));
    event("error", extras);
  }
}

}  // namespace vyn
