// The `vyn-host` program: its command line, its help, and the story it tells when given no
// scenario. Kept apart from `main` so that tests can run it with streams of their own.
#ifndef VYN_CLI_PROGRAM_H_
#define VYN_CLI_PROGRAM_H_

#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vyn {

// The scenario that runs when none is given: a player's life from load to dispose.
std::string_view builtinStory();

// What `--help` prints.
std::string usageText();

// Runs the program with `args` (without the program name), reading a `-` scenario from `in`.
// Returns the exit code: 0, or 2 for a bad command line or a bad scenario.
int vynHostMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                std::ostream& err);

}  // namespace vyn

#endif  // VYN_CLI_PROGRAM_H_
