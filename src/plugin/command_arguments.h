// How the commands turn their number arguments into what the player takes. Pure functions; any
// thread.
#ifndef VYN_PLUGIN_COMMAND_ARGUMENTS_H_
#define VYN_PLUGIN_COMMAND_ARGUMENTS_H_

#include <cstdint>

namespace vyn {

// "setPlaybackSpeed": below 0.25 (NaN too) gives 0.25; above 3 gives 3.
float clampSpeed(float speed);

// "setVolume": the volume, held within 0 to 1, times 100 in 32-bit float arithmetic, rounded half
// away from zero; NaN gives 0. So 0.125f, whose product is exactly 12.5, gives 13.
int32_t volumePercentage(float volume);

}  // namespace vyn

#endif  // VYN_PLUGIN_COMMAND_ARGUMENTS_H_
