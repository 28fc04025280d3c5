#include "players/media/media_server.h"

#include <httplib.h>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vyn::testing {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `content` compressed as a gzip stream.
std::string gzipped(const std::string& content) {
  z_stream stream{};
  // 15 bits of window, and 16 for the gzip wrapping.
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

MediaClips makeClips() {
  MediaClips clips;
  char pattern[] = "/tmp/vyn-media-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    clips.error = "no temporary directory";
    return clips;
  }
  clips.dir = pattern;
  // The clip that scripts/make-clip writes (2 s of 160x120 test picture with a tone, a keyframe
  // every 0.4 s, its index up front); only its HLS cut is made here, by copying its streams.
  clips.mp4 = VYN_MEDIA_CLIP;
  clips.hlsDir = clips.dir + "/hls";
  std::filesystem::create_directory(clips.hlsDir);
  const std::string segment =
      "-i " + clips.mp4 + " -c copy -f hls -hls_time 1 -hls_list_size 0 -hls_segment_filename " +
      clips.hlsDir + "/seg%d.ts " + clips.hlsDir + "/index.m3u8";
  if (!std::filesystem::exists(clips.mp4)) {
    clips.error = clips.mp4 + " is missing (scripts/make-clip writes it)";
  } else if (!ffmpeg(segment)) {
    clips.error = "ffmpeg could not cut the clip for HLS";
  }
  return clips;
}

}  // namespace

bool ffmpeg(const std::string& arguments) {
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments;
  return std::system(command.c_str()) == 0;
}

const MediaClips& mediaClips() {
  static const MediaClips clips = makeClips();
  // The clips' directory goes when the test program ends.
  static const struct Remover {
    ~Remover() {
      std::error_code ignored;
      if (!clips.dir.empty()) std::filesystem::remove_all(clips.dir, ignored);
    }
  } remover;
  return clips;
}

std::string MediaServer::Request::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      return value;
    }
  }
  return {};
}

