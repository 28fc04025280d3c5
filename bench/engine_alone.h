// The engine alone, which the media figures stand beside: libmpv made as the players make it
// (players/media/mpv_engine.h), with no video or sound output, playing a source.
#ifndef VYN_BENCH_ENGINE_ALONE_H_
#define VYN_BENCH_ENGINE_ALONE_H_

struct mpv_handle;

namespace vyn::bench {

// Made and initialised, idle; the caller destroys it (mpv_terminate_destroy).
mpv_handle* makeEngineAlone();
// Loads `source` and waits until its playback starts; false when the source ended first or
// nothing came for 10 s.
bool startEngineAlone(mpv_handle* engine, const char* source);

}  // namespace vyn::bench

#endif  // VYN_BENCH_ENGINE_ALONE_H_
