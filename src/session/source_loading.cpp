/*
 * Turns a load command's arguments into a checked `LoadRequest`, and that request into the
 * player's configuration. Only a url that is missing or empty after trimming makes
 * `readLoadRequest` give up; other arguments fall back to defaults or are clamped. Trimming walks
 * the url as UTF-8 units, so multi-byte spaces are recognised and malformed bytes stay as content.
 * Headers are taken all together or not at all.
 */
#include "session/source_loading.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace vyn {
namespace {

// One unit of decoded text: a well-formed UTF-8 sequence, or a single byte that begins none.
struct Unit {
  size_t length = 1;
  std::optional<char32_t> codePoint;  // empty for a stray byte
};

bool isContinuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

// Decodes the unit that starts at `at`. Only shortest forms of scalar values count: the bounds
// on the second byte rule out overlong forms, surrogates and values above U+10FFFF.
Unit decodeAt(std::string_view text, size_t at) {
  // Unchecked access: `at` must lie inside the text, and later bytes may be read only after the
  // length test below.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80u) return {1, lead};

  size_t length = 0;
  unsigned char secondMin = 0x80u;
  unsigned char secondMax = 0xBFu;
  char32_t value = 0;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2u && lead <= 0xDFu) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0u && lead <= 0xEFu) {
    length = 3;
    value = lead & 0x0Fu;
    // E0 80 80 would spell U+0000 in three bytes; A0 is the first second byte that reaches U+0800.
    // Likewise ED A0 would begin the surrogate U+D800.
    if (lead == 0xE0u) secondMin = 0xA0u;
    if (lead == 0xEDu) secondMax = 0x9Fu;
  } else if (lead >= 0xF0u && lead <= 0xF4u) {
    length = 4;
    value = lead & 0x07u;
    if (lead == 0xF0u) secondMin = 0x90u;
    if (lead == 0xF4u) secondMax = 0x8Fu;
  } else {
    // A continuation byte or an impossible lead counts as one byte without a code point, so the
    // caller still moves forward.
    return {};
  }
  if (text.size() - at < length) return {};
  if (byte(1) < secondMin || byte(1) > secondMax) return {};
  for (size_t i = 1; i < length; ++i) {
    if (!isContinuation(byte(i))) return {};
    // Each continuation byte adds six bits: E3 80 80 goes from 0x3 to 0xC0 to 0x3000, the
    // ideographic space.
    value = (value << 6) | (byte(i) & 0x3Fu);
  }
  return {length, value};
}

bool isTrimmable(const Unit& unit) { return unit.codePoint && isUrlTrimmable(*unit.codePoint); }

bool isTchar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool carriesLineBreakOrNul(std::string_view text) {
  // The explicit length keeps the NUL in the set; built from the bare literal, the view would end
  // before it. A line break in a value could otherwise begin another header line.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

bool isUrlTrimmable(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U'\u0085':
    case U'\u2028':
    case U'\u2029':
    // The space separators.
    case U' ':
    case U'\u00A0':
    case U'\u1680':
    case U'\u202F':
    case U'\u205F':
    case U'\u3000':
      return true;
    default:
      // U+200B, the zero width space, falls just outside this range and is not trimmed.
      return c >= U'\u2000' && c <= U'\u200A';
  }
}

std::string_view trimUrl(std::string_view text) {
  // These starting values mean that nothing is kept yet; if every unit is trimmable they stay so,
  // and the result is empty.
  size_t begin = text.size();
  size_t end = 0;
  for (size_t at = 0; at < text.size();) {
    const Unit unit = decodeAt(text, at);
    if (!isTrimmable(unit)) {
      if (begin == text.size()) begin = at;
      // Moves past each kept unit, so inner spaces survive: " a b " ends with begin 1 and end 4,
      // giving "a b".
      end = at + unit.length;
    }
    at += unit.length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

bool isHttpToken(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!isTchar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::optional<TXVodPlayConfig::Headers> readHeaders(const Value& headers) {
  const ValueMap* map = readTextKeyedMap(headers);
  if (map == nullptr) return std::nullopt;
  TXVodPlayConfig::Headers result;
  for (const auto& [key, value] : *map) {
    const std::string* name = readText(key);
    const std::string* text = readText(value);
    // One unusable entry rejects the whole map, including the entries already copied.
    if (name == nullptr || text == nullptr) return std::nullopt;
    if (!isHttpToken(*name) || carriesLineBreakOrNul(*text)) return std::nullopt;
    result.emplace(*name, *text);
  }
  return result;
}

std::optional<LoadRequest> readLoadRequest(const ValueMap* args) {
  const std::string* givenUrl = readIn(args, kLoadUrlKey, readText);
  std::string url(givenUrl ? trimUrl(*givenUrl) : std::string_view());
  if (url.empty()) return std::nullopt;
  // readInt64 saturates, so a position beyond the int64 range starts at its far end.
  const int64_t startPositionMs = readIn(args, kLoadStartPositionMsKey, readInt64).value_or(0);
  const int64_t prepareBufferMs =
      readIn(args, kLoadPrepareBufferMsKey, readInt64).value_or(kDefaultPrepareBufferMs);
  const int64_t bufferAheadMs =
      readIn(args, kLoadBufferAheadMsKey, readInt64).value_or(kDefaultBufferAheadMs);
  // A rejected header map becomes an empty one and the load goes ahead. The clamps run after the
  // defaults, so a start of -5 becomes 0.
  return LoadRequest{
      std::move(url),
      readIn(args, kLoadHeadersKey, readHeaders).value_or(TXVodPlayConfig::Headers{}),
      readIn(args, kLoadAutoplayKey, readBool).value_or(true),
      std::max<int64_t>(startPositionMs, 0),
      std::max<int64_t>(prepareBufferMs, 0),
      std::max(bufferAheadMs, kLeastBufferAheadMs),
      readIn(args, kLoadCacheKeyKey, readText) ? *readIn(args, kLoadCacheKeyKey, readText)
                                               : std::string(),
  };
}

TXVodPlayConfig makeLoadConfig(const LoadRequest& request) {
  TXVodPlayConfig config;
  config.setHeaders(request.headers);
  config.setProgressInterval(1000.0);
  config.setEnableAccurateSeek(false);
  config.setSmoothSwitchBitrate(true);
  config.setFirstStartPlayBufferTime(120);
  config.setNextStartPlayBufferTime(250);
  config.setMaxBufferSize(10.0f);
  // A pixel count, 2,073,600, multiplied in 64 bits.
  config.setPreferredResolution(int64_t{1920} * 1080);
  config.setPrepareBufferMs(request.prepareBufferMs);
  config.setBufferAheadMs(request.bufferAheadMs);
  config.setCacheKey(request.cacheKey);
  return config;
}

}  // namespace vyn
