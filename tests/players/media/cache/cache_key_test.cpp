#include "players/media/cache/cache_key.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vyn {
namespace {

// Catches a signed url's query or a fragment kept in the key (each new token a miss), a path read
// without its case (two files taken for one), a scheme or host in another case or with its
// default port taken for another source, a cache key that could meet a url's key, and an empty
// cache key taken as one.
TEST(CacheKeyTest, KeysAUrlWithoutItsQueryOrTheCacheKeyGiven) {
  const struct {
    const char* name;
    std::string url;
    std::optional<std::string> cacheKey;
    std::string key;
  } kCases[] = {
      {"plain", "https://cdn.example/v/a.mp4", std::nullopt, "https://cdn.example/v/a.mp4"},
      {"signed", "https://cdn.example/v/a.mp4?sign=9f2&t=1700000000", std::nullopt,
       "https://cdn.example/v/a.mp4"},
      {"fragment", "https://cdn.example/v/a.mp4#t=10", std::nullopt, "https://cdn.example/v/a.mp4"},
      {"fragment before a question mark", "http://h/a.mp4#x?y", std::nullopt, "http://h/a.mp4"},
      {"scheme and host in any case", "HTTPS://CDN.Example/V/A.mp4", std::nullopt,
       "https://cdn.example/V/A.mp4"},
      {"default port", "http://h:80/a.mp4", std::nullopt, "http://h/a.mp4"},
      {"default https port", "https://h:443/a.mp4", std::nullopt, "https://h/a.mp4"},
      {"another port", "http://127.0.0.1:8080/a.mp4", std::nullopt, "http://127.0.0.1:8080/a.mp4"},
      {"IPv6 host", "http://[::1]:8080/a.mp4?x", std::nullopt, "http://[::1]:8080/a.mp4"},
      {"IPv6 host, no port", "http://[FE80::1]/a", std::nullopt, "http://[fe80::1]/a"},
      {"user kept as given", "http://Me:Pw@Host/a", std::nullopt, "http://Me:Pw@host/a"},
      {"empty path", "https://h?x=1", std::nullopt, "https://h/"},
      {"a path, no scheme", "/media/Clip.mp4?x", std::nullopt, "/media/Clip.mp4"},
      {"cache key given", "https://cdn.example/v/a.mp4?sign=1", "episode-7", "key:episode-7"},
      {"cache key like a url", "https://h/b.mp4", "https://h/a.mp4", "key:https://h/a.mp4"},
      {"empty cache key", "https://h/a.mp4?s=1", "", "https://h/a.mp4"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cacheKeyFor(c.url, c.cacheKey), c.key);
  }
}

}  // namespace
}  // namespace vyn