MediaServer::MediaServer(const ServerIdentity* tls, const ServedFiles& files,
                         const std::optional<LinkPace>& link)
    : server_(tls ? std::make_unique<httplib::SSLServer>(tls->certificate.c_str(), tls->key.c_str())
                  : std::make_unique<httplib::Server>()),
      scheme_(tls ? "https" : "http") {
  const MediaClips& clips = mediaClips();
  if (!clips.error.empty()) return;
  clip_ = readFile(clips.mp4);

  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    Request r;
    r.path = req.path;
    for (const auto& [key, value] : req.headers) r.headers.emplace_back(key, value);
    record(std::move(r));
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_->set_mount_point("/hls", clips.hlsDir);
  server_->Get("/clip.mp4", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(clip_, "video/mp4");
  });
  // A playlist from the network that names a local file, which the engine must not open.
  server_->Get("/unsafe.m3u8", [&clips](const httplib::Request&, httplib::Response& res) {
    res.set_content("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nfile://" + clips.mp4 +
                        "\n#EXT-X-ENDLIST\n",
                    "application/vnd.apple.mpegurl");
  });
  // A plain playlist from the network naming the clip there, which the engine follows.
  server_->Get("/list.m3u", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content("#EXTM3U\n" + url("/clip.mp4") + "\n", "audio/x-mpegurl");
  });
  server_->Get("/missing.mp4", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not here", "text/plain");
  });
  // The body as a provider: `stop` says where the sending ends and how.
  enum class Way { kStall, kCut, kSlow };
  auto provide = [this](Way way) {
    return [this, way](const httplib::Request&, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++open_;
      }
      res.set_content_provider(
          clip_.size(), "video/mp4",
          [this, way](size_t offset, size_t length, httplib::DataSink& sink) {
            const size_t half = clip_.size() / 2;
            size_t chunk = std::min<size_t>(length, way == Way::kSlow ? 1024 : 4096);
            if (way != Way::kSlow && offset >= half) {
              if (way == Way::kCut) return false;
              // Nothing more, until the server stops: the client has to give up by itself.
              while (pause(50)) {
              }
              return false;
            }
            if (way != Way::kSlow) chunk = std::min(chunk, half - offset);
            if (way == Way::kSlow && !pause(50)) return false;
            return sink.write(clip_.data() + offset, chunk);
          },
          [this](bool) {
            std::lock_guard<std::mutex> lock(mutex_);
            --open_;
          });
    };
  };
  server_->Get("/stall.mp4", provide(Way::kStall));
  server_->Get("/cut.mp4", provide(Way::kCut));
  server_->Get("/slow.mp4", provide(Way::kSlow));

  // The failure routes.
  server_->Get(R"(/answer/(\d{3})/.*)", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    const std::string challenge = req.get_param_value("challenge");
    if (res.status == 401 && !challenge.empty()) {
      res.set_header("WWW-Authenticate", challenge + " realm=\"media\"");
    }
    res.set_content("no", "text/plain");
  });
  server_->Get("/loop", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/loop", 302);
  });
  server_->Get("/silent.mp4", [this](const httplib::Request&, httplib::Response&) {
    while (pause(50)) {
    }
  });
  server_->Get("/truncated.mp4", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(clip_.substr(0, clip_.size() / 2), "video/mp4");
  });
  server_->Get("/elsewhere.m3u8", [&clips](const httplib::Request& req, httplib::Response& res) {
    std::istringstream index(readFile(clips.hlsDir + "/index.m3u8"));
    std::string playlist;
    for (std::string line; std::getline(index, line);) {
      playlist += (line.empty() || line[0] == '#' ? "" : req.get_param_value("at")) + line + "\n";
    }
    res.set_content(playlist, "application/vnd.apple.mpegurl");
  });

  // The course of a start: a playlist of two entries, a live HLS source and a server that stalls
  // every connection after a little.
  server_->Get("/two.m3u", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content("#EXTM3U\n" + url("/clip.mp4") + "\n" + url("/clip.mp4") + "\n",
                    "audio/x-mpegurl");
  });
  // A live window of three segments that moves on by one every second, without an end tag, so
  // that the engine fetches the playlist again and again.
  server_->Get("/live/index.m3u8", [this](const httplib::Request&, httplib::Response& res) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - started_)
                             .count();
    std::string list =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
        std::to_string(seconds) + "\n";
    for (auto i = seconds; i < seconds + 3; ++i) {
      list += "#EXT-X-DISCONTINUITY\n#EXTINF:1.0,\n/hls/seg" + std::to_string(i % 2) + ".ts\n";
    }
    res.set_content(list, "application/vnd.apple.mpegurl");
  });
  // A third of the clip on the first connection and 1 kB on every later one (each a range from
  // where the client stopped), each followed by silence until the client gives up or the server
  // stops.
  server_->Get("/trickle.mp4", [this](const httplib::Request& req, httplib::Response& res) {
    const size_t allowance =
        req.ranges.empty() || req.ranges.front().first <= 0 ? clip_.size() / 3 : size_t{1024};
    auto sent = std::make_shared<size_t>(0);
    res.set_content_provider(
        clip_.size(), "video/mp4",
        [this, allowance, sent](size_t offset, size_t length, httplib::DataSink& sink) {
          if (*sent >= allowance) {
            while (pause(50)) {
            }
            return false;
          }
          const size_t chunk = std::min({length, size_t{4096}, allowance - *sent});
          *sent += chunk;
          return sink.write(clip_.data() + offset, chunk);
        });
  });

  if (!files.dir.empty()) serveFiles(files);
  if (!files.dir.empty() && link) {
    // A feed's players hold a connection each (a paused one too, its writes waiting), and each
    // request waits its time to the first byte on a thread: more than the library's default.
    server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
    serveLink(files.dir, *link);
  }
  serveOrigin();

  if (!server_->is_valid()) return;
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

