// The loopback server's /link/ route, which the feed benchmark's figures of bytes sent rest on:
// what it serves and what it says it sent. Its pace is the benchmark's to show, not a test's.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "players/media/media_server.h"

namespace vyn::testing {
namespace {

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Catches a body that is not the file's (or not the range's, one past the end among them), a
// response kept under the wrong name or file, a range's start or a count of bytes that is not what
// went out, and a missing file counted as sent; on a shared link, on one paced per connection and
// on one not paced at all.
TEST(LinkRouteTest, ServesEachNameTheFileAndKeepsWhatEachResponseSent) {
  const MediaClips& clips = mediaClips();
  ASSERT_EQ(clips.error, "");
  const std::string segment = fileBytes(clips.hlsDir + "/seg0.ts");
  ASSERT_GT(segment.size(), 10000u);
  const LinkPace kPaces[] = {{0, 0, true}, {5, 4'000'000, true}, {5, 4'000'000, false}};
  for (const LinkPace& pace : kPaces) {
    SCOPED_TRACE(std::to_string(pace.bytesPerSecond) + (pace.shared ? " shared" : " apart"));
    MediaServer server(nullptr, ServedFiles{clips.dir, {}}, pace);
    ASSERT_TRUE(server.ok());
    httplib::Client client(server.url(""));
    const httplib::Result whole = client.Get("/link/i007/hls/seg0.ts");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, segment);
    const httplib::Result range =
        client.Get("/link/i008/hls/seg0.ts", httplib::Headers{{"Range", "bytes=1000-4999"}});
    ASSERT_TRUE(range);
    EXPECT_EQ(range->status, 206);
    EXPECT_EQ(range->body, segment.substr(1000, 4000));
    // A range past the end, as a proxy's bounded range over a small file asks: it ends there.
    const httplib::Result tail =
        client.Get("/link/i008/hls/seg0.ts",
                   httplib::Headers{{"Range", "bytes=" + std::to_string(segment.size() - 100) +
                                                  "-" + std::to_string(segment.size() + 100000)}});
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->status, 206);
    EXPECT_EQ(tail->body, segment.substr(segment.size() - 100));
    const httplib::Result playlist = client.Get("/link/i008/hls/index.m3u8");
    ASSERT_TRUE(playlist);
    EXPECT_EQ(playlist->body, fileBytes(clips.hlsDir + "/index.m3u8"));
    const httplib::Result missing = client.Get("/link/i009/hls/none.ts");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    const std::vector<LinkResponse> sent = server.takeLinkResponses();
    ASSERT_EQ(sent.size(), 4u);
    const auto expect = [](const LinkResponse& r, const char* name, const char* path, int64_t from,
                           int64_t bytes) {
      EXPECT_EQ(r.name, name);
      EXPECT_EQ(r.path, path);
      EXPECT_EQ(r.from, from);
      EXPECT_EQ(r.bytes, bytes);
    };
    expect(sent[0], "i007", "hls/seg0.ts", 0, static_cast<int64_t>(segment.size()));
    expect(sent[1], "i008", "hls/seg0.ts", 1000, 4000);
    expect(sent[2], "i008", "hls/seg0.ts", static_cast<int64_t>(segment.size()) - 100, 100);
    expect(sent[3], "i008", "hls/index.m3u8", 0,
           static_cast<int64_t>(std::filesystem::file_size(clips.hlsDir + "/index.m3u8")));
    EXPECT_TRUE(server.takeLinkResponses().empty());
  }
}

}  // namespace
}  // namespace vyn::testing
