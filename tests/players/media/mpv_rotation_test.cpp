#include "players/media/mpv_rotation.h"

#include <gtest/gtest.h>
#include <mpv/client.h>

#include <deque>
#include <string>
#include <vector>

namespace vyn {
namespace {

// A track of the engine's "track-list": its type, whether it is marked default, and its
// "demux-rotation" (left out at 0, as the engine leaves it out).
struct Track {
  const char* type;
  bool isDefault;
  int64_t rotation;
};

// The engine's node for a list of tracks; the nodes live as long as the object.
class TrackList {
 public:
  explicit TrackList(const std::vector<Track>& tracks) {
    for (const Track& t : tracks) {
      Map& map = maps_.emplace_back();
      map.add("type", stringNode(t.type));
      mpv_node flag{};
      flag.format = MPV_FORMAT_FLAG;
      flag.u.flag = t.isDefault ? 1 : 0;
      map.add("default", flag);
      if (t.rotation != 0) {
        mpv_node degrees{};
        degrees.format = MPV_FORMAT_INT64;
        degrees.u.int64 = t.rotation;
        map.add("demux-rotation", degrees);
      }
    }
    for (Map& map : maps_) items_.push_back(map.node());
    list_ = {static_cast<int>(items_.size()), items_.data(), nullptr};
    node_.format = MPV_FORMAT_NODE_ARRAY;
    node_.u.list = &list_;
  }
  const mpv_node& node() const { return node_; }

 private:
  static mpv_node stringNode(const char* text) {
    mpv_node node{};
    node.format = MPV_FORMAT_STRING;
    node.u.string = const_cast<char*>(text);
    return node;
  }
  struct Map {
    std::vector<char*> keys;
    std::vector<mpv_node> values;
    mpv_node_list list{};
    void add(const char* key, mpv_node value) {
      keys.push_back(const_cast<char*>(key));
      values.push_back(value);
    }
    mpv_node node() {
      list = {static_cast<int>(values.size()), values.data(), keys.data()};
      mpv_node map{};
      map.format = MPV_FORMAT_NODE_MAP;
      map.u.list = &list;
      return map;
    }
  };
  std::deque<Map> maps_;
  std::vector<mpv_node> items_;
  mpv_node_list list_{};
  mpv_node node_{};
};

// Catches the turn taken from an audio track or from a video track the engine will not play
// (it plays the one marked default), a turn kept for a source without one, and a filter asked
// for a turn it cannot make.
TEST(MpvRotationTest, TheTurnIsTheDefaultVideoTracksQuarterTurn) {
  const struct {
    const char* name;
    std::vector<Track> tracks;
    int32_t degrees;
  } kCases[] = {
      {"no tracks", {}, 0},
      {"audio only", {{"audio", true, 90}}, 0},
      {"video without a turn", {{"video", true, 0}, {"audio", true, 0}}, 0},
      {"audio first, then turned video", {{"audio", true, 0}, {"video", false, 90}}, 90},
      {"half turn", {{"video", true, 180}}, 180},
      {"the default of two", {{"video", false, 90}, {"video", true, 270}}, 270},
      {"the first of two without a default", {{"video", false, 270}, {"video", false, 90}}, 270},
      {"not a quarter turn", {{"video", true, 45}}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const TrackList list(c.tracks);
    EXPECT_EQ(trackRotation(list.node()), c.degrees);
    EXPECT_EQ(rotationFilter(trackRotation(list.node())).empty(), c.degrees == 0);
  }
}

}  // namespace
}  // namespace vyn
