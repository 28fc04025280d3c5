#include "players/media/mpv_failure.h"

#include <mpv/client.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "platform/tx_vod_player.h"
#include "players/media/lowercase.h"

namespace vyn {
namespace {

// An end this far before the duration is a source that stopped coming, not the end of the media.
constexpr double kShortEndSeconds = 0.5;

bool containsAny(const std::string& text, std::initializer_list<const char*> words) {
  const std::string lower = lowercase(text);
  return std::any_of(words.begin(), words.end(),
                     [&](const char* word) { return lower.find(word) != std::string::npos; });
}

bool saysNotFound(const std::string& line) { return containsAny(line, {"404", "no such file"}); }

bool saysNetwork(const std::string& line) {
  return containsAny(line, {"refused", "reset by peer", "timed out", "timeout", "unreachable",
                            "resolve", "ends prematurely", "broken pipe"});
}

// The library's log lines, then the engine's own.
std::vector<std::string> allLines(const std::vector<std::string>& libraryLines,
                                  const std::vector<std::string>& engineLines) {
  std::vector<std::string> lines = libraryLines;
  lines.insert(lines.end(), engineLines.begin(), engineLines.end());
  return lines;
}

std::string formatSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
}

}  // namespace

MpvFailure classifyEndError(int error, const std::vector<std::string>& libraryLines,
                            const std::vector<std::string>& engineLines) {
  const std::vector<std::string> problems = allLines(libraryLines, engineLines);
  for (const std::string& line : problems) {
    if (saysNotFound(line)) return {vod_event::kFileNotFound, line};
  }
  for (const std::string& line : problems) {
    if (saysNetwork(line)) return {vod_event::kNetDisconnect, line};
  }
  // The engine's own last word on the entry says most, but for the advice it ends some refusals
  // with, meant for its own command line. (Its log lines come after its events, so lines of a
  // playlist that led here may come first.) Its library's lines come next.
  std::string message = mpv_error_string(error);
  std::string said;
  for (const std::string& line : engineLines) {
    if (line.rfind("Use ", 0) != 0) said = line;
  }
  if (said.empty() && !problems.empty()) said = problems.front();
  if (!said.empty()) message = said + " (" + message + ")";
  return {vod_event::kSourceFail, message};
}

bool endsShort(double position, double duration) {
  return duration > 0 && duration - position > kShortEndSeconds;
}

MpvFailure classifyShortEnd(const std::vector<std::string>& libraryLines,
                            const std::vector<std::string>& engineLines, double position,
                            double duration, bool networkSource) {
  const std::vector<std::string> problems = allLines(libraryLines, engineLines);
  const auto network = std::find_if(problems.begin(), problems.end(), saysNetwork);
  std::string message;
  if (network != problems.end()) {
    message = *network;
  } else if (!problems.empty()) {
    message = problems.back();
  }
  if (message.empty()) message = "the source stopped coming";
  message += " (ended at " + formatSeconds(position) + " s of " + formatSeconds(duration) + " s)";
  return {networkSource ? vod_event::kNetDisconnect : vod_event::kSourceFail, message};
}

}  // namespace vyn
