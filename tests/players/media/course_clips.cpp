/*
 * Derives further clips from the shared media clip on first use, copying its streams rather than
 * encoding them again, and hands every caller the same paths; a caller checks `error` first, since
 * paths can be set even when a step failed.
 */
#include "players/media/course_clips.h"

#include <filesystem>
#include <fstream>

#include "players/media/media_server.h"

namespace vyn::testing {
namespace {

CourseClips makeClips() {
  CourseClips clips;
  const MediaClips& media = mediaClips();
  if (!media.error.empty()) {
    clips.error = media.error;
    return clips;
  }
  clips.audioOnly = media.dir + "/audio-only.m4a";
  clips.truncated = media.dir + "/truncated.mp4";
  clips.doubled = media.dir + "/doubled.mp4";
  clips.fmp4Hls = media.dir + "/fmp4/index.m3u8";
  clips.twoEntries = media.dir + "/two.m3u";
  // Made before ffmpeg runs, which writes the index and segments into it; an existing directory is
  // no error.
  std::filesystem::create_directory(media.dir + "/fmp4");
  if (!ffmpeg("-i " + media.mp4 + " -vn -c copy " + clips.audioOnly) ||
      !ffmpeg("-stream_loop 1 -i " + media.mp4 + " -c copy " + clips.doubled) ||
      !ffmpeg("-i " + media.mp4 +
              " -c copy -f hls -hls_time 1 -hls_list_size 0 -hls_segment_type fmp4"
              " -hls_segment_filename " +
              media.dir + "/fmp4/seg%d.m4s " + clips.fmp4Hls)) {
    clips.error = "ffmpeg could not make the clips";
    return clips;
  }
  const auto size = std::filesystem::file_size(media.mp4);
  std::filesystem::copy_file(media.mp4, clips.truncated,
                             std::filesystem::copy_options::overwrite_existing);
  // Cuts the copy, so the source stays whole. Multiplying first keeps the integer division exact
  // enough: 1001 bytes give 450.
  std::filesystem::resize_file(clips.truncated, size * 45 / 100);
  std::ofstream(clips.twoEntries) << "#EXTM3U\n" << media.mp4 << "\n" << clips.doubled << "\n";
  return clips;
}

}  // namespace

const CourseClips& courseClips() {
  // A failure held in `error` is kept too, not retried.
  static const CourseClips clips = makeClips();
  return clips;
}

}  // namespace vyn::testing
