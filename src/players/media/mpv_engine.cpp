#include "players/media/mpv_engine.h"

#include <mpv/client.h>

#include <utility>

namespace vyn {

mpv_handle* createMpvEngine() {
  mpv_handle* handle = mpv_create();
  if (handle == nullptr) return nullptr;
  const std::pair<const char*, const char*> settings[] = {
      // A player's picture (players/media/mpv_picture.h) sets the output it draws through.
      {"vo", "null"},
      {"ao", "null"},
      // Small buffers before the silent output: at the end the engine drops what they hold, so
      // with its defaults a source with sound ends 0.4 s before its last sound would have played.
      {"audio-buffer", "0.05"},
      {"ao-null-buffer", "0.05"},
      {"config", "no"},
      {"terminal", "no"},
      {"input-default-bindings", "no"},
      {"input-vo-keyboard", "no"},
      {"load-scripts", "no"},
      {"osc", "no"},
      {"ytdl", "no"},
      {"load-stats-overlay", "no"},
      {"load-osd-console", "no"},
      {"load-auto-profiles", "no"},
      {"resume-playback", "no"},
      {"sub-auto", "no"},
      {"audio-file-auto", "no"},
      {"idle", "yes"},
      // Without it the engine drops position, duration and size before it says the file ended.
      {"keep-open", "yes"},
      {"load-unsafe-playlists", "no"},
      {"cache-pause-initial", "no"},
      // Against the system's certificate authorities unless told otherwise.
      {"tls-verify", "yes"},
  };
  for (const auto& [name, value] : settings) mpv_set_option_string(handle, name, value);
  return handle;
}

}  // namespace vyn
