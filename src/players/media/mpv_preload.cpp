#include "players/media/mpv_preload.h"

#include <mpv/client.h>

#include <cstring>
#include <string>
#include <utility>

#include "players/media/mpv_rotation.h"
#include "players/media/mpv_teardown.h"

namespace vyn {
namespace {

// Told apart from other hooks and replies by these.
constexpr uint64_t kHookReply = 0x524f54;    // "ROT"
constexpr uint64_t kFormatReply = 0x464d54;  // "FMT"
constexpr const char* kHook = "on_preloaded";

}  // namespace

MpvPreload::MpvPreload(mpv_handle* engine, std::shared_ptr<MpvTeardown> teardown)
    : engine_(engine), teardown_(std::move(teardown)) {
  mpv_hook_add(engine_, kHookReply, kHook, 0);
}

void MpvPreload::takeTracks(const mpv_node& trackList) { upcoming_ = trackRotation(trackList); }

bool MpvPreload::handle(const mpv_event& event) {
  if (event.event_id == MPV_EVENT_HOOK && event.reply_userdata == kHookReply) {
    const uint64_t hook = static_cast<const mpv_event_hook*>(event.data)->id;
    degrees_ = upcoming_;
    // Set for every source: the engine keeps its filters from one source to the next. Queued
    // before the hook is let go, so the engine takes it before it leaves the hook (it runs what
    // is queued for it before it looks at its hooks again) and starts its decoders with it.
    const std::string filter = rotationFilter(degrees_);
    const char* text = filter.c_str();
    mpv_set_property_async(engine_, 0, "vf", MPV_FORMAT_STRING, &text);
    if (nextStart_) {
      const std::string start = std::to_string(*std::exchange(nextStart_, std::nullopt));
      const char* seconds = start.c_str();
      mpv_set_property_async(engine_, 0, "file-local-options/start", MPV_FORMAT_STRING, &seconds);
      letGo(hook);
      return true;
    }
    if (startGiven_) {
      letGo(hook);
      return true;
    }
    // Answered while the engine waits here: its reader is open.
    waiting_ = hook;
    mpv_get_property_async(engine_, kFormatReply, "file-format", MPV_FORMAT_STRING);
    return true;
  }
  if (event.event_id != MPV_EVENT_GET_PROPERTY_REPLY || event.reply_userdata != kFormatReply) {
    return false;
  }
  if (!waiting_) return true;
  const auto* property = static_cast<const mpv_event_property*>(event.data);
  const bool hls = event.error >= 0 && property->format == MPV_FORMAT_STRING &&
                   std::strcmp(*static_cast<char**>(property->data), "hls") == 0;
  if (!hls) {
    // The source's own start, gone with it.
    const char* zero = "0";
    mpv_set_property_async(engine_, 0, "file-local-options/start", MPV_FORMAT_STRING, &zero);
  }
  letGo(*std::exchange(waiting_, std::nullopt));
  return true;
}

void MpvPreload::letGo(uint64_t hook) {
  teardown_->callLater(engine_, [hook](mpv_handle* engine) { mpv_hook_continue(engine, hook); });
}

}  // namespace vyn
