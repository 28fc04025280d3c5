/*
 * Configures a libmpv handle through string options, then loads a source on it and reads its event
 * queue on the calling thread until the outcome is known.
 */
#include "engine_alone.h"

#include <mpv/client.h>

#include <string>

namespace vyn::bench {

mpv_handle* makeEngineAlone() {
  mpv_handle* engine = mpv_create();
  for (const char* option : {"vo=null", "ao=null", "config=no", "terminal=no", "idle=yes",
                             "keep-open=yes", "load-scripts=no", "osc=no", "ytdl=no"}) {
    const std::string o = option;
    // Splits at the first '=', so "vo=null" gives "vo" and "null".
    const size_t eq = o.find('=');
    mpv_set_option_string(engine, o.substr(0, eq).c_str(), o.substr(eq + 1).c_str());
  }
  mpv_initialize(engine);
  return engine;
}

bool startEngineAlone(mpv_handle* engine, const char* source) {
  const char* command[] = {"loadfile", source, nullptr};
  mpv_command(engine, command);
  // Other events are skipped and each restarts the 10 s wait, so the limit is on silence, not on
  // the whole load.
  for (;;) {
    const mpv_event* event = mpv_wait_event(engine, 10);
    if (event->event_id == MPV_EVENT_PLAYBACK_RESTART) return true;
    if (event->event_id == MPV_EVENT_NONE || event->event_id == MPV_EVENT_END_FILE) return false;
  }
}

}  // namespace vyn::bench
