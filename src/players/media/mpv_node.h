// Reading the engine's node values (its maps of properties, replies and tracks). Private to the
// engine player and its parts; pure.
#ifndef VYN_PLAYERS_MEDIA_MPV_NODE_H_
#define VYN_PLAYERS_MEDIA_MPV_NODE_H_

#include <mpv/client.h>

#include <cstdint>
#include <cstring>

namespace vyn {

// The value under `key` in a node map, or nullptr (also when `map` is no map).
inline const mpv_node* nodeIn(const mpv_node& map, const char* key) {
  if (map.format != MPV_FORMAT_NODE_MAP) return nullptr;
  for (int i = 0; i < map.u.list->num; ++i) {
    if (std::strcmp(map.u.list->keys[i], key) == 0) return &map.u.list->values[i];
  }
  return nullptr;
}

// The integer under `key` in a node map, or `otherwise` where there is none.
inline int64_t int64In(const mpv_node& map, const char* key, int64_t otherwise) {
  const mpv_node* value = nodeIn(map, key);
  return value != nullptr && value->format == MPV_FORMAT_INT64 ? value->u.int64 : otherwise;
}

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_MPV_NODE_H_
