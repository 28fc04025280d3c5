// What the real engine costs the server, through the unchanged plugin and the media proxy: a
// session prepared and never played loads its first frames and `prepareBufferMs` of media more,
// and a playing one `bufferAheadMs` ahead of its position, never the whole clip. Counted as the
// bytes the loopback server wrote (its /origin/ routes count them), not what the engine keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "players/media/media_fixture.h"
#include "players/media/media_proxy.h"
#include "players/media/proxy_clips.h"

namespace vyn::testing {
namespace {

const int64_t kChunk = static_cast<int64_t>(MediaProxy::Options().chunkBytes);

class MpvBufferTest : public MediaFixture {
 protected:
  void SetUp() override {
    MediaFixture::SetUp();
    ASSERT_EQ(proxyClips().error, "");
  }

  // 10 s at about 2 Mbit/s, its index first, a keyframe every second.
  static const std::string& clip() { return proxyClips().longClip; }
  static int64_t clipSize() { return static_cast<int64_t>(clipBytes(clip()).size()); }
  // The clip's bytes for `ms` of its media, at its average rate.
  static int64_t bytesOf(int64_t ms) { return clipSize() * ms / 10000; }

  // Loads the clip into a new view with these bounds (from its origin with `query`); returns the
  // view.
  int64_t loadClip(bool autoplay, int64_t prepareBufferMs, int64_t bufferAheadMs = 3000,
                   const std::string& query = "") {
    const int64_t viewId = ++views_;
    createView(viewId);
    call(viewId, "load",
         Value(ValueMap{{Value("url"), Value(server().url("/origin/" + clip() + query))},
                        {Value("autoplay"), Value(autoplay)},
                        {Value("prepareBufferMs"), Value(prepareBufferMs)},
                        {Value("bufferAheadMs"), Value(bufferAheadMs)}}));
    return viewId;
  }
  // `count` once it has stayed put for a second.
  int64_t settled(const std::function<int64_t()>& count) {
    int64_t last = count();
    for (int still = 0; still < 5;) {
      runFor(200);
      const int64_t now = count();
      still = now == last ? still + 1 : 0;
      last = now;
    }
    return last;
  }
  // What the server sent of the clip since the last reading, once it sends no more.
  int64_t sentSince() {
    const int64_t now = settled([&] { return server().sentBytes(clip()); });
    return now - std::exchange(counted_, now);
  }
  // The cost of a session prepared with `prepareBufferMs` and never played, disposed after.
  int64_t preparedCost(int64_t prepareBufferMs) {
    const int64_t viewId = loadClip(false, prepareBufferMs);
    waitFor(viewId, "firstFrame");
    const int64_t sent = sentSince();
    call(viewId, "dispose");
    return sent;
  }

