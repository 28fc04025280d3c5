#include "session/source_loading.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vyn {
namespace {

using Headers = TXVodPlayConfig::Headers;

// Catches a trim set that misses a separator (or takes one too many, such as the zero-width
// space), a decoder that reads stray bytes as code points, and one that skips the whole claimed
// length of a broken sequence and so swallows the blank after it.
TEST(TrimUrlTest, TrimsTheUnicodeBlanksAtBothEndsOnly) {
  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } kCases[] = {
      {"nothing to trim", "https://a.example/v.m3u8", "https://a.example/v.m3u8"},
      {"empty", "", ""},
      {"leading spaces, trailing line break", "  https://a/b c\n", "https://a/b c"},
      {"ASCII blanks only", " \t\n\v\f\r ", ""},
      {"no-break space", "\xC2\xA0u\xC2\xA0", "u"},
      {"next line", "\xC2\x85u\xC2\x85", "u"},
      {"ogham space mark", "\xE1\x9A\x80u", "u"},
      {"en quad, first of the range", "\xE2\x80\x80u", "u"},
      {"hair space, last of the range", "u\xE2\x80\x8A", "u"},
      {"narrow no-break space", "u\xE2\x80\xAF", "u"},
      {"medium mathematical space", "u\xE2\x81\x9F", "u"},
      {"ideographic space", "\xE3\x80\x80u\xE3\x80\x80", "u"},
      {"line and paragraph separators", "\xE2\x80\xA8u\xE2\x80\xA9", "u"},
      {"only Unicode blanks", "\xE3\x80\x80\xE2\x80\xA8\xC2\xA0 ", ""},
      {"blanks inside stay", "a \xE3\x80\x80\tb", "a \xE3\x80\x80\tb"},
      {"zero-width space is text", "\xE2\x80\x8Bu", "\xE2\x80\x8Bu"},
      {"byte order mark is text", "\xEF\xBB\xBFu", "\xEF\xBB\xBFu"},
      {"mongolian vowel separator is text", "\xE1\xA0\x8Eu", "\xE1\xA0\x8Eu"},
      {"unit separator is text", "\x1Fu", "\x1Fu"},
      {"stray continuation byte is text", " u\x80 ", "u\x80"},
      {"no-break space without its lead byte is text", " \xA0 ", "\xA0"},
      {"overlong space is text", "\xC0\xA0u", "\xC0\xA0u"},
      {"overlong ideographic space is text", "\xF0\x83\x80\x80u", "\xF0\x83\x80\x80u"},
      {"encoded surrogate is text", "u\xED\xA0\x80", "u\xED\xA0\x80"},
      {"beyond U+10FFFF is text", "u\xF4\x90\x80\x80", "u\xF4\x90\x80\x80"},
      {"0xFF is text", "\xFF", "\xFF"},
      {"truncated sequence at the end", " u\xE2\x80", "u\xE2\x80"},
      {"lone lead byte at the end", "u\xC2", "u\xC2"},
      {"broken sequence, then a blank", "u\xE2\x80 ", "u\xE2\x80"},
      {"stray lead byte before a separator", "u\xE2\xE2\x80\xA8", "u\xE2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::string(trimUrl(c.text)), c.expected);
  }
}

// Catches a name check that lets separators, controls or non-ASCII through, or that refuses one
// of the seventeen punctuation characters a token may hold.
TEST(HttpTokenTest, AcceptsExactlyTheTokenCharacters) {
  const struct {
    const char* name;
    std::string text;
    bool expected;
  } kCases[] = {
      {"plain name", "Referer", true},
      {"every punctuation tchar", "!#$%&'*+-.^_`|~", true},
      {"digits and letters", "X-Client-09azAZ", true},
      {"empty", "", false},
      {"space", "X Custom", false},
      {"colon", "Host:", false},
      {"line feed", "X\nY", false},
      {"carriage return", "X\rY", false},
      {"NUL", std::string("X\0Y", 3), false},
      {"tab", "X\tY", false},
      {"DEL", "X\x7F", false},
      {"separator characters", "(),/;<=>?@[\\]{}\"", false},
      {"non-ASCII", "\xC3\x84rger", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isHttpToken(c.text), c.expected);
  }
}

// Catches headers that reach the vendor's requests with an added line, a map kept in part after
// one bad entry, and a check so strict that ordinary values (tabs, non-ASCII) are refused.
TEST(ReadHeadersTest, RefusesTheWholeMapForAnyUnsafeOrNonTextEntry) {
  const Value kGood(ValueMap{{Value("Referer"), Value("https://a.example/")}});
  const struct {
    const char* name;
    Value headers;
    std::optional<Headers> expected;
  } kCases[] = {
      {"text map", kGood, Headers{{"Referer", "https://a.example/"}}},
      {"empty map", Value(ValueMap{}), Headers{}},
      {"value with tab and non-ASCII", Value(ValueMap{{Value("X-Name"), Value("a\tb \xC3\xA9")}}),
       Headers{{"X-Name", "a\tb \xC3\xA9"}}},
      {"empty value", Value(ValueMap{{Value("X-Empty"), Value("")}}), Headers{{"X-Empty", ""}}},
      {"null", Value(), std::nullopt},
      {"list", Value(ValueList{kGood}), std::nullopt},
      {"text", Value("Referer: x"), std::nullopt},
      {"number value",
       Value(ValueMap{{Value("Referer"), Value("r")}, {Value("X-Count"), Value(int32_t{3})}}),
       std::nullopt},
      {"null value", Value(ValueMap{{Value("Referer"), Value()}}), std::nullopt},
      {"number key", Value(ValueMap{{Value(int32_t{1}), Value("r")}}), std::nullopt},
      {"value with CR LF",
       Value(ValueMap{{Value("Referer"), Value("r")}, {Value("X-A"), Value("1\r\nX-Injected: 2")}}),
       std::nullopt},
      {"value with LF", Value(ValueMap{{Value("X-A"), Value("1\nX-B: 2")}}), std::nullopt},
      {"value with CR", Value(ValueMap{{Value("X-A"), Value("1\r")}}), std::nullopt},
      {"value with NUL",
       Value(ValueMap{{Value("X-A"), Value(std::string("1\0"
                                                       "2",
                                                       3))}}),
       std::nullopt},
      {"name with LF", Value(ValueMap{{Value("X-A\nX-B"), Value("1")}}), std::nullopt},
      {"name with space", Value(ValueMap{{Value("X A"), Value("1")}}), std::nullopt},
      {"name with colon", Value(ValueMap{{Value("X-A:"), Value("1")}}), std::nullopt},
      {"empty name", Value(ValueMap{{Value(""), Value("1")}}), std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readHeaders(c.headers), c.expected);
  }
}

}  // namespace
}  // namespace vyn
