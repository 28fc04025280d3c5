// A loopback HTTP server for the media tests, serving the example clip (2 s of 160x120 test
// picture with a tone) and its HLS cut, which ffmpeg makes on first use, with routes that fail
// the ways networks do.
//
// Routes: /clip.mp4 (with Range support), /hls/index.m3u8 and its segments, /list.m3u (a
// playlist naming /clip.mp4), /unsafe.m3u8 (a playlist naming a local file), /missing.mp4 (404),
// /stall.mp4 (half the clip, then nothing until the client gives up), /cut.mp4 (half the clip,
// then the connection closes) and /slow.mp4 (the clip at about 20 kB/s). Every request is kept
// with its headers. The server's own threads answer; everything here is thread-safe.
//
// Failure routes: /answer/<status>/<any path> (that status, whatever the path says; a 401
// challenges with the scheme in "?challenge=", Basic or Bearer, and without one otherwise),
// /loop (a redirect to itself), /silent.mp4 (accepted, never answered, until the server stops),
// /truncated.mp4 (the first half of the clip, sent in full as all there is) and
// /elsewhere.m3u8?at=<url> (the HLS playlist with its segments at that url). The same routes
// are served over TLS by a server made with a certificate (players/media/test_certificates.h).
//
// Routes of a start's course: /two.m3u (a playlist naming /clip.mp4 twice), /live/index.m3u8 (a
// live HLS window over the cut's segments, without an end tag) and /trickle.mp4 (a third of the
// clip, then 1 kB on each reconnect, each followed by silence).
//
// A server made with files serves them, and those in their subdirectories, as /files/<path> (with
// Range support), each response at the pace it is given: a phone's network for the feed
// benchmark, say. It also serves them as servers fail: /cut/<percent>/<path> (with Range
// support, every response broken off where the file's first <percent> % end), /whole/<path> (the
// whole file in every answer, chunked, whatever range was asked for) and
// /broken/<rendition>/<path> (as it is, but for HLS segments in a directory named <rendition>,
// which answer 404).
//
// Origin routes, as servers are: /origin/<name> serves a file of the clips' directory (the
// example clip as "clip.mp4", the HLS cut's files as "hls/index.m3u8" and "hls/seg<n>.ts") with
// Range support, an ETag, and the body bytes it wrote counted by name (sentBytes); a playlist's
// query "absolute=1" names its segments by absolute urls. Its query makes it another kind of
// server: "ranges=ignore" answers 200 with the whole body whatever the Range; "chunked=1" sends
// the body in chunks without a length (and ignores ranges; "chunked=206" answers so with the
// status 206 and no Content-Range, as a server that applies no range to a chunked body, and says
// it did); "gzip=1" compresses the whole body, whatever the request accepts (and ignores ranges);
// "cutAt=N" closes the connection once the body reached byte N of the file; "rate=B" sends at most
// B bytes a second. /hops/<n>/<path> redirects n times before <path> on
// this server, and /away?to=<url> redirects to that url.
#ifndef VYN_TESTS_PLAYERS_MEDIA_MEDIA_SERVER_H_
#define VYN_TESTS_PLAYERS_MEDIA_MEDIA_SERVER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "players/media/test_certificates.h"

namespace httplib {
class Server;
}

namespace vyn::testing {

// The clips: the example clip, and what is made from it once per test process in a temporary
// directory.
struct MediaClips {
  std::string dir;
  std::string mp4;     // path of the clip
  std::string hlsDir;  // index.m3u8 and seg*.ts
  std::string error;   // why they could not be made; empty when they were
};
const MediaClips& mediaClips();
// Runs ffmpeg with `arguments`, quiet but for its errors, overwriting its output; whether it
// succeeded. Every clip of the media tests is made with it.
bool ffmpeg(const std::string& arguments);

// How each response of a server's /files/ route is sent.
struct NetworkPace {
  int firstByteMs = 0;         // the wait before the answer begins
  int64_t bytesPerSecond = 0;  // each response's rate at most; 0: as fast as it goes
};
struct ServedFiles {
  std::string dir;  // whose files are served; empty: no /files/ route
  NetworkPace pace;
};

class MediaServer {
 public:
  struct Request {
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    // The value of `name` (any case), or empty.
    std::string header(const std::string& name) const;
  };

  // Listens on 127.0.0.1, on a free port; over TLS with `tls`, a certificate it presents.
  explicit MediaServer(const ServerIdentity* tls = nullptr, const ServedFiles& files = {});
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;
  // Lets stalled responses go and stops.
  ~MediaServer();

  bool ok() const { return port_ > 0; }
  std::string url(const std::string& path) const;

  std::vector<Request> requests() const;
  // The body bytes handed to the socket for /origin/<name> (or, as "files/<path>", for
  // /files/<path>), all its responses together; counted as they go, never after the client has
  // them.
  int64_t sentBytes(const std::string& name) const;
  // Responses whose body is still being sent.
  int openResponses() const;

 private:
  void serveFiles(const ServedFiles& files);
  void serveOrigin();
  void record(Request request);
  // Waits up to `ms`, or less once the server stops; false when it stops.
  bool pause(int ms);

  std::unique_ptr<httplib::Server> server_;
  const std::string scheme_;
  int port_ = 0;
  std::string clip_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  mutable std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  std::vector<Request> requests_;
  std::map<std::string, int64_t> sent_;
  int open_ = 0;
  std::thread thread_;
};

}  // namespace vyn::testing

#endif  // VYN_TESTS_PLAYERS_MEDIA_MEDIA_SERVER_H_
