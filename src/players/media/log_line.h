// A log line of the engine or of its decoding and network library: the module that wrote it and
// its text. Private to the engine player (players/media/mpv_player.h) and what it classifies
// failures from; a plain value.
#ifndef VYN_PLAYERS_MEDIA_LOG_LINE_H_
#define VYN_PLAYERS_MEDIA_LOG_LINE_H_

#include <string>

namespace vyn {

struct LogLine {
  // The engine's module ("file", "stream", "cplayer") or the library's ("http", "tcp", "tls",
  // a demuxer or decoder name).
  std::string module;
  // Without the module and without the line break.
  std::string text;

  friend bool operator==(const LogLine&, const LogLine&) = default;
};

// `text` without the line break and spaces the engine ends its messages with.
inline std::string logLineText(const char* text) {
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
    line.pop_back();
  }
  return line;
}

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_LOG_LINE_H_
