#include "players/media/mpv_preload.h"

#include <mpv/client.h>

#include <cstring>
#include <string>
#include <utility>

#include "players/media/mpv_rotation.h"
#include "players/media/mpv_teardown.h"

namespace vyn {
namespace {

// Told apart from other hooks by this.
constexpr uint64_t kHookReply = 0x524f54;  // "ROT"
constexpr const char* kHook = "on_preloaded";

}  // namespace

MpvPreload::MpvPreload(mpv_handle* engine, std::shared_ptr<MpvTeardown> teardown)
    : engine_(engine), teardown_(std::move(teardown)) {
  mpv_hook_add(engine_, kHookReply, kHook, 0);
}

void MpvPreload::takeTracks(const mpv_node& trackList) { upcoming_ = trackRotation(trackList); }

bool MpvPreload::handle(const mpv_event& event) {
  if (event.event_id != MPV_EVENT_HOOK || event.reply_userdata != kHookReply) return false;
  const uint64_t hook = static_cast<const mpv_event_hook*>(event.data)->id;
  degrees_ = upcoming_;
  // Set for every source: the engine keeps its filters from one source to the next. Queued
  // before the hook is let go, so the engine takes it before it leaves the hook (it runs what
  // is queued for it before it looks at its hooks again) and starts its decoders with it.
  const std::string filter = rotationFilter(degrees_);
  const char* text = filter.c_str();
  mpv_set_property_async(engine_, 0, "vf", MPV_FORMAT_STRING, &text);
  // The start is the source's own option, gone with it. Where none is given, the source's
  // reader decides, which the engine names while it waits here: asked on the thread that lets
  // it go, which may wait for the engine.
  std::optional<std::string> start;
  if (nextStart_) start = std::to_string(*std::exchange(nextStart_, std::nullopt));
  const bool given = startGiven_;
  teardown_->callLater(engine_, [hook, start, given](mpv_handle* engine) {
    if (start) {
      mpv_set_property_string(engine, "file-local-options/start", start->c_str());
    } else if (!given) {
      char* reader = mpv_get_property_string(engine, "file-format");
      if (reader == nullptr || std::strcmp(reader, "hls") != 0) {
        mpv_set_property_string(engine, "file-local-options/start", "0");
      }
      mpv_free(reader);
    }
    mpv_hook_continue(engine, hook);
  });
  return true;
}

}  // namespace vyn
