// The real engine with a disk cache that a full or read-only disk leaves unusable
// (players/media/cache/small_disk.h): the sources play from the network all the same, and each
// network load's view hears why in a "diagnostic" of the kind "cache", a prepared session's view
// too, never an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "players/media/cache/small_disk.h"
#include "players/media/media_cache.h"
#include "players/media/media_fixture.h"
#include "players/media/proxy_clips.h"

namespace vyn::testing {
namespace {

// A disk made before the fixture, which opens its cache there.
struct CacheDisk {
  explicit CacheDisk(uint64_t bytes, bool readOnly) : disk(bytes) {
    if (readOnly && disk.error().empty()) readOnlyMade = disk.makeReadOnly();
  }
  MediaCacheSettings settings() const {
    MediaCacheSettings s;
    s.folder = disk.path() + "/cache";
    return s;
  }
  const SmallDisk disk;
  bool readOnlyMade = false;
};

template <uint64_t kBytes, bool kReadOnly>
class CacheDiskTest : protected CacheDisk, public MediaFixture {
 protected:
  CacheDiskTest() : CacheDisk(kBytes, kReadOnly), MediaFixture(settings()) {}

  void SetUp() override {
    SKIP_WITHOUT_A_SMALL_DISK(disk);
    MediaFixture::SetUp();
    ASSERT_EQ(proxyClips().error, "");
    ASSERT_EQ(readOnlyMade, kReadOnly);
  }

  // The cache diagnostics view `viewId` received: their messages.
  std::vector<std::string> cacheDiagnostics(int64_t viewId) const {
    std::vector<std::string> out;
    for (const UiEvent& event : events(viewId)) {
      if (event.type() == "diagnostic" && event.text("diagnostic") == "cache") {
        out.push_back(event.text("message"));
      }
    }
    return out;
  }

  // Whether view `viewId` played to its end without an error.
  bool playedThrough(int64_t viewId) const {
    const std::vector<std::string> all = types(viewId);
    return std::count(all.begin(), all.end(), "ended") == 1 &&
           std::count(all.begin(), all.end(), "error") == 0;
  }
};

using FullDiskTest = CacheDiskTest<256 * 1024, false>;
using ReadOnlyDiskTest = CacheDiskTest<64 * 1024, true>;

// Catches a disk that fills while a source plays taken for a playback failure, left unsaid to the
// view that plays, or said to it more than once; and a later load not told.
TEST_F(FullDiskTest, ADiskThatFillsWhileASourcePlaysIsADiagnosticNotAFailure) {
  ASSERT_NE(cache()->store(), nullptr) << cache()->unavailable().value_or("");
  createView(1);
  call(1, "setPlaybackSpeed", Value(ValueMap{{Value("speed"), Value(8.0)}}));
  load(1, server().url("/origin/" + proxyClips().longClip));
  waitFor(1, "ended");
  EXPECT_TRUE(playedThrough(1));
  const std::vector<std::string> told = cacheDiagnostics(1);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].rfind("disk cache: " + disk.path() + "/cache takes no more bytes (", 0), 0u)
      << told[0];
  // The next load hears it as it begins.
  load(1, server().url("/origin/clip.mp4"));
  waitFor(1, "ended");
  EXPECT_EQ(cacheDiagnostics(1).size(), 2u);
}

// Catches a cache folder that cannot be written taken for a playback failure, and a prepared
// session whose view never hears why its source came from the network.
TEST_F(ReadOnlyDiskTest, AReadOnlyFolderLeavesTheSourcesToTheNetworkAndSaysSo) {
  ASSERT_EQ(cache()->store(), nullptr);
  const std::string why = cache()->unavailable().value_or("");
  EXPECT_EQ(why.rfind("disk cache off: " + disk.path() + "/cache is read-only", 0), 0u) << why;
  EXPECT_TRUE(std::holds_alternative<Value>(callSessions(
      "prepare", Value(ValueMap{{Value("controllerId"), Value(int64_t{7})},
                                {Value("url"), Value(server().url("/origin/clip.mp4"))}}))));
  runFor(500);
  createView(1, Rect{0, 0, 320, 180}, Value(ValueMap{{Value("controllerId"), Value(int64_t{7})}}));
  call(1, "play");
  waitFor(1, "ended");
  EXPECT_TRUE(playedThrough(1));
  EXPECT_EQ(cacheDiagnostics(1), std::vector<std::string>{why});
}

}  // namespace
}  // namespace vyn::testing

int main(int argc, char** argv) {
  vyn::testing::enterMountNamespace();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
