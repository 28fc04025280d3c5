// The proxy's playlist rewriting: every URI an HLS or M3U playlist names, and nothing else.
#include "players/media/hls_playlist.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vyn {
namespace {

// Marks each URI it is given, but keeps those of another scheme than http(s).
std::string marked(const std::string& uri) {
  if (uri.starts_with("skd:") || uri.starts_with("data:")) return {};
  return "<" + uri + ">";
}

// Catches a URI left for the engine to fetch past the proxy (a segment, a variant, a key, an
// init section, a rendition), a tag or comment changed, a segment's title read as an attribute,
// quotes of another attribute taken for a URI, and line ends changed.
TEST(HlsPlaylistTest, RewritesEveryUriAndNothingElse) {
  const struct {
    const char* name;
    std::string playlist;
    std::string expected;
  } kCases[] = {
      {"media playlist, relative and absolute segments",
       "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nseg0.ts\n#EXTINF:1.0,\n"
       "http://cdn.example/seg1.ts?x=1\n#EXT-X-ENDLIST\n",
       "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n<seg0.ts>\n#EXTINF:1.0,\n"
       "<http://cdn.example/seg1.ts?x=1>\n#EXT-X-ENDLIST\n"},
      {"key and init section",
       "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k/1.key\",IV=0x1\n"
       "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"720@0\"\n#EXTINF:2,\nseg.m4s\n",
       "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"<k/1.key>\",IV=0x1\n"
       "#EXT-X-MAP:URI=\"<init.mp4>\",BYTERANGE=\"720@0\"\n#EXTINF:2,\n<seg.m4s>\n"},
      {"master playlist",
       "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",URI=\"audio/en.m3u8\"\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=800000,AUDIO=\"a\"\nlow/index.m3u8\n"
       "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,URI=\"low/iframes.m3u8\"\n",
       "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",URI=\"<audio/en.m3u8>\"\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=800000,AUDIO=\"a\"\n<low/index.m3u8>\n"
       "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,URI=\"<low/iframes.m3u8>\"\n"},
      {"a key of another scheme stays",
       "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://id\"\nseg.ts\n",
       "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://id\"\n<seg.ts>\n"},
      {"URI= inside another attribute's quotes, and in a title",
       "#EXTM3U\n#EXT-X-MEDIA:NAME=\",URI=\",URI=\"a.m3u8\"\n#EXTINF:1,URI=\"t\"\ns.ts\n",
       "#EXTM3U\n#EXT-X-MEDIA:NAME=\",URI=\",URI=\"<a.m3u8>\"\n#EXTINF:1,URI=\"t\"\n<s.ts>\n"},
      {"CRLF, blank lines, comments, no last line end",
       "#EXTM3U\r\n\r\n# a comment naming x.ts\r\n#EXTINF:1,\r\n  s.ts  \r\n#EXTINF:1,\r\nt.ts",
       "#EXTM3U\r\n\r\n# a comment naming x.ts\r\n#EXTINF:1,\r\n<s.ts>\r\n#EXTINF:1,\r\n<t.ts>"},
      {"a plain M3U playlist", "#EXTM3U\nhttp://a.example/clip.mp4\n",
       "#EXTM3U\n<http://a.example/clip.mp4>\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rewritePlaylist(c.playlist, marked), c.expected);
  }
}

// Catches a playlist served as bytes (its URIs then fetched past the proxy) or a media file
// rewritten as text.
TEST(HlsPlaylistTest, TellsPlaylistsByTypeAndPath) {
  const struct {
    const char* type;
    const char* url;
    bool playlist;
  } kCases[] = {
      {"application/vnd.apple.mpegurl", "http://a/x", true},
      {"Application/X-MpegURL; charset=utf-8", "http://a/x", true},
      {"audio/x-mpegurl", "http://a/list.m3u", true},
      {"", "http://a/index.M3U8?token=1", true},
      {"text/plain", "http://a/index.m3u8", true},
      {"application/octet-stream", "http://a/list.m3u", true},
      {"video/mp4", "http://a/index.m3u8", false},
      {"video/mp2t", "http://a/seg.ts", false},
      {"", "http://a/clip.mp4", false},
      {"", "http://a/x.m3u8.mp4", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.url);
    EXPECT_EQ(isPlaylistType(c.type, c.url), c.playlist);
  }
  EXPECT_TRUE(isPlaylistText("\xEF\xBB\xBF\n#EXTM3U\n"));
  EXPECT_FALSE(
      isPlaylistText(std::string_view("\0\0\0\x20"
                                      "ftypisom",
                                      12)));
}

// Catches a preload that picks what the engine would not play first (a variant but the one of the
// highest bandwidth, AVERAGE-BANDWIDTH read for BANDWIDTH), misses what a segment needs (its key,
// its init section), covers the wrong duration, or caches a live playlist as one that stays.
TEST(HlsPlaylistTest, ReadsWhatAPlaylistNames) {
  const HlsContents master = readPlaylist(
      "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",URI=\"audio/en.m3u8\"\n"
      "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=9000000,BANDWIDTH=800000,CODECS=\"a,b\"\n"
      "low/index.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=720x1280\r\n  high/index.m3u8\r\n"
      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,URI=\"low/iframes.m3u8\"\n");
  ASSERT_EQ(master.variants.size(), 2u);
  EXPECT_EQ(master.variants[0].uri, "low/index.m3u8");
  EXPECT_EQ(master.variants[0].bandwidth, 800000);
  EXPECT_EQ(master.variants[1].uri, "high/index.m3u8");
  EXPECT_EQ(master.variants[1].bandwidth, 2500000);
  EXPECT_EQ(master.renditions, (std::vector<std::string>{"audio/en.m3u8", "low/iframes.m3u8"}));
  EXPECT_TRUE(master.segments.empty());
  EXPECT_TRUE(master.fixed());

  const HlsContents media = readPlaylist(
      "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-KEY:METHOD=AES-128,URI=\"k/1.key\"\n"
      "#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:1.5,title, with a comma\nseg0.m4s\n"
      "# a comment\n#EXTINF:2,\nhttp://cdn.example/seg1.m4s?x=1\n#EXT-X-ENDLIST\n");
  ASSERT_EQ(media.segments.size(), 2u);
  EXPECT_EQ(media.segments[0].uri, "seg0.m4s");
  EXPECT_DOUBLE_EQ(media.segments[0].seconds, 1.5);
  EXPECT_EQ(media.segments[0].needs, (std::vector<std::string>{"k/1.key", "init.mp4"}));
  EXPECT_EQ(media.segments[1].uri, "http://cdn.example/seg1.m4s?x=1");
  EXPECT_DOUBLE_EQ(media.segments[1].seconds, 2);
  EXPECT_TRUE(media.segments[1].needs.empty());
  EXPECT_TRUE(media.variants.empty());
  EXPECT_TRUE(media.fixed());

  EXPECT_FALSE(readPlaylist("#EXTM3U\n#EXTINF:1,\nseg7.ts\n#EXTINF:1,\nseg8.ts\n").fixed());
}

// Catches a live playlist taken for a whole one (its next segments never fetched), and a tag
// matched anywhere but at the start of a line.
TEST(HlsPlaylistTest, TellsAWholePlaylistFromALiveOne) {
  const struct {
    const char* name;
    const char* text;
    bool whole;
  } kCases[] = {
      {"a media playlist that ends", "#EXTM3U\n#EXTINF:2,\nseg0.ts\n#EXT-X-ENDLIST\n", true},
      {"the same with CRLF", "#EXTM3U\r\n#EXTINF:2,\r\nseg0.ts\r\n#EXT-X-ENDLIST\r\n", true},
      {"a master playlist", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", true},
      {"a live window", "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:4\n#EXTINF:2,\nseg4.ts\n", false},
      {"the tag's name in a URI", "#EXTM3U\n#EXTINF:2,\nseg-#EXT-X-ENDLIST.ts\n", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readPlaylist(c.text).fixed(), c.whole);
  }
}

}  // namespace
}  // namespace vyn
