/*
 * Makes an initialised libmpv player without the plugin and plays a source in it, reading its
 * events on the calling thread until playback starts or fails.
 */
#include "engine_alone.h"

#include <mpv/client.h>

#include "players/media/mpv_engine.h"

namespace vyn::bench {

mpv_handle* makeEngineAlone() {
  mpv_handle* engine = createMpvEngine();
  mpv_initialize(engine);
  return engine;
}

bool startEngineAlone(mpv_handle* engine, const char* source) {
  const char* command[] = {"loadfile", source, nullptr};
  mpv_command(engine, command);
  for (;;) {
    // The 10 s limit is on each wait: any other event that arrives starts it anew.
    const mpv_event* event = mpv_wait_event(engine, 10);
    if (event->event_id == MPV_EVENT_PLAYBACK_RESTART) return true;
    if (event->event_id == MPV_EVENT_NONE || event->event_id == MPV_EVENT_END_FILE) return false;
  }
}

}  // namespace vyn::bench