 private:
  int64_t views_ = 0;
  int64_t counted_ = 0;
};

// Catches a prepared session that loads on past its bound (a paused engine reads on to the end of
// its clip: the whole 2.3 MB), a bound that is not the load's own (a small one and a large one
// cost the same), and a bound applied to what the engine keeps and not to what the server sends.
TEST_F(MpvBufferTest, APreparedSessionCostsTheServerItsFirstFramesAndItsBound) {
  // What the first frames cost: the index, the first keyframe and the frames decoded while
  // paused (about the first second of this clip, a keyframe every second), with what the proxy
  // fetched beyond them (up to a chunk).
  const int64_t first = preparedCost(0);
  std::printf(
      "[ figures  ] a %lld-byte clip of 10 s, a proxy chunk of %lld bytes: prepared and "
      "never played, prepareBufferMs 0 cost the server %lld bytes\n",
      static_cast<long long>(clipSize()), static_cast<long long>(kChunk),
      static_cast<long long>(first));
  EXPECT_LE(first, bytesOf(1000) + 2 * kChunk);
  int64_t small = 0;
  int64_t large = 0;
  for (const int64_t bound : {500, 1000, 4000}) {
    SCOPED_TRACE(bound);
    const int64_t sent = preparedCost(bound);
    std::printf("[ figures  ] prepareBufferMs %lld (%lld bytes of media): %lld bytes\n",
                static_cast<long long>(bound), static_cast<long long>(bytesOf(bound)),
                static_cast<long long>(sent));
    // A chunk beyond what the engine read, and a chunk more: on a loaded machine (the suite
    // under ThreadSanitizer, in parallel) the engine read up to a chunk past its bound.
    EXPECT_LE(sent, first + bytesOf(bound) + 2 * kChunk);
    (bound == 500 ? small : large) = sent;
  }
  // The larger bound's extra media, within what each count is rounded up to (a chunk) and what
  // the engine reads beyond its bound.
  EXPECT_GE(large - small, bytesOf(3500) - 2 * kChunk);
  EXPECT_LE(large - small, bytesOf(3500) + 2 * kChunk);
  EXPECT_LT(large, clipSize() - kChunk);
}

// Catches a prepared session that keeps its small bound once it plays (it would stall at every
// second of media), and a playing one that fetches the whole clip however far it buffers ahead.
TEST_F(MpvBufferTest, APlayingSessionBuffersItsBoundAheadOfThePosition) {
  const int64_t viewId = loadClip(false, 0, 3000);
  waitFor(viewId, "firstFrame");
  // At a quarter of its speed, so that a slow machine (the suite under ThreadSanitizer on two
  // cores, whose proxy read the clip little faster than it plays) still gets the bound ahead.
  call(viewId, "setPlaybackSpeed", Value(ValueMap{{Value("speed"), Value(0.25)}}));
  call(viewId, "play");
  // Counted as playback goes on, until the bound ahead is read (a loaded machine reads it later)
  // or the clip is near its end.
  int64_t sent = 0;
  int64_t position = 0;
  for (int i = 0; i < 300 && position < 6000; ++i) {
    runFor(100);
    for (const UiEvent& event : events(viewId)) {
      if (event.type() == "progress") position = event.integer("positionMs");
    }
    sent = server().sentBytes(clip());
    if (position > 0 && sent >= bytesOf(position + 3000) - kChunk) break;
  }
  std::printf(
      "[ figures  ] playing at %lld ms with bufferAheadMs 3000: the server had sent %lld of %lld "
      "bytes (%lld for the media up to 3 s past the position)\n",
      static_cast<long long>(position), static_cast<long long>(sent),
      static_cast<long long>(clipSize()), static_cast<long long>(bytesOf(position + 3000)));
  // A second's play between the last event and the count at most, a chunk each way.
  EXPECT_GE(sent, bytesOf(position + 3000) - kChunk);
  EXPECT_LE(sent, bytesOf(position + 1000 + 3000) + 2 * kChunk);
  EXPECT_LT(sent, clipSize() - kChunk);
}

// Catches a paused session that goes on fetching its play bound ahead (a feed's item scrolled
// past and paused takes the link from the one on screen): paused, it loads no further than
// `prepareBufferMs` ahead, as a prepared one. From an origin slower than the bound ahead fills,
// so that the pause comes with the bound ahead not yet reached.
TEST_F(MpvBufferTest, APausedSessionLoadsNoFurtherThanItsPrepareBound) {
  // A little faster than the clip plays (about 227 KB a second).
  const int64_t viewId = loadClip(true, 500, 8000, "?rate=262144");
  waitFor(viewId, "progress");
  const UiEvent at = waitFor(viewId, "progress");
  call(viewId, "pause");
  const int64_t sent = sentSince();
  const int64_t position = at.integer("positionMs");
  std::printf(
      "[ figures  ] paused at about %lld ms, prepareBufferMs 500 and bufferAheadMs 8000, from a "
      "256 KiB/s origin: the server sent %lld bytes (%lld for the media to 8 s past the "
      "position)\n",
      static_cast<long long>(position), static_cast<long long>(sent),
      static_cast<long long>(bytesOf(position + 8000)));
  // A second's play after the event, the bound, and a chunk each for the engine and the proxy.
  EXPECT_LE(sent, bytesOf(position + 1000 + 500) + 2 * kChunk);
}

// The same short clip as MP4 and as HLS in segments of five frames (a fifth of a second), in the
// clips' directory: "probe.mp4", and "probe.m3u8" with "probe-seg<n>.ts".
struct ProbeClips {
  std::string mp4 = "probe.mp4";
  std::string hls = "probe.m3u8";
  int segments = 0;
  bool made = false;
};
const ProbeClips& probeClips() {
  static const ProbeClips clips = [] {
    ProbeClips made;
    const std::string dir = mediaClips().dir + "/";
    made.made =
        ffmpeg(
            "-f lavfi -i testsrc=size=320x240:rate=25:duration=3,noise=alls=30:allf=t "
            "-f lavfi -i sine=frequency=440:duration=3 -c:v libx264 -preset ultrafast -b:v 1M "
            "-g 5 -keyint_min 5 -sc_threshold 0 -pix_fmt yuv420p -c:a aac -b:a 64k -shortest "
            "-movflags +faststart " +
            dir + made.mp4) &&
        ffmpeg("-i " + dir + made.mp4 +
               " -c copy -f hls -hls_time 0.2 -hls_list_size 0 -hls_segment_filename " + dir +
               "probe-seg%d.ts " + dir + made.hls);
    while (std::filesystem::exists(dir + "probe-seg" + std::to_string(made.segments) + ".ts")) {
      ++made.segments;
    }
    return made;
  }();
  return clips;
}

// Catches an HLS source whose first frame waits for the library's probe of the stream (its frame
// rate from 20 frames' times, which MPEG-TS does not say): prepared with no media beyond its first
// frame, it fetched 6 segments of five frames, 30 frames, where an MP4 needs its index and a few.
TEST_F(MpvBufferTest, AnHlsSourcesFirstFrameNeedsItsFirstSegments) {
  ASSERT_TRUE(probeClips().made);
  createView(1);
  call(1, "load",
       Value(ValueMap{{Value("url"), Value(server().url("/origin/" + probeClips().hls))},
                      {Value("autoplay"), Value(false)},
                      {Value("prepareBufferMs"), Value(int64_t{0})}}));
  waitFor(1, "firstFrame");
  const auto fetched = static_cast<int>(settled([&] {
    int64_t segments = 0;
    for (int i = 0; i < probeClips().segments; ++i) {
      if (server().sentBytes("probe-seg" + std::to_string(i) + ".ts") > 0) ++segments;
    }
    return segments;
  }));
  std::printf(
      "[ figures  ] an HLS source prepared with prepareBufferMs 0 fetched %d of its %d "
      "segments of five frames\n",
      fetched, probeClips().segments);
  // The first frame's, and what the decoder takes before it gives its first picture.
  EXPECT_LE(fetched, 2);
}

}  // namespace
}  // namespace vyn::testing
