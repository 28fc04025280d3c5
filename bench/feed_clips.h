// The clips of the feed benchmark (feed_bench.h), made with ffmpeg at run time as phones and feed
// servers make them, and what each costs to play: the bytes of the source up to a position, read
// from the container's index (each packet's place in the file), so that the bytes a server sent
// for an item can be set against the bytes its viewer played.
//
// Benchmark-only; for one thread.
#ifndef VYN_BENCH_FEED_CLIPS_H_
#define VYN_BENCH_FEED_CLIPS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vyn::bench {

struct FeedClip {
  // The source under the clips' directory: "4g/clip03.mp4", or an HLS playlist
  // "4g/clip04/index.m3u8" beside its segments.
  std::string path;
  bool hls = false;
  double seconds = 0;
  int64_t fileBytes = 0;  // the whole source: an MP4's file, a playlist with all its segments
  // The bytes a player needs to have played to each time (seconds): for an MP4, the end of the
  // last packet of any stream due by then (its index first, as it is stored); for HLS, the
  // playlist, the segments before, and the part of the segment playing, by its duration.
  std::vector<std::pair<double, int64_t>> bytesAt;

  // The bytes played to `seconds` (the whole source from its end on).
  int64_t bytesPlayed(double seconds) const;
};

// The feeds' sets of clips.
enum class ClipSet {
  // 30 clips of 3 to 5 s, landscape at 640x360, 854x480 and 480x270 and one recorded portrait,
  // as x264 encodes them by default: the per-connection feed's.
  kSmall,
  // 20 portrait clips at 720x1280 of 6 to 15 s, 1.5 to 2.5 Mbit/s: what a feed's server sends a
  // phone on 4G. A third of them HLS (2 s segments), a few recorded turned (1280x720 with a
  // quarter turn to show them), as phones record portrait video.
  kFourG,
  // The same at 480x854 and 0.5 to 0.8 Mbit/s: what it sends a phone on 3G, where 2 Mbit/s clips
  // could not even play in real time.
  kThreeG,
};
const char* nameOf(ClipSet set);
// What the set is, in a few words for the report.
std::string describe(ClipSet set, const std::vector<FeedClip>& clips);

// Makes the set's clips under `dir`/<its name> (several ffmpeg at once) and reads their indexes;
// none, with why in `error`, when ffmpeg or ffprobe failed.
std::optional<std::vector<FeedClip>> makeClipSet(ClipSet set, const std::string& dir,
                                                 std::string* error);

}  // namespace vyn::bench

#endif  // VYN_BENCH_FEED_CLIPS_H_
