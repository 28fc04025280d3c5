// The process-wide collector of the log lines of the engine's decoding and network library.
// Private to the engine player (players/media/mpv_player.h), which reads it from the thread of
// whatever loop it runs on; synchronised, so players on several loops, and the library's threads
// that write the lines, may share it.
//
// The engine routes those lines to one engine only (the one made while no other lived), and at
// its own log level for all modules alike. So the collector takes the lines from the library
// itself, through its log callback: its warnings and errors, and the http module's requests and
// responses (players/media/http_log.h), which the library writes at its lowest level and which
// alone tell an unanswered request or a redirect loop. The engine sets the callback again
// whenever it routes the lines anew: the collector keeps an engine of its own for the life of
// the process, made first, so that it does not, and takes the callback back after every engine a
// player makes. A failing player takes the lines since its start. Two sources failing at the
// same moment may see each other's lines. Where an engine made outside the players came first
// and went, the next engine made routes the lines anew: made ahead on a thread of its own
// (players/media/mpv_spare_engine.h), it takes what the library writes until the callback is
// taken back, a moment in which another player's line is lost.
#ifndef VYN_PLAYERS_MEDIA_FFMPEG_LOG_H_
#define VYN_PLAYERS_MEDIA_FFMPEG_LOG_H_

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "players/media/log_line.h"

struct mpv_handle;

namespace vyn {

class FfmpegLog {
 public:
  // Made at the first call: a player calls it before it makes its own engine.
  static FfmpegLog& shared();

  FfmpegLog(const FfmpegLog&) = delete;
  FfmpegLog& operator=(const FfmpegLog&) = delete;

  // Takes the library's log callback back, should the engine have set its own: called once a
  // player's engine is made (an engine made outside a player, and gone, leaves that possible).
  void claim();
  // The count of lines so far.
  uint64_t mark();
  // The lines from `mark` on, as many as are still kept.
  std::vector<LogLine> since(uint64_t from);

 private:
  static constexpr size_t kKept = 256;

  FfmpegLog();
  ~FfmpegLog();
  // The library's log callback, on any of its threads.
  static void receive(void* context, int level, const char* format, va_list args);
  void keep(LogLine line);

  struct Destroy {
    void operator()(mpv_handle* handle) const;
  };
  // Guards `lines_` and `next_`, which the library's threads fill and the players read.
  std::mutex mutex_;
  std::unique_ptr<mpv_handle, Destroy> handle_;
  std::deque<LogLine> lines_;
  uint64_t next_ = 0;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_FFMPEG_LOG_H_
