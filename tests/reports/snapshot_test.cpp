#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "cli/runner.h"
#include "players/picture_placement.h"
#include "players/sim/test_picture.h"
#include "support/surfaces.h"

namespace vyn {
namespace {

namespace fs = std::filesystem;
using testing::readPng;
using testing::sameSurface;

// A directory of the test's own, emptied before and removed after.
class SnapshotTest : public ::testing::Test {
 protected:
  SnapshotTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           (std::string("vyn-snapshots-") + info->name() + "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~SnapshotTest() override { fs::remove_all(dir_); }

  int run(const std::string& scenario, const std::string& snapshotDirectory = "") {
    std::istringstream in(scenario);
    std::ostringstream out;
    err_.str("");
    return runScenario(in, out, err_, TranscriptOptions{}, {}, snapshotDirectory);
  }
  static Surface png(const fs::path& file) {
    std::string error;
    std::optional<Surface> read = readPng(file.string(), &error);
    EXPECT_TRUE(read.has_value()) << file << ": " << error;
    return read.value_or(Surface());
  }
  static std::set<std::string> files(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  fs::path dir_;
  std::ostringstream err_;
};

Surface picture(int32_t width, int32_t height, const TestPicture& p, Pixel background,
                int32_t mode) {
  Surface s(width, height);
  p.drawInto(s, background, mode);
  return s;
}

// Catches a snapshot that is not what the view shows (rows or channels swapped, alpha lost, the
// wrong view), and a view without a player that writes anything but its background.
TEST_F(SnapshotTest, SnapshotStepWritesWhatTheViewShows) {
  const std::string a = (dir_ / "a.png").string();
  const std::string b = (dir_ / "b.png").string();
  ASSERT_EQ(run("{\"create\": 1, \"args\": {\"controllerId\": 600001, \"backgroundColor\": "
                "4281558681}, \"frame\": [0, 0, 320, 240]}\n"
                "{\"create\": 2, \"args\": {\"controllerId\": 600002, \"backgroundColor\": "
                "2164195328}}\n"
                "{\"call\": 1, \"method\": \"load\", \"args\": {\"url\": "
                "\"sim://a?prepare=0&duration=4000\"}}\n"
                "{\"advance\": 1000}\n"
                "{\"call\": 1, \"method\": \"pause\"}\n"
                "{\"snapshot\": 1, \"file\": \"" +
                a +
                "\"}\n"
                "{\"snapshot\": 2, \"file\": \"" +
                b + "\"}\n"),
            0)
      << err_.str();
  // 0xFF336699 and 0x80FF0000, as the UI sent them (ARGB).
  EXPECT_TRUE(sameSurface(
      png(a), picture(320, 240, TestPicture(1280, 720, 1000, 4000, 1, TestPicture::Mark::kPaused),
                      Pixel{51, 102, 153, 255}, kRenderModeFit)));
  EXPECT_TRUE(sameSurface(png(b), Surface(320, 180, Pixel{255, 0, 0, 128})));
}

// Catches snapshots taken at the wrong moments or under names that do not say when and where,
// a first frame written before it was drawn, and a rebind written before the new view shows it.
TEST_F(SnapshotTest, SnapshotsDirectoryHoldsFirstFrameRebindAndEnd) {
  const fs::path shots = dir_ / "shots" / "deeper";  // made where missing
  const int status =
      run("{\"create\": 1, \"args\": {\"controllerId\": 600003}}\n"
          "{\"call\": 1, \"method\": \"load\", \"args\": {\"url\": "
          "\"sim://a?prepare=200&duration=4000\"}}\n"
          "{\"advance\": 1000}\n"
          "{\"destroy\": 1}\n"
          "{\"create\": 2, \"args\": {\"controllerId\": 600003}, \"frame\": [0, 0, 640, 360]}\n"
          "{\"advance\": 100}\n"
          "{\"create\": 3, \"args\": {\"controllerId\": 600004}, \"frame\": [0, 0, 64, 36]}\n",
          shots.string());
  ASSERT_EQ(status, 0) << err_.str();
  EXPECT_NE(err_.str().find("wrote 4 snapshots"), std::string::npos) << err_.str();
  EXPECT_EQ(files(shots),
            (std::set<std::string>{"000200ms-view1-firstFrame.png", "001000ms-view2-rebind.png",
                                   "001100ms-view2-end.png", "001100ms-view3-end.png"}));
  const Pixel black{0, 0, 0, 255};
  EXPECT_TRUE(
      sameSurface(png(shots / "000200ms-view1-firstFrame.png"),
                  picture(320, 180, TestPicture(1280, 720, 0, 4000, 1, TestPicture::Mark::kPlaying),
                          black, kRenderModeFit)));
  EXPECT_TRUE(sameSurface(
      png(shots / "001000ms-view2-rebind.png"),
      picture(640, 360, TestPicture(1280, 720, 800, 4000, 1, TestPicture::Mark::kPlaying), black,
              kRenderModeFit)));
  EXPECT_EQ(png(shots / "001100ms-view2-end.png").width, 640);
  EXPECT_TRUE(sameSurface(png(shots / "001100ms-view3-end.png"), Surface(64, 36, black)));
}

// Catches a run that writes pictures nobody asked for, or goes on without the directory it
// was asked to write into.
TEST_F(SnapshotTest, NothingIsWrittenUnlessAskedAndABadDirectoryStopsTheRun) {
  const std::string story =
      "{\"create\": 1, \"args\": {\"controllerId\": 600005}}\n"
      "{\"call\": 1, \"method\": \"load\", \"args\": {\"url\": \"sim://a?prepare=0\"}}\n"
      "{\"advance\": 100}\n";
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  EXPECT_EQ(run(story), 0);
  fs::current_path(before);
  EXPECT_TRUE(files(dir_).empty());
  EXPECT_EQ(err_.str(), "");

  const fs::path blocked = dir_ / "a-file";
  { std::ofstream(blocked.string()) << "not a directory"; }
  EXPECT_EQ(run(story, (blocked / "shots").string()), 2);
  EXPECT_NE(err_.str().find("cannot make the snapshot directory"), std::string::npos) << err_.str();
}

}  // namespace
}  // namespace vyn
