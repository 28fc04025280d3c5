#include "players/media/mpv_rotation.h"

#include <mpv/client.h>

#include <cstring>

#include "players/media/mpv_node.h"

namespace vyn {
namespace {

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

}  // namespace vyn
