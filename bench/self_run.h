// Runs the benchmark program again, in a process of its own: resident memory is the process's, so
// each figure of it is measured in a process that did nothing else.
#ifndef VYN_BENCH_SELF_RUN_H_
#define VYN_BENCH_SELF_RUN_H_

#include <optional>
#include <string>

namespace vyn::bench {

// Runs this program with `arguments` (words without spaces or quotes), and `environment`'s
// `NAME=VALUE` words (the same) added to its environment, and returns what it printed on
// standard output; nothing when it could not be run or did not exit with status 0.
std::optional<std::string> runSelf(const std::string& arguments,
                                   const std::string& environment = "");

}  // namespace vyn::bench

#endif  // VYN_BENCH_SELF_RUN_H_
