// The proxy's reading of urls: what a client connects to and asks for, and a playlist's or
// redirect's reference resolved as RFC 3986 resolves it.
#include "players/media/origin_url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vyn {
namespace {

// Catches a request sent for the wrong target (the query dropped, the fragment sent), a port or
// an IPv6 host lost, a scheme the client cannot speak taken, and an upper-case scheme refused.
TEST(OriginUrlTest, SplitsWhatTheClientConnectsToFromWhatItAsks) {
  const struct {
    const char* url;
    std::optional<OriginUrl> expected;
  } kCases[] = {
      {"http://a.example/v/clip.mp4?t=1#x",
       OriginUrl{"http", "a.example", 80, "http://a.example", "/v/clip.mp4?t=1", "clip.mp4"}},
      {"HTTPS://a.example:8443/live/",
       OriginUrl{"https", "a.example", 8443, "https://a.example:8443", "/live/", ""}},
      {"https://a.example/x", OriginUrl{"https", "a.example", 443, "https://a.example", "/x", "x"}},
      {"http://[::1]:81/x.m3u8",
       OriginUrl{"http", "::1", 81, "http://[::1]:81", "/x.m3u8", "x.m3u8"}},
      {"http://a.example?q", OriginUrl{"http", "a.example", 80, "http://a.example", "/?q", ""}},
      {"http://a.example", OriginUrl{"http", "a.example", 80, "http://a.example", "/", ""}},
      {"http://a.example:99999/", std::nullopt},
      {"ftp://a.example/x", std::nullopt},
      {"file:///tmp/x.mp4", std::nullopt},
      {"/just/a/path", std::nullopt},
      {"http:///nohost", std::nullopt},
      {"http://a b/", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    const std::optional<OriginUrl> got = parseOriginUrl(c.url);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->scheme, c.expected->scheme);
    EXPECT_EQ(got->host, c.expected->host);
    EXPECT_EQ(got->port, c.expected->port);
    EXPECT_EQ(got->origin, c.expected->origin);
    EXPECT_EQ(got->target, c.expected->target);
    EXPECT_EQ(got->name, c.expected->name);
  }
}

// Catches segments fetched from the wrong place: a relative reference joined by string
// concatenation (dot segments kept, the base's query kept), a network-path or absolute
// reference taken as relative, a query-only reference losing the path.
TEST(OriginUrlTest, ResolvesReferencesAsRfc3986Does) {
  const std::string base = "http://a/b/c/d;p?q";
  const struct {
    const char* reference;
    const char* expected;
  } kCases[] = {
      // RFC 3986, section 5.4.
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"../g", "http://a/b/g"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"g;x=1/../y", "http://a/b/c/y"},
      // What playlists hold.
      {"seg1.ts", "http://a/b/c/seg1.ts"},
      {"https://cdn.example/x/seg1.ts?sig=2", "https://cdn.example/x/seg1.ts?sig=2"},
      {"skd://key-id", "skd://key-id"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(resolveReference(base, c.reference), std::optional<std::string>(c.expected));
  }
  EXPECT_EQ(resolveReference("not a url", "g"), std::nullopt);
  EXPECT_EQ(resolveReference(base, "a b"), std::nullopt);
}

}  // namespace
}  // namespace vyn
