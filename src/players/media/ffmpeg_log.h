// The process-wide collector of the log lines of the engine's decoding and network library. Private
// to the engine player (players/media/mpv_player.h), which reads it from the thread of whatever
// loop it runs on; synchronised, so players on several loops may share it.
//
// The engine hands those lines only to the first engine made in the process, whichever player
// they are about. This engine is made first and kept for the life of the process, so that those
// lines (the only ones that tell a 404 from a refused connection) are kept at all; a failing player
// takes the lines since its start. Two sources failing at the same moment may see each other's
// lines.
#ifndef VYN_PLAYERS_MEDIA_FFMPEG_LOG_H_
#define VYN_PLAYERS_MEDIA_FFMPEG_LOG_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct mpv_handle;

namespace vyn {

class FfmpegLog {
 public:
  // Made at the first call: a player calls it before it makes its own engine.
  static FfmpegLog& shared();

  FfmpegLog(const FfmpegLog&) = delete;
  FfmpegLog& operator=(const FfmpegLog&) = delete;

  // The count of lines so far, after taking in what the engine holds.
  uint64_t mark();
  // The lines from `mark` on, as many as are still kept.
  std::vector<std::string> since(uint64_t from);

 private:
  static constexpr size_t kKept = 256;

  FfmpegLog();
  // Called often (every drain of every player), so that the engine's own buffer never fills.
  void takeIn();

  struct Destroy {
    void operator()(mpv_handle* handle) const;
  };
  std::mutex mutex_;
  std::unique_ptr<mpv_handle, Destroy> handle_;
  std::deque<std::string> lines_;
  uint64_t next_ = 0;
};

// A log message's text without the line break and spaces the engine ends it with.
std::string logLineText(const char* text);

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_FFMPEG_LOG_H_
