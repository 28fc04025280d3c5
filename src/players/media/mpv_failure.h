// The engine player's classification of failures: how an entry the engine ended in error, or an
// end short of the duration, becomes the vendor's error code (-2303 not found, -2301 network,
// -6001 anything else) and the message "EVT_MSG" carries, in the engine's own words. Private to
// the engine player (players/media/mpv_player.h); pure, for any thread.
//
// The lines are those of the current start: `libraryLines` from the engine's decoding and network
// library (players/media/ffmpeg_log.h), `engineLines` the engine's own warnings and errors.
#ifndef VYN_PLAYERS_MEDIA_MPV_FAILURE_H_
#define VYN_PLAYERS_MEDIA_MPV_FAILURE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace vyn {

struct MpvFailure {
  int32_t code = 0;
  std::string message;
};

// An entry that the engine ended with its error code `error`. The code alone does not tell a
// missing source from a refused connection; the log lines do.
MpvFailure classifyEndError(int error, const std::vector<std::string>& libraryLines,
                            const std::vector<std::string>& engineLines);

// Whether an end at `position` of `duration` seconds is a source that stopped coming, not the
// end of the media.
bool endsShort(double position, double duration);

// An end short of the duration (the engine reports a source that stopped coming as a normal end);
// `networkSource` says whether the source was read over the network.
MpvFailure classifyShortEnd(const std::vector<std::string>& libraryLines,
                            const std::vector<std::string>& engineLines, double position,
                            double duration, bool networkSource);

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_MPV_FAILURE_H_
