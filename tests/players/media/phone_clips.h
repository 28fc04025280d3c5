// Clips as phones and editing apps make them, made with ffmpeg once per test process in the
// clips' directory (players/media/media_server.h), which the loopback server serves as /files/:
// a clip trimmed without re-encoding (its hidden frames kept behind an edit list), one with a
// single keyframe, one of non-square pixels, one with its index at the end, a strip too thin to
// scale to a phone's view, a clip to cut off part way, and an HLS master playlist of three
// renditions. The pictures are solid colours that change with time, so that the colour a view
// shows at a moment can be held to ffmpeg's own frame of that moment (`ffmpegFrameColour`).
#ifndef VYN_TESTS_PLAYERS_MEDIA_PHONE_CLIPS_H_
#define VYN_TESTS_PLAYERS_MEDIA_PHONE_CLIPS_H_

#include <optional>
#include <string>

#include "platform/native_view.h"

namespace vyn::testing {

struct PhoneClips {
  // 2.5 s: a 4 s clip (red for 1.5 s, lime for 1 s, blue for 1.5 s, one keyframe at its start)
  // cut at 1.5 s with `ffmpeg -ss 1.5 -c copy`, as a phone's editor trims: all its frames kept,
  // the first 1.5 s hidden by an edit list. Shown as ffmpeg shows it, lime for 1 s, then blue.
  std::string trimmed;
  // 4 s, red for 2 s then lime, with sound; a keyframe at its start only.
  std::string oneKeyframe;
  // 144x108 stored, 4:3 pixels: 192x108 as displayed.
  std::string anamorphic;
  // 2 s of 320x180 at 1 Mb/s with sound, about 270 kB, its index (moov) after its media.
  std::string moovAtEnd;
  // 8190x16: in a phone's view, fitted it is thinner than a pixel; filled, too wide to scale.
  std::string strip;
  // 3 s with sound, its index up front: cut off part way by the server's /cut/ route.
  std::string threeSeconds;
  // The name under the clips' directory of an HLS master playlist: renditions "low" (160x90),
  // "mid" (320x180) and "high" (480x270) of one 3 s clip, 1 s segments, each in a directory of
  // its name.
  std::string masterName;
  std::string error;  // why they could not be made; empty when they were
};
const PhoneClips& phoneClips();

// The name of `path` under the clips' directory, as the server's routes name it.
std::string clipName(const std::string& path);

// The colour at the middle of the frame ffmpeg shows at `seconds` of the clip (decoded as
// ffmpeg decodes it, edit lists honoured); nothing when ffmpeg gives no frame there.
std::optional<Pixel> ffmpegFrameColour(const std::string& path, double seconds);

}  // namespace vyn::testing

#endif  // VYN_TESTS_PLAYERS_MEDIA_PHONE_CLIPS_H_
