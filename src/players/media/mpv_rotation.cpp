#include "players/media/mpv_rotation.h"

#include <mpv/client.h>

#include <cstring>
#include <utility>

#include "players/media/mpv_node.h"
#include "players/media/mpv_teardown.h"

namespace vyn {
namespace {

// Told apart from other hooks by this.
constexpr uint64_t kHookReply = 0x524f54;  // "ROT"
constexpr const char* kHook = "on_preloaded";

bool isFlag(const mpv_node* node) {
  return node && node->format == MPV_FORMAT_FLAG && node->u.flag;
}

}  // namespace

int32_t trackRotation(const mpv_node& trackList) {
  if (trackList.format != MPV_FORMAT_NODE_ARRAY) return 0;
  const mpv_node* chosen = nullptr;
  for (int i = 0; i < trackList.u.list->num; ++i) {
    const mpv_node& track = trackList.u.list->values[i];
    const mpv_node* type = nodeIn(track, "type");
    if (!type || type->format != MPV_FORMAT_STRING || std::strcmp(type->u.string, "video") != 0) {
      continue;
    }
    // A cover picture in an audio file is a video track too, and is shown the same way.
    if (!chosen) chosen = &track;
    if (isFlag(nodeIn(track, "default"))) {
      chosen = &track;
      break;
    }
  }
  if (!chosen) return 0;
  // The engine leaves it out when there is none.
  const int64_t degrees = int64In(*chosen, "demux-rotation", 0);
  return degrees == 90 || degrees == 180 || degrees == 270 ? static_cast<int32_t>(degrees) : 0;
}

std::string rotationFilter(int32_t degrees) {
  const char* graph = degrees == 90    ? "transpose=clock"
                      : degrees == 180 ? "hflip,vflip"
                      : degrees == 270 ? "transpose=cclock"
                                       : nullptr;
  // One graph on the engine's own thread: a filter on its own would start a pool of a thread
  // per core for each player.
  return graph ? std::string("lavfi=[") + graph + "]:o=[threads=1]" : std::string();
}

MpvRotation::MpvRotation(mpv_handle* engine, std::shared_ptr<MpvTeardown> teardown)
    : engine_(engine), teardown_(std::move(teardown)) {
  mpv_hook_add(engine_, kHookReply, kHook, 0);
}

void MpvRotation::takeTracks(const mpv_node& trackList) { upcoming_ = trackRotation(trackList); }

bool MpvRotation::handle(const mpv_event& event) {
  if (event.event_id != MPV_EVENT_HOOK || event.reply_userdata != kHookReply) return false;
  degrees_ = upcoming_;
  // Set for every source: the engine keeps its filters from one source to the next. Queued
  // before the hook is let go, so the engine takes it before it leaves the hook (it runs what
  // is queued for it before it looks at its hooks again) and starts its decoders with it.
  const std::string filter = rotationFilter(degrees_);
  const char* text = filter.c_str();
  mpv_set_property_async(engine_, 0, "vf", MPV_FORMAT_STRING, &text);
  const uint64_t id = static_cast<const mpv_event_hook*>(event.data)->id;
  teardown_->callLater(engine_, [id](mpv_handle* engine) { mpv_hook_continue(engine, id); });
  return true;
}

}  // namespace vyn
