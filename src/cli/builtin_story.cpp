/*
 * Holds the scenario that runs when the command line names neither a scenario nor a source to
 * play. The text goes through the same line reader and parser as a scenario file, so a step that
 * fails to parse or run here ends the program with status 2.
 */
#include "cli/program.h"

namespace vyn {

std::string_view builtinStory() {
  // The text starts right after the opening parenthesis, so the line number in an error counts
  // from the first # line. After the seek to 4000 ms, 500 ms of clock at normal speed bring the
  // clip to 4500 at most.
  return R"(# Two player widgets appear, on controller ids 100 and 200. Each view waits for "listen",
# which the UI sends once it has set the view channel's handler: then it hears every event.
{"create": 1, "args": {"controllerId": 100, "waitForListen": true}}
{"call": 1, "method": "listen"}
{"create": 2, "args": {"controllerId": 200, "backgroundColor": 4279900698, "waitForListen": true}}
{"call": 2, "method": "listen"}
# The first loads a twelve-second simulated clip that stalls once, at six seconds.
{"call": 1, "method": "load", "args": {"url": "sim://trailer?duration=12000&width=1920&height=1080&stall=6000:1500"}}
{"advance": 2000}
# The widget is rebuilt mid-play: view 1 goes, view 3 binds to controller 100 and playback goes on.
{"destroy": 1}
{"create": 3, "args": {"controllerId": 100, "waitForListen": true}}
{"call": 3, "method": "listen"}
{"advance": 1000}
# Seek to four seconds, then speed up and fill the view.
{"call": 3, "method": "seekTo", "args": {"positionMs": 4000}}
{"advance": 500}
{"call": 3, "method": "setPlaybackSpeed", "args": {"speed": 1.5}}
{"call": 3, "method": "setFillMode", "args": {"fill": true}}
# Playback runs into the stall at six seconds and recovers.
{"advance": 3000}
# On to the end of the media.
{"advance": 5000}
# The second widget loads a network source, which this machine cannot reach: the player fails.
{"call": 2, "method": "load", "args": {"url": "https://media.example/next.m3u8"}}
{"advance": 500}
# A method the plugin does not know is answered as not implemented.
{"call": 2, "method": "rewind"}
# Dispose releases the session of controller 100; the views go.
{"call": 3, "method": "dispose"}
{"destroy": 3}
{"destroy": 2}
)";
}

}  // namespace vyn
