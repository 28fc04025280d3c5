#include "players/media/http_log.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace vyn {
namespace {

bool isHttpModule(const LogLine& line) { return line.module == "http" || line.module == "https"; }

// Takes `prefix` off the front of `text`; false when it is not there.
bool eat(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// "403 Forbidden", "403" or "403 ": a status of three digits and what follows it as the reason.
std::optional<HttpStatus> statusAndReason(std::string_view text) {
  if (text.size() < 3 || (text.size() > 3 && text[3] != ' ')) return std::nullopt;
  int code = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + 3, code);
  if (error != std::errc() || end != text.data() + 3 || code < 100) return std::nullopt;
  text.remove_prefix(3);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return httpStatusOf(code, text);
}

}  // namespace

HttpStatus httpStatusOf(int code, std::string_view reason) {
  const bool plain = std::all_of(reason.begin(), reason.end(),
                                 [](char c) { return (c >= ' ' && c <= '~') || c == '\t'; });
  return HttpStatus{code, plain ? std::string(reason) : std::string()};
}

std::string httpStatusText(const HttpStatus& status) {
  std::string text = "HTTP " + std::to_string(status.code);
  if (!status.reason.empty()) text += " " + status.reason;
  return text;
}

bool isHttpRequest(const LogLine& line) {
  std::string_view text = line.text;
  return isHttpModule(line) && eat(text, "request: ");
}

std::optional<HttpStatus> httpResponse(const LogLine& line) {
  // The status line, as the first header of a response: "HTTP/" and a version, then the status.
  std::string_view text = line.text;
  if (!isHttpModule(line) || !eat(text, "header='HTTP/") || !text.ends_with('\'')) {
    return std::nullopt;
  }
  text.remove_suffix(1);
  const size_t space = text.find(' ');
  if (space == std::string_view::npos || space == 0) return std::nullopt;
  return statusAndReason(text.substr(space + 1));
}

std::optional<HttpStatus> httpError(const LogLine& line) {
  std::string_view text = line.text;
  if (!isHttpModule(line) || !eat(text, "HTTP error ")) return std::nullopt;
  return statusAndReason(text);
}

std::optional<std::string> httpBreak(const LogLine& line) {
  if (!isHttpModule(line)) return std::nullopt;
  std::string_view text = line.text;
  if (text.starts_with("Stream ends prematurely at ") ||
      text.starts_with("Failed to reconnect at ")) {
    return line.text;
  }
  // "Will reconnect at 24017 in 0 second(s), error=Connection timed out.": the error is what
  // broke; the library goes on to try again, and says no more when the last try fails.
  if (eat(text, "Will reconnect at ")) {
    const size_t at = text.find(", error=");
    if (at == std::string_view::npos) return "the connection broke off";
    text.remove_prefix(at + 8);
    if (text.ends_with('.')) text.remove_suffix(1);
    return "the connection broke off: " + std::string(text);
  }
  return std::nullopt;
}

bool isHttpExchange(const LogLine& line) { return isHttpRequest(line) || httpResponse(line); }

}  // namespace vyn
