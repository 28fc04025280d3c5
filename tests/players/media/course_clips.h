// Clips for the tests of a start's course, made with ffmpeg from the example clip once per test
// process, in the directory of the media clips (players/media/media_server.h): the clip's sound
// alone, the clip cut off part way, the clip twice over, its HLS cut in fragmented MP4, and a
// local playlist of two entries.
#ifndef VYN_TESTS_PLAYERS_MEDIA_COURSE_CLIPS_H_
#define VYN_TESTS_PLAYERS_MEDIA_COURSE_CLIPS_H_

#include <string>

namespace vyn::testing {

struct CourseClips {
  std::string audioOnly;   // the clip's AAC track alone, in MP4
  std::string truncated;   // the clip's first 45 % of bytes: its index up front, the rest missing
  std::string doubled;     // the clip twice over, 4 s
  std::string fmp4Hls;     // index.m3u8 of an HLS cut with fragmented MP4 segments
  std::string twoEntries;  // a playlist naming the clip, then the doubled clip, by path
  std::string error;       // why they could not be made; empty when they were
};
const CourseClips& courseClips();

}  // namespace vyn::testing

#endif  // VYN_TESTS_PLAYERS_MEDIA_COURSE_CLIPS_H_
