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
      // What the engine's stream layer reads ahead of its demuxer, in bytes, beyond the read-ahead
      // set in media (128 KiB by default: half a second of a clip at 2 Mbit/s, which a prepared
      // item would cost the server on top of its bound).
      {"stream-buffer-size", "16KiB"},
      // The library's probe of a stream goes on until it has the frame rate from 20 frames'
      // times, where a stream says none (MPEG-TS, as HLS segments are): a second of video before
      // the first frame, where an MP4 needs its index and a few frames. The engine plays by the
      // frames' own times.
      {"demuxer-lavf-o", "fpsprobesize=0"},
      // Against the system's certificate authorities unless told otherwise.
      {"tls-verify", "yes"},
  };
  for (const auto& [name, value] : settings) mpv_set_option_string(handle, name, value);
  return handle;
}

}  // namespace vyn
