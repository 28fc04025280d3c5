// The scenario reader and runner on arbitrary text: every line runs, or the run stops at it with
// exactly "line N: <what is wrong>" and status 2 (1 when a wait step saw no such event in time).
// The first byte picks the transcript options.
//
// A stop at line N is checked twice more: the first N - 1 lines alone run to the end, and the
// first N lines alone stop at N with the same message, so the number names the line at fault.
//
// Inputs are skipped (before anything runs) when a line the run could reach is a snapshot, which
// writes a file wherever the line says, or when the simulated players would paint for long: they
// paint every frame they show, so the cost of a run grows with its clock time (what advances and
// waits may run it on) times the area of its views, and an hour on one large view takes hours.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>

#include "check.h"
#include "cli/runner.h"
#include "cli/scenario.h"

namespace {

struct Run {
  int status;
  std::string err;
};

Run run(std::string_view text, const vyn::TranscriptOptions& options) {
  std::istringstream in{std::string(text)};
  std::ostringstream out;
  std::ostringstream err;
  const int status = vyn::runScenario(in, out, err, options);
  return {status, err.str()};
}

// The end of the first `lines` lines of `text` (after their newline).
size_t endOfLines(std::string_view text, int64_t lines) {
  size_t end = 0;
  for (int64_t i = 0; i < lines && end < text.size(); ++i) {
    const size_t newline = text.find('\n', end);
    end = newline == std::string_view::npos ? text.size() : newline + 1;
  }
  return end;
}

// Painting in clock milliseconds times view pixels: twenty seconds of two default views, a little
// more than the rebuild example needs (which takes half a second under the sanitizers).
constexpr double kPaintBudget = 20000.0 * 2 * 320 * 180;

// Whether the lines up to the first that does not read are safe and cheap to run.
bool worthRunning(std::string_view text) {
  double advancedMs = 0;
  double viewArea = 0;
  size_t start = 0;
  while (start < text.size()) {
    const size_t newline = text.find('\n', start);
    const size_t end = newline == std::string_view::npos ? text.size() : newline;
    vyn::Decoded<vyn::ScenarioLine> line = vyn::parseScenarioLine(text.substr(start, end - start));
    if (!line.ok()) break;
    if (const std::optional<vyn::Step>& step = line.value().step) {
      if (std::holds_alternative<vyn::SnapshotStep>(*step)) return false;
      if (const auto* advance = std::get_if<vyn::AdvanceStep>(&*step)) {
        advancedMs += static_cast<double>(advance->ms);
      }
      if (const auto* wait = std::get_if<vyn::WaitStep>(&*step)) {
        advancedMs += static_cast<double>(wait->timeoutMs);
      }
      if (const auto* create = std::get_if<vyn::CreateStep>(&*step)) {
        viewArea += std::max(create->frame.width, 1.0) * std::max(create->frame.height, 1.0);
      }
    }
    if (advancedMs * viewArea > kPaintBudget) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vyn::fuzz::check;
  if (size == 0) return 0;
  const vyn::TranscriptOptions options{(data[0] & 1) != 0, (data[0] & 2) != 0, (data[0] & 4) != 0};
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!worthRunning(text)) return -1;  // kept out of the corpus

  const Run full = run(text, options);
  if (full.status == 0) {
    check(full.err.empty(), "a run that succeeded wrote an error: " + full.err);
    return 0;
  }
  check(full.status == 2 || full.status == 1, "exit status " + std::to_string(full.status));
  check(full.err.starts_with("line "), "error without its line: " + full.err);
  size_t digits = 5;
  while (digits < full.err.size() && full.err[digits] >= '0' && full.err[digits] <= '9') ++digits;
  check(digits > 5 && full.err.compare(digits, 2, ": ") == 0, "no \"line N: \": " + full.err);
  check(full.err.size() > digits + 3 && full.err.back() == '\n' &&
            full.err.find('\n') == full.err.size() - 1,
        "the error is not one line with a message: " + full.err);
  const int64_t line = std::stoll(full.err.substr(5, digits - 5));
  const size_t lineCount = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) +
                           (text.empty() || text.back() == '\n' ? 0 : 1);
  check(line >= 1 && static_cast<size_t>(line) <= lineCount, "line number beyond the text");

  const Run before = run(text.substr(0, endOfLines(text, line - 1)), options);
  check(before.status == 0, "the lines before line " + std::to_string(line) +
                                " do not run on their own: " + before.err);
  const Run upTo = run(text.substr(0, endOfLines(text, line)), options);
  check(upTo.status == full.status && upTo.err == full.err,
        "the lines up to the bad one stop elsewhere: " + upTo.err);
  return 0;
}
