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
// A server made with files and a link serves them once more as /link/<name>/<path> (with Range
// support): <name> is any word, so that one file stands for many sources (a feed's items, each
// with a url of its own), HLS playlists' relative segments included. Every response of the route
// waits the link's time to the first byte and is then sent at the link's rate: shared by all the
// route's responses at once, as one phone's network is shared by its connections (a token
// bucket), or each response at that rate alone. The server keeps what each response sent
// (takeLinkResponses).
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
#include <optional>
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
// How each response of a server's /link/ route is sent.
struct LinkPace {
  int firstByteMs = 0;         // the wait before each response begins
  int64_t bytesPerSecond = 0;  // the link's rate; 0: as fast as it goes
  // True: one rate for all the route's responses together; false: each response's own.
  bool shared = true;
};
// One response of the /link/ route, as it was sent.
struct LinkResponse {
  std::string name;   // the url's <name>
  std::string path;   // the file's, under the served directory
  int64_t from = 0;   // the offset in the file where the body began
  int64_t bytes = 0;  // the body bytes written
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

  // Listens on 127.0.0.1, on a free port; over TLS with `tls`, a certificate it presents. With
  // `link` (and files), the files' /link/ route too.
  explicit MediaServer(const ServerIdentity* tls = nullptr, const ServedFiles& files = {},
                       const std::optional<LinkPace>& link = std::nullopt);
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
  // The /link/ route's responses since the last call (those still being sent as far as they
  // went), in the order they began; they are forgotten here.
  std::vector<LinkResponse> takeLinkResponses();

 private:
  void serveFiles(const ServedFiles& files);
  void serveLink(const std::string& dir, const LinkPace& pace);
  void serveOrigin();
  void record(Request request);
  // Waits up to `ms`, or less once the server stops; false when it stops.
  bool pause(int ms);
  bool pauseUntil(std::chrono::steady_clock::time_point until);
  // When `bytes` more may go out on the shared link, which they then have taken.
  std::chrono::steady_clock::time_point reserveLink(int64_t bytes, int64_t bytesPerSecond);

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
  std::vector<std::shared_ptr<LinkResponse>> linkResponses_;
  // Where the shared link is free again.
  std::chrono::steady_clock::time_point linkFree_;
  int open_ = 0;
  std::thread thread_;
};

}  // namespace vyn::testing

#endif  // VYN_TESTS_PLAYERS_MEDIA_MEDIA_SERVER_H_
