// vyn-host: runs the player plugin in a headless host; see `vyn-host --help`.
#include <iostream>
#include <string>
#include <vector>

#include "cli/program.h"
#include "players/media/allocator_retention.h"

int main(int argc, char** argv) {
  // Before anything allocates on another thread: the engine players' threads come and go.
  vyn::limitAllocatorRetention();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vyn::vynHostMain(args, std::cin, std::cout, std::cerr);
}
