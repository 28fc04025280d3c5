// Running vyn-host inside the test's own process and reading its JSON lines. Header only, so that
// every test program linking the command-line host can use it.
#ifndef VYN_TESTS_SUPPORT_HOST_RUN_H_
#define VYN_TESTS_SUPPORT_HOST_RUN_H_

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/program.h"
#include "json/json_value.h"

namespace vyn {

struct HostRun {
  int status = 0;
  std::string out;
  std::string err;
};

// vyn-host with `args`, reading `input` where it reads standard input.
inline HostRun runHost(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  HostRun r;
  r.status = vynHostMain(args, in, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

namespace host_run_detail {

inline std::vector<Json> readLines(const std::string& text, bool everyLine) {
  std::vector<Json> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    Decoded<Json> j = parseJson(line);
    if (everyLine) {
      EXPECT_TRUE(j.ok()) << line;
    }
    if (j.ok()) found.push_back(j.value());
  }
  return found;
}

}  // namespace host_run_detail

// The JSON of each line of `text` that is JSON; other lines are passed over.
inline std::vector<Json> jsonLines(const std::string& text) {
  return host_run_detail::readLines(text, false);
}

// The JSON of each line of `text`, failing the test for every line that is not JSON.
inline std::vector<Json> allJsonLines(const std::string& text) {
  return host_run_detail::readLines(text, true);
}

// Expects vyn-host with `args` and no input to refuse them as a bad command line: exit code 2,
// `error` on standard error and nothing on standard output.
inline void expectUsageError(const std::vector<std::string>& args, const std::string& error) {
  const HostRun r = runHost(args);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(error), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
}

}  // namespace vyn

#endif  // VYN_TESTS_SUPPORT_HOST_RUN_H_
