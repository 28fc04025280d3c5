// What the engine's picture costs: CPU per second of wall time while a view plays a clip, for the
// whole process and for the platform thread alone, beside the engine alone playing the same clip
// with no video output, in the same run. Printed by `vyn_bench --picture` (scripts/bench engine).
#ifndef VYN_BENCH_PICTURE_FIGURES_H_
#define VYN_BENCH_PICTURE_FIGURES_H_

namespace vyn::bench {

// Makes its clips with ffmpeg in a folder of its own, prints the table, removes the folder.
// Returns the program's exit status.
int printPictureFigures();

}  // namespace vyn::bench

#endif  // VYN_BENCH_PICTURE_FIGURES_H_
