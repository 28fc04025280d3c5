// One exchange of the media proxy (players/media/media_proxy.h) with an origin server: a GET of an
// http or https url, of a range of its bytes or the whole, as the engine's own http would make it:
// with the load's headers, following redirects (at most 8), verifying an https certificate, giving
// up on a server silent for the network timeout. What the origin answers is handed on as it comes
// (the head, then the body in pieces, undone of a compression it applied), and a failure is told
// in the forms the engine player reports (docs/protocol.md, "The engine player's failures").
//
// Threads: `run` on one thread at a time; `cancel` from any other, which ends the exchange at once
// (its connection is shut down) with neither a failure nor more callbacks.
#ifndef VYN_PLAYERS_MEDIA_ORIGIN_FETCH_H_
#define VYN_PLAYERS_MEDIA_ORIGIN_FETCH_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "players/media/http_log.h"

namespace httplib {
class Client;
}

namespace vyn {

struct OriginFailure {
  enum class Kind {
    kStatus,            // the origin answered with an error status: `status`
    kNoResponse,        // it took the request and sent no response in time, or closed without one
    kTooManyRedirects,  // more redirects than the engine follows
    kCertificate,       // https: the certificate fails verification, or names another host
    kTls,               // https: the secure connection failed otherwise
    kConnection,        // no connection: refused, unreachable, a host that does not resolve
    kBrokenOff,         // the body stopped coming: cut off
    kStalled,           // the body stopped coming: silent past the timeout
    kChanged,           // the resource is no longer the one read so far (another validator)
  };
  Kind kind = Kind::kConnection;
  HttpStatus status;  // for kStatus
  // As the engine player reports it: "HTTP 403 Forbidden", "no response from the server", "too
  // many redirects", "TLS: Peer certificate failed verification", ...
  std::string message;

  friend bool operator==(const OriginFailure&, const OriginFailure&) = default;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct OriginRequest {
  std::string url;
  HeaderList headers;
  // The certificate authorities an https origin must be signed by, as a PEM file; empty: the
  // system's.
  std::string tlsCaFile;
  // The bytes asked for: from `first`, up to and with `last` (to the end without); none: the
  // whole body, asked without a range.
  struct Range {
    uint64_t first = 0;
    std::optional<uint64_t> last;
  };
  std::optional<Range> range;
  double timeoutSeconds = 5;
  int maxRedirects = 8;
  // The receive buffer of the connection, as asked of the system (0: the system's own, which
  // grows): what an origin that ignores ranges can send beyond what is read.
  int receiveBufferBytes = 0;
};

// What the origin answered with a success status, after redirects.
struct OriginHead {
  int status = 0;
  std::string url;  // the url that answered
  std::string contentType;
  std::string validator;    // its ETag, else its Last-Modified, else empty
  uint64_t bodyOffset = 0;  // where in the resource the body begins: 0 unless it sent a range
  // The resource's whole length, when the origin says it (and the body is not compressed).
  std::optional<uint64_t> length;
  bool ranged = false;  // it answered with a range (206)
};

// Receive the head and the body's pieces; false ends the exchange there.
using HeadSink = std::function<bool(const OriginHead&)>;
using BodySink = std::function<bool(const char* data, size_t size)>;

struct OriginOutcome {
  bool complete = false;  // the whole body came
  // Why it ended early; none when it came whole, a sink ended it, or it was cancelled.
  std::optional<OriginFailure> failure;
};

class OriginFetch {
 public:
  OriginFetch() = default;
  OriginFetch(const OriginFetch&) = delete;
  OriginFetch& operator=(const OriginFetch&) = delete;

  OriginOutcome run(const OriginRequest& request, const HeadSink& onHead, const BodySink& onBody);
  void cancel();

 private:
  // Makes `client` the one `cancel` stops, or none; false once cancelled.
  bool track(httplib::Client* client);

  std::mutex mutex_;
  // Guarded by `mutex_`. Not owned: the client of the request in progress, on `run`'s stack.
  httplib::Client* client_ = nullptr;
  bool cancelled_ = false;  // guarded by `mutex_`
};

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_ORIGIN_FETCH_H_