MediaServer::~MediaServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  stopping_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string MediaServer::url(const std::string& path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<MediaServer::Request> MediaServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int MediaServer::openResponses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

namespace {

// The file at `name` under `dir` (subdirectories included, never above it); empty when there is
// none.
std::string fileUnder(const std::string& dir, const std::string& name) {
  if (name.find("..") != std::string::npos) return {};
  return readFile(dir + "/" + name);
}

std::string contentTypeOf(const std::string& name) {
  if (name.ends_with(".m3u8")) return "application/vnd.apple.mpegurl";
  if (name.ends_with(".ts")) return "video/mp2t";
  return "video/mp4";
}

// A range past the end ends at the end, as servers answer (the library would promise bytes that
// are not there). REQUIRES: the request has a range.
void endRangeAtEnd(const httplib::Request& req, size_t size) {
  auto& range = const_cast<httplib::Request&>(req).ranges.front();
  const auto lastByte = static_cast<ssize_t>(size) - 1;
  if (range.second < 0 || range.second > lastByte) range.second = lastByte;
}

void notHere(httplib::Response& res) {
  res.status = 404;
  res.set_content("not here", "text/plain");
}

}  // namespace

void MediaServer::serveFiles(const ServedFiles& files) {
  // Every response (a range or the whole) ends where the file's first <percent> % does, and its
  // connection closes there: the rest never comes, however often it is asked for.
  server_->Get(R"(/cut/(\d+)/(.+))", [files](const httplib::Request& req, httplib::Response& res) {
    auto content = std::make_shared<const std::string>(fileUnder(files.dir, req.matches[2]));
    if (content->empty()) return notHere(res);
    const size_t end = content->size() * std::min<size_t>(std::stoul(req.matches[1]), 100) / 100;
    res.set_content_provider(content->size(), contentTypeOf(req.matches[2]),
                             [content, end](size_t offset, size_t length, httplib::DataSink& sink) {
                               if (offset >= end) return false;
                               return sink.write(content->data() + offset,
                                                 std::min({length, size_t{4096}, end - offset}));
                             });
  });
  // The file whole in every answer, whatever range was asked for, as a server that ignores Range.
  server_->Get("/whole/(.+)", [files](const httplib::Request& req, httplib::Response& res) {
    auto content = std::make_shared<const std::string>(fileUnder(files.dir, req.matches[1]));
    if (content->empty()) return notHere(res);
    // Chunked: the server's library applies a requested range to any body of a known length.
    res.set_chunked_content_provider(
        contentTypeOf(req.matches[1]), [content](size_t offset, httplib::DataSink& sink) {
          if (offset >= content->size()) {
            sink.done();
            return true;
          }
          return sink.write(content->data() + offset,
                            std::min<size_t>(content->size() - offset, 16 * 1024));
        });
  });
  // The files under the clips' directory, but for the segments of one rendition, which are not
  // found: /broken/<rendition>/<path>, each segment (.ts) in a directory named <rendition>.
  server_->Get(R"(/broken/(\w+)/(.+))",
               [files](const httplib::Request& req, httplib::Response& res) {
                 const std::string name = req.matches[2];
                 const std::string broken = "/" + std::string(req.matches[1]) + "/";
                 if (name.ends_with(".ts") && ("/" + name).find(broken) != std::string::npos) {
                   return notHere(res);
                 }
                 const std::string content = fileUnder(files.dir, name);
                 if (content.empty()) return notHere(res);
                 res.set_content(content, contentTypeOf(name));
               });
  server_->Get("/files/(.+)", [this, files](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    auto content = std::make_shared<const std::string>(fileUnder(files.dir, name));
    if (content->empty()) return notHere(res);
    if (!pause(files.pace.firstByteMs)) return;
    if (!req.ranges.empty()) endRangeAtEnd(req, content->size());
    const NetworkPace pace = files.pace;
    const auto start = std::chrono::steady_clock::now();
    auto sent = std::make_shared<int64_t>(0);
    res.set_content_provider(
        content->size(), "video/mp4",
        [this, name, content, pace, start, sent](size_t offset, size_t length,
                                                 httplib::DataSink& sink) {
          const size_t chunk = std::min<size_t>({length, 16 * 1024, content->size() - offset});
          if (pace.bytesPerSecond > 0) {
            // Not ahead of the rate: the chunk goes out once the time for it has come.
            const auto due =
                start + std::chrono::microseconds((*sent + static_cast<int64_t>(chunk)) * 1000000 /
                                                  pace.bytesPerSecond);
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                due - std::chrono::steady_clock::now());
            if (wait.count() > 0 && !pause(static_cast<int>(wait.count()))) return false;
          }
          *sent += static_cast<int64_t>(chunk);
          // Counted before it goes, so a client that has the bytes finds them counted.
          {
            std::lock_guard<std::mutex> lock(mutex_);
            sent_["files/" + name] += static_cast<int64_t>(chunk);
          }
          return sink.write(content->data() + offset, chunk);
        });
  });
}

