#include "players/media/mpv_source.h"

#include <algorithm>
#include <cstddef>

#include "players/media/lowercase.h"

namespace vyn {
namespace {

// The scheme of `url` when it has one (letters, digits, "+", "-", "." before "://"), else empty.
std::string schemeOf(const std::string& url) {
  const size_t sep = url.find("://");
  if (sep == std::string::npos || sep == 0) return {};
  const bool plain =
      std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(sep), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '-' || c == '.';
      });
  return plain ? url.substr(0, sep) : std::string();
}

}  // namespace

MpvSource checkMpvSource(const std::string& url) {
  const std::string scheme = schemeOf(url);
  if (scheme.empty()) {
    if (url.empty()) return {"", "no source given"};
    // A plain path is a file. Anchored, so that the engine reads neither "-" (its standard input)
    // nor a path with a colon as anything else.
    return {url.front() == '/' ? url : "./" + url, ""};
  }
  const std::string lower = lowercase(scheme);
  if (lower == "file") return {url, ""};
  if (lower == "http" || lower == "https") return {url, "", true};
  return {"", "the source scheme \"" + scheme +
                  "\" is not played: only plain paths, file://, http:// and https:// are"};
}

}  // namespace vyn
