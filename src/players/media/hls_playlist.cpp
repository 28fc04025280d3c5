#include "players/media/hls_playlist.h"

#include <string>

#include "players/lowercase.h"

namespace vyn {
namespace {

bool endsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// A tag line with each URI="..." attribute's value rewritten. An attribute begins the tag's list
// (after the colon) or follows a comma; a quoted value of another attribute may hold the same
// letters, so quotes are skipped as a whole.
std::string rewriteTag(std::string_view line, const UriRewriter& rewrite) {
  std::string out;
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::string(line);
  out.append(line.substr(0, colon + 1));
  size_t at = colon + 1;
  bool attributeStart = true;
  while (at < line.size()) {
    const char c = line[at];
    if (attributeStart && line.substr(at).starts_with("URI=\"")) {
      const size_t valueStart = at + 5;
      const size_t close = line.find('"', valueStart);
      if (close == std::string_view::npos) break;
      const std::string uri(line.substr(valueStart, close - valueStart));
      const std::string replaced = rewrite(uri);
      out += "URI=\"";
      out += replaced.empty() ? uri : replaced;
      out += '"';
      at = close + 1;
      attributeStart = false;
      continue;
    }
    if (c == '"') {
      const size_t close = line.find('"', at + 1);
      const size_t end = close == std::string_view::npos ? line.size() : close + 1;
      out.append(line.substr(at, end - at));
      at = end;
      attributeStart = false;
      continue;
    }
    out += c;
    attributeStart = c == ',';
    ++at;
  }
  out.append(line.substr(at));
  return out;
}

std::string rewriteLine(std::string_view line, const UriRewriter& rewrite) {
  const std::string_view content = trimmed(line);
  if (content.empty()) return std::string(line);
  if (content.front() == '#') {
    // A segment's title (after EXTINF's comma) is free text, no attribute list.
    const bool attributes = content.starts_with("#EXT") && !content.starts_with("#EXTINF");
    return attributes ? rewriteTag(line, rewrite) : std::string(line);
  }
  const std::string replaced = rewrite(std::string(content));
  return replaced.empty() ? std::string(line) : replaced;
}

}  // namespace

bool isPlaylistType(const std::string& contentType, const std::string& path) {
  std::string type = lowercase(contentType.substr(0, contentType.find(';')));
  type = std::string(trimmed(type));
  if (type.find("mpegurl") != std::string::npos) return true;
  const bool saysNothing = type.empty() || type == "text/plain" ||
                           type == "application/octet-stream" || type == "binary/octet-stream";
  const std::string lowerPath = lowercase(path.substr(0, path.find('?')));
  return saysNothing && (endsWith(lowerPath, ".m3u8") || endsWith(lowerPath, ".m3u"));
}

bool isPlaylistText(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text.substr(first).starts_with("#EXTM3U");
}

bool isWholePlaylist(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (line.starts_with("#EXT-X-ENDLIST") || line.starts_with("#EXT-X-STREAM-INF")) return true;
    at = end + 1;
  }
  return false;
}

std::string rewritePlaylist(std::string_view text, const UriRewriter& rewrite) {
  std::string out;
  out.reserve(text.size() * 2);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    const bool carriageReturn = line.ends_with('\r');
    if (carriageReturn) line.remove_suffix(1);
    out += rewriteLine(line, rewrite);
    if (carriageReturn) out += '\r';
    if (end < text.size()) out += '\n';
    at = end + 1;
  }
  return out;
}

}  // namespace vyn