void MediaServer::serveLink(const std::string& dir, const LinkPace& pace) {
  server_->Get(R"(/link/([^/]+)/(.+))", [this, dir, pace](const httplib::Request& req,
                                                          httplib::Response& res) {
    const std::string path = req.matches[2];
    auto content = std::make_shared<const std::string>(fileUnder(dir, path));
    if (content->empty()) return notHere(res);
    if (!pause(pace.firstByteMs)) return;
    if (!req.ranges.empty()) endRangeAtEnd(req, content->size());
    auto sent = std::make_shared<LinkResponse>(LinkResponse{req.matches[1], path, 0, 0});
    auto begun = std::make_shared<bool>(false);
    const auto start = std::chrono::steady_clock::now();
    res.set_content_provider(
        content->size(), contentTypeOf(path),
        [this, content, pace, start, sent, begun](size_t offset, size_t length,
                                                  httplib::DataSink& sink) {
          if (!*begun) {
            *begun = true;
            sent->from = static_cast<int64_t>(offset);
            std::lock_guard<std::mutex> lock(mutex_);
            linkResponses_.push_back(sent);
          }
          // Small pieces, so that the responses sharing the link take turns often.
          const size_t piece = std::min<size_t>(length, 4096);
          if (pace.bytesPerSecond > 0) {
            const int64_t bytes = static_cast<int64_t>(piece);
            const auto due = pace.shared
                                 ? reserveLink(bytes, pace.bytesPerSecond)
                                 : start + std::chrono::microseconds((sent->bytes + bytes) *
                                                                     1000000 / pace.bytesPerSecond);
            if (!pauseUntil(due)) return false;
          }
          {
            std::lock_guard<std::mutex> lock(mutex_);
            sent->bytes += static_cast<int64_t>(piece);
          }
          return sink.write(content->data() + offset, piece);
        });
  });
}

std::chrono::steady_clock::time_point MediaServer::reserveLink(int64_t bytes,
                                                               int64_t bytesPerSecond) {
  // A token bucket of 16 KiB: a link idle for a while sends that much at once, then at its rate.
  constexpr int64_t kBurstBytes = 16 * 1024;
  const auto now = std::chrono::steady_clock::now();
  const auto perBytes = [bytesPerSecond](int64_t n) {
    return std::chrono::microseconds(n * 1000000 / bytesPerSecond);
  };
  std::lock_guard<std::mutex> lock(mutex_);
  linkFree_ = std::max(linkFree_, now - perBytes(kBurstBytes)) + perBytes(bytes);
  return linkFree_;
}

std::vector<LinkResponse> MediaServer::takeLinkResponses() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<LinkResponse> taken;
  taken.reserve(linkResponses_.size());
  for (const auto& response : linkResponses_) taken.push_back(*response);
  linkResponses_.clear();
  return taken;
}

int64_t MediaServer::sentBytes(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = sent_.find(name);
  return found == sent_.end() ? 0 : found->second;
}

