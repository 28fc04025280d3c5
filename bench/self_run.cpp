/*
 * Builds a shell command around this program's own path and collects the child's output through a
 * pipe.
 */
#include "self_run.h"

#include <unistd.h>

#include <cstdio>

namespace vyn::bench {

std::optional<std::string> runSelf(const std::string& arguments, const std::string& environment) {
  char self[4096];
  // Resolved here because inside the command the link would name the shell or `env`; readlink adds
  // no terminator, hence the spare byte.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return std::nullopt;
  self[length] = '\0';
  const std::string command =
      (environment.empty() ? "" : "env " + environment + " ") + "'" + self + "' " + arguments;
  FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, child)) > 0;)
    out.append(buffer, got);
  if (pclose(child) != 0) return std::nullopt;
  return out;
}

}  // namespace vyn::bench
