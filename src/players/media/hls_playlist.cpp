#include "players/media/hls_playlist.h"

#include <charconv>
#include <optional>
#include <string>
#include <utility>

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

// Calls `attribute` for each attribute of a tag line (after its colon), with the attribute's
// name and the place of its value (the quotes of a quoted one excluded). An attribute begins the
// list or follows a comma; a quoted value may hold commas and the letters of another attribute,
// so quotes are skipped as a whole.
using AttributeVisitor =
    std::function<void(std::string_view name, size_t valueBegin, size_t valueEnd)>;
void visitAttributes(std::string_view line, const AttributeVisitor& attribute) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  size_t at = colon + 1;
  while (at < line.size()) {
    const size_t equals = line.find_first_of("=,", at);
    if (equals == std::string_view::npos || line[equals] == ',') {
      at = equals == std::string_view::npos ? line.size() : equals + 1;
      continue;
    }
    const std::string_view name = trimmed(line.substr(at, equals - at));
    size_t begin = equals + 1;
    size_t end = 0;
    size_t next = 0;
    if (begin < line.size() && line[begin] == '"') {
      ++begin;
      end = line.find('"', begin);
      if (end == std::string_view::npos) return;  // unclosed: no value to trust
      next = line.find(',', end);
    } else {
      next = line.find(',', begin);
      end = next == std::string_view::npos ? line.size() : next;
    }
    attribute(name, begin, end);
    at = next == std::string_view::npos ? line.size() : next + 1;
  }
}

// The quoted URI attributes of a tag line, in order: where each value lies.
std::vector<std::pair<size_t, size_t>> uriAttributes(std::string_view line) {
  std::vector<std::pair<size_t, size_t>> found;
  visitAttributes(line, [&](std::string_view name, size_t begin, size_t end) {
    if (name == "URI" && begin > 0 && line[begin - 1] == '"') found.emplace_back(begin, end);
  });
  return found;
}

// A tag line with each URI="..." attribute's value rewritten.
std::string rewriteTag(std::string_view line, const UriRewriter& rewrite) {
  std::string out;
  size_t copied = 0;
  for (const auto& [begin, end] : uriAttributes(line)) {
    const std::string uri(line.substr(begin, end - begin));
    const std::string replaced = rewrite(uri);
    out.append(line.substr(copied, begin - copied));
    out += replaced.empty() ? uri : replaced;
    copied = end;
  }
  out.append(line.substr(copied));
  return out;
}

// Whether a line holds tag attributes: a tag, but not a segment's title (after EXTINF's comma),
// which is free text.
bool hasAttributes(std::string_view content) {
  return content.starts_with("#EXT") && !content.starts_with("#EXTINF");
}

std::string rewriteLine(std::string_view line, const UriRewriter& rewrite) {
  const std::string_view content = trimmed(line);
  if (content.empty()) return std::string(line);
  if (content.front() == '#') {
    return hasAttributes(content) ? rewriteTag(line, rewrite) : std::string(line);
  }
  const std::string replaced = rewrite(std::string(content));
  return replaced.empty() ? std::string(line) : replaced;
}

// Calls `line` for each line of `text`, without its line end; returns what it made of them,
// each with its own line end as it was.
std::string eachLine(std::string_view text,
                     const std::function<std::string(std::string_view line)>& line) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view content = text.substr(at, end - at);
    const bool carriageReturn = content.ends_with('\r');
    if (carriageReturn) content.remove_suffix(1);
    out += line(content);
    if (carriageReturn) out += '\r';
    if (end < text.size()) out += '\n';
    at = end + 1;
  }
  return out;
}

// The number at the start of `text` (digits, a fraction), or 0.
template <typename Number>
Number leadingNumber(std::string_view text) {
  Number value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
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

std::string rewritePlaylist(std::string_view text, const UriRewriter& rewrite) {
  return eachLine(text, [&](std::string_view line) { return rewriteLine(line, rewrite); });
}

HlsContents readPlaylist(std::string_view text) {
  HlsContents contents;
  std::vector<std::string> needs;
  std::optional<double> segmentSeconds;
  std::optional<int64_t> variantBandwidth;
  eachLine(text, [&](std::string_view line) {
    const std::string_view content = trimmed(line);
    if (content.empty() || (content.front() == '#' && !content.starts_with("#EXT"))) return "";
    if (content.front() != '#') {
      if (variantBandwidth) {
        contents.variants.push_back({std::string(content), *variantBandwidth});
      } else {
        contents.segments.push_back(
            {std::string(content), segmentSeconds.value_or(0), std::move(needs)});
        needs.clear();
      }
      segmentSeconds.reset();
      variantBandwidth.reset();
      return "";
    }
    if (content.starts_with("#EXTINF:")) {
      segmentSeconds = leadingNumber<double>(content.substr(8));
      return "";
    }
    if (content.starts_with("#EXT-X-ENDLIST")) contents.ended = true;
    const bool variant = content.starts_with("#EXT-X-STREAM-INF:");
    if (variant) {
      variantBandwidth = 0;
      visitAttributes(content, [&](std::string_view name, size_t begin, size_t end) {
        if (name == "BANDWIDTH") {
          variantBandwidth = leadingNumber<int64_t>(content.substr(begin, end - begin));
        }
      });
    }
    const bool master = variant || content.starts_with("#EXT-X-MEDIA:") ||
                        content.starts_with("#EXT-X-I-FRAME-STREAM-INF:");
    for (const auto& [begin, end] : uriAttributes(content)) {
      std::string uri(content.substr(begin, end - begin));
      (master ? contents.renditions : needs).push_back(std::move(uri));
    }
    return "";
  });
  return contents;
}

}  // namespace vyn