void MediaServer::serveOrigin() {
  server_->Get("/origin/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    std::string content;
    if (name == "clip.mp4") {
      content = clip_;
    } else if (name.find('/') == std::string::npos) {
      content = readFile(mediaClips().dir + "/" + name);
    } else if (name.starts_with("hls/") && name.find('/', 4) == std::string::npos) {
      content = readFile(mediaClips().hlsDir + "/" + name.substr(4));
    }
    if (name.ends_with(".m3u8") && req.has_param("absolute")) {
      std::istringstream lines(content);
      content.clear();
      const std::string folder = name.substr(0, name.rfind('/') + 1);
      for (std::string line; std::getline(lines, line);) {
        const bool uri = !line.empty() && line[0] != '#';
        content += (uri ? url("/origin/" + folder) : "") + line + "\n";
      }
    }
    if (content.empty()) {
      res.status = 404;
      res.set_content("not here", "text/plain");
      return;
    }
    const bool chunked = req.has_param("chunked");
    const bool gzip = req.has_param("gzip");
    if (gzip) content = gzipped(content);
    const size_t cutAt =
        req.has_param("cutAt") ? std::stoul(req.get_param_value("cutAt")) : content.size();
    const int64_t rate = req.has_param("rate") ? std::stoll(req.get_param_value("rate")) : 0;
    const std::string type =
        name.ends_with(".m3u8") ? "application/vnd.apple.mpegurl" : "video/mp4";
    if (req.get_param_value("ranges") == "ignore" || chunked || gzip) {
      // The server applies the ranges it parsed to whatever it sends: this one has none.
      const_cast<httplib::Request&>(req).ranges.clear();
      res.status = 200;
    } else if (!req.ranges.empty() && req.ranges.front().first >= 0) {
      if (static_cast<size_t>(req.ranges.front().first) >= content.size()) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(content.size()));
        return;
      }
      endRangeAtEnd(req, content.size());
    }
    res.set_header("ETag", "\"" + std::to_string(content.size()) + "\"");
    if (gzip) res.set_header("Content-Encoding", "gzip");
    auto body = std::make_shared<const std::string>(std::move(content));
    const auto start = std::chrono::steady_clock::now();
    auto written = std::make_shared<int64_t>(0);
    // Writes from `offset`, at most `length`: a piece at a time, at the rate, up to the cut.
    auto write = [this, name, body, cutAt, rate, start, written](size_t offset, size_t length,
                                                                 httplib::DataSink& sink) {
      if (offset >= cutAt) return false;
      const size_t piece = std::min({length, size_t{16} * 1024, cutAt - offset});
      if (rate > 0) {
        const auto due = start + std::chrono::microseconds(
                                     (*written + static_cast<int64_t>(piece)) * 1000000 / rate);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            due - std::chrono::steady_clock::now());
        if (wait.count() > 0 && !pause(static_cast<int>(wait.count()))) return false;
      }
      *written += static_cast<int64_t>(piece);
      // Counted before it goes, so a client that has the bytes finds them counted.
      {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_[name] += static_cast<int64_t>(piece);
      }
      return sink.write(body->data() + offset, piece);
    };
    if (chunked) {
      // As a server that applies no range to a chunked body, but says it did.
      if (req.get_param_value("chunked") == "206") res.status = 206;
      res.set_chunked_content_provider(type, [body, write](size_t offset, httplib::DataSink& sink) {
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        return write(offset, body->size() - offset, sink);
      });
    } else {
      res.set_content_provider(body->size(), type,
                               [write](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return write(offset, length, sink);
                               });
    }
  });
  server_->Get(R"(/hops/(\d+)/(.+))", [](const httplib::Request& req, httplib::Response& res) {
    const int hops = std::stoi(req.matches[1]);
    const std::string rest = req.matches[2];
    res.set_redirect(hops > 1 ? "/hops/" + std::to_string(hops - 1) + "/" + rest : "/" + rest, 302);
  });
  server_->Get("/away", [](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(req.get_param_value("to"), 302);
  });
}

void MediaServer::record(Request request) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(std::move(request));
}

bool MediaServer::pause(int ms) {
  return pauseUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

bool MediaServer::pauseUntil(std::chrono::steady_clock::time_point until) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !stopping_.wait_until(lock, until, [this] { return stopped_; });
}

}  // namespace vyn::testing
