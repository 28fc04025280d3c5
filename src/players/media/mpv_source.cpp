#include "players/media/mpv_source.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

#include "players/lowercase.h"

namespace vyn {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The scheme of `url` as RFC 3986 reads it (ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) before
// the first colon), else empty: then it is no url but a path.
std::string schemeOf(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0 || !isAlpha(url[0])) return {};
  for (size_t i = 1; i < colon; ++i) {
    const char c = url[i];
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return url.substr(0, colon);
}

// The authority after "//", up to the path, query or fragment; `rest` keeps what follows.
std::string_view takeAuthority(std::string_view& rest) {
  rest.remove_prefix(2);
  const size_t end = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = rest.substr(0, end);
  rest.remove_prefix(end);
  return authority;
}

MpvSource refused(std::string error) { return {"", std::move(error)}; }

// A file url ("file:" and `rest`) as the local path it names.
MpvSource fileSource(const std::string& scheme, std::string_view rest) {
  if (rest.starts_with("//")) {
    const std::string host = lowercase(std::string(takeAuthority(rest)));
    if (!host.empty() && host != "localhost") {
      return refused("the \"" + scheme + "\" url names the host \"" + host +
                     "\": only files on this machine are played");
    }
  }
  // The path ends where a query or a fragment begins, and is absolute.
  rest = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
  if (!rest.starts_with("/")) return refused("the \"" + scheme + "\" url names no absolute path");
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    const int high = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
    const int low = high >= 0 ? hexValue(rest[i + 2]) : -1;
    if (low < 0 || (high == 0 && low == 0)) {
      return refused("the \"" + scheme + "\" url has a \"%\" that is no escaped character");
    }
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return {path, ""};
}

}  // namespace

MpvSource checkMpvSource(const std::string& url) {
  if (url.empty()) return refused("no source given");
  const std::string scheme = schemeOf(url);
  if (scheme.empty()) {
    // A path. Anchored, so that the engine reads neither "-" (its standard input) nor a path
    // with "://" in it as anything else.
    return {url.front() == '/' ? url : "./" + url, ""};
  }
  const std::string lower = lowercase(scheme);
  std::string_view rest = std::string_view(url).substr(scheme.size() + 1);
  if (lower == "file") return fileSource(scheme, rest);
  if (lower == "http" || lower == "https") {
    // The engine knows its protocols in lower case only.
    std::string_view after = rest;
    if (!after.starts_with("//") || takeAuthority(after).empty()) {
      return refused("the \"" + scheme + "\" url names no host");
    }
    return {lower + ":" + std::string(rest), ""};
  }
  return refused("the source scheme \"" + scheme +
                 "\" is not played: only paths, file:, http: and https: are");
}

}  // namespace vyn
