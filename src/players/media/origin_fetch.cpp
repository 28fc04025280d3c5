/*
 * Makes one GET to an http or https origin, follows redirects hop by hop, and passes the head and
 * then the body of a 2xx response to the caller's sinks. Each hop in run has its own client,
 * registered through track so that cancel can stop it from another thread; the mutex guards that
 * pointer and the cancelled flag. The callbacks of a hop leave their findings in local flags,
 * which run reads in a fixed order once the request returns. A cancel or a sink that returns false
 * gives a default outcome, other endings success or an OriginFailure.
 */
#include "players/media/origin_fetch.h"

#include <httplib.h>
#include <netdb.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string_view>

#include "players/lowercase.h"
#include "players/media/mpv_failure.h"
#include "players/media/origin_url.h"

namespace vyn {
namespace {

OriginFailure failureOf(OriginFailure::Kind kind, std::string message) {
  OriginFailure failure;
  failure.kind = kind;
  failure.message = std::move(message);
  return failure;
}

OriginFailure statusFailure(int code, const std::string& reason) {
  OriginFailure failure;
  failure.kind = OriginFailure::Kind::kStatus;
  failure.status = httpStatusOf(code, reason);
  failure.message = httpStatusText(failure.status);
  return failure;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The whole text must be decimal digits: "", "12a", "-1" and a value beyond 64 bits all give none,
// so a malformed header counts as one that is absent.
std::optional<uint64_t> number(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A Content-Range of a 206, "bytes <first>-<last>/<length or *>": where the body begins and the
// resource's length when it says one.
struct ContentRange {
  uint64_t first = 0;
  std::optional<uint64_t> length;
};
std::optional<ContentRange> contentRange(std::string_view value) {
  if (!value.starts_with("bytes ")) return std::nullopt;
  value.remove_prefix(6);
  const size_t dash = value.find('-');
  const size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
    return std::nullopt;
  }
  const std::optional<uint64_t> first = number(value.substr(0, dash));
  if (!first) return std::nullopt;
  ContentRange range{*first, std::nullopt};
  const std::string_view length = value.substr(slash + 1);
  if (length != "*") {
    range.length = number(length);
    if (!range.length) return std::nullopt;
  }
  return range;
}

OriginHead headOf(const httplib::Response& response, const std::string& url,
                  const std::optional<OriginRequest::Range>& asked) {
  OriginHead head;
  head.status = response.status;
  head.url = url;
  head.contentType = response.get_header_value("Content-Type");
  head.validator = response.get_header_value("ETag");
  // The ETag is preferred; Last-Modified stands in where the server sends none.
  if (head.validator.empty()) head.validator = response.get_header_value("Last-Modified");
  const std::string encoding = lowercase(response.get_header_value("Content-Encoding"));
  // With a compressed body the lengths are not used as the resource's, since Content-Length then
  // counts encoded bytes; head.length stays unset.
  const bool compressed = !encoding.empty() && encoding != "identity";
  const std::optional<uint64_t> bodyLength = number(response.get_header_value("Content-Length"));
  const std::optional<ContentRange> range =
      response.status == 206 ? contentRange(response.get_header_value("Content-Range"))
                             : std::nullopt;
  // A 206 without its range is taken at its word where its length is the range asked for; one
  // that says nothing of which bytes it holds (a server that applies no range to a chunked body,
  // and sends the whole) is read as the whole body, as a 200 is.
  const bool asAsked = response.status == 206 && !range && asked && asked->last && bodyLength &&
                       *bodyLength == *asked->last - asked->first + 1;
  if (range) {
    head.ranged = true;
    head.bodyOffset = range->first;
    if (!compressed) head.length = range->length;
  } else if (asAsked) {
    // Asked for 100 to 199 with a Content-Length of 100, 199 - 100 + 1 matches, so the body begins
    // at 100. The length stays unset: Content-Length is the part's here, not the resource's.
    head.ranged = true;
    head.bodyOffset = asked->first;
  } else if (!compressed) {
    head.length = bodyLength;
  }
  return head;
}

// The system's word on why a connection to `origin` fails, from one more try, or empty. The
// client library keeps none.
std::string connectionError(const OriginUrl& origin, double timeoutSeconds) {
  // Zeroed hints leave the address family open, so IPv4 and IPv6 addresses are both tried.
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(origin.port);
  if (getaddrinfo(origin.host.c_str(), port.c_str(), &hints, &found) != 0) {
    return "could not resolve the host " + origin.host;
  }
  int error = 0;
  const timeval timeout{static_cast<time_t>(timeoutSeconds),
                        static_cast<suseconds_t>(std::fmod(timeoutSeconds, 1.0) * 1e6)};
  // An error of -1 marks a connection that was made and ends the loop; the result is then empty,
  // as there is nothing to explain. Otherwise the last address tried gives the reason. errno is
  // read before close, which may change it.
  for (addrinfo* at = found; at != nullptr && error != -1; at = at->ai_next) {
    const int fd = socket(at->ai_family, at->ai_socktype, at->ai_protocol);
    if (fd < 0) continue;
    // A blocking connect gives up after the send timeout.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    error = connect(fd, at->ai_addr, at->ai_addrlen) == 0 ? -1 : errno;
    close(fd);
  }
  freeaddrinfo(found);
  return error > 0 ? std::strerror(error) : std::string();
}

// Why a request that got no response head failed, in the engine player's words.
OriginFailure connectionFailure(httplib::Error error, const httplib::Client& client,
                                const OriginUrl& origin, double timeoutSeconds) {
  const std::string& host = origin.host;
  using Kind = OriginFailure::Kind;
  switch (error) {
    // run comes here only when no head arrived, so a failed read means the server accepted the
    // connection and then sent no response.
    case httplib::Error::Read:
      return failureOf(Kind::kNoResponse, kNoResponse);
    case httplib::Error::SSLServerVerification:
      // The chain verified, so the certificate names another host.
      return failureOf(
          Kind::kCertificate,
          client.get_openssl_verify_result() == X509_V_OK
              ? std::string(kTlsPrefix) + "The certificate's owner does not match hostname " + host
              : std::string(kTlsPrefix) + "Peer certificate failed verification");
    case httplib::Error::SSLConnection:
      return failureOf(Kind::kTls, std::string(kTlsPrefix) + "the secure connection failed");
    case httplib::Error::SSLLoadingCerts:
      return failureOf(Kind::kTls,
                       std::string(kTlsPrefix) + "the certificate authorities could not be read");
    case httplib::Error::ConnectionTimeout:
      return failureOf(Kind::kConnection, std::strerror(ETIMEDOUT));
    // The library says only that connecting failed, so the reason comes from a second, blocking
    // try, which can take the timeout again for each address.
    case httplib::Error::Connection: {
      const std::string why = connectionError(origin, timeoutSeconds);
      return failureOf(Kind::kConnection, why.empty() ? "could not connect to " + host : why);
    }
    default:
      return failureOf(Kind::kConnection, httplib::to_string(error));
  }
}

// Splits the seconds for the library: 2.5 becomes 2 s and 500000 µs. The limit holds for each
// connect, read and write on its own, not for the whole exchange, so a long body may take longer
// as long as bytes keep coming.
void setTimeouts(httplib::Client& client, double seconds) {
  const double whole = std::floor(std::max(seconds, 0.0));
  const auto sec = static_cast<time_t>(whole);
  const auto usec = static_cast<time_t>(std::llround((seconds - whole) * 1e6));
  client.set_connection_timeout(sec, usec);
  client.set_read_timeout(sec, usec);
  client.set_write_timeout(sec, usec);
}

}  // namespace

// Sets the pointer and reads the flag under one lock: a cancel that came earlier is seen in the
// result, and one that comes later finds the client to stop.
bool OriginFetch::track(httplib::Client* client) {
  std::lock_guard<std::mutex> lock(mutex_);
  client_ = client;
  return !cancelled_;
}

void OriginFetch::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
  // Stopped with the lock held: a run back from its Get waits for the lock in track(nullptr), so
  // its client is not destroyed in the middle of this call.
  if (client_ != nullptr) client_->stop();
}

OriginOutcome OriginFetch::run(const OriginRequest& request, const HeadSink& onHead,
                               const BodySink& onBody) {
  using Kind = OriginFailure::Kind;
  std::string url = request.url;
  for (int redirects = 0;; ++redirects) {
    const std::optional<OriginUrl> origin = parseOriginUrl(url);
    if (!origin) return {false, failureOf(Kind::kConnection, "not an http or https url: " + url)};
    httplib::Client client(origin->origin);
    setTimeouts(client, request.timeoutSeconds);
    // A redirect comes back to this loop instead, since the next hop may be on another origin,
    // which needs another client, and the head must name the url that answered.
    client.set_follow_location(false);
    // The client opens its socket only within Get, hence a callback, with the size captured by
    // value. At 0 or below the system's own buffer size stays.
    if (request.receiveBufferBytes > 0) {
      client.set_socket_options([bytes = request.receiveBufferBytes](socket_t socket) {
        setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
      });
    }
    client.set_keep_alive(false);
    if (origin->scheme == "https") {
      client.enable_server_certificate_verification(true);
      if (!request.tlsCaFile.empty()) client.set_ca_cert_path(request.tlsCaFile);
    }
    httplib::Headers headers;
    // Headers is a multimap: emplace adds a value beside one of the same name and does not replace
    // it.
    for (const auto& [name, value] : request.headers) headers.emplace(name, value);
    // Offsets are the resource's own bytes only without a compression.
    headers.emplace("Accept-Encoding", "identity");
    // Both ends count: 100 and 199 give "bytes=100-199", and without a last "bytes=100-" asks for
    // the rest of the resource.
    if (request.range) {
      std::string range = "bytes=" + std::to_string(request.range->first) + "-";
      if (request.range->last) range += std::to_string(*request.range->last);
      headers.emplace("Range", range);
    }

    bool headSent = false;   // the response head arrived
    bool sinkEnded = false;  // a sink ended the exchange
    std::optional<std::string> location;
    std::optional<OriginFailure> refusal;
    auto lastByte = std::chrono::steady_clock::now();
    // Returning false makes Get end with an error of its own, so the reason is kept in location,
    // refusal or sinkEnded, and these are looked at before the result's error. A redirect status
    // without a Location is refused like any other status outside 2xx.
    const auto onResponse = [&](const httplib::Response& response) {
      headSent = true;
      lastByte = std::chrono::steady_clock::now();
      if (isRedirect(response.status) && response.has_header("Location")) {
        location = response.get_header_value("Location");
        return false;
      }
      if (response.status < 200 || response.status >= 300) {
        refusal = statusFailure(response.status, response.reason);
        return false;
      }
      // Reached only for a 2xx, so the sinks see nothing of a redirect or an error page.
      sinkEnded = !onHead(headOf(response, url, request.range));
      return !sinkEnded;
    };
    const auto onData = [&](const char* data, size_t size) {
      lastByte = std::chrono::steady_clock::now();
      sinkEnded = !onBody(data, size);
      return !sinkEnded;
    };
    if (!track(&client)) return {};
    const httplib::Result result = client.Get(origin->target, headers, onResponse, onData);
    // Unregisters the client before it goes out of scope. A cancel during Get leaves here, before
    // the stopped connection could be reported as a failure.
    if (!track(nullptr)) return {};
    if (location) {
      // With a maxRedirects of 2, the third redirect finds redirects at 2, and 3 > 2 ends the
      // fetch; with 0 the first one does.
      if (redirects + 1 > request.maxRedirects) {
        return {false, failureOf(Kind::kTooManyRedirects, kTooManyRedirects)};
      }
      // Resolved against this hop's url, not the request's, so a relative Location after an
      // earlier redirect stays with the server that sent it.
      const std::optional<std::string> next = resolveReference(url, *location);
      if (!next) return {false, failureOf(Kind::kConnection, "a redirect to " + *location)};
      url = *next;
      continue;
    }
    if (refusal) return {false, refusal};
    if (sinkEnded) return {};
    if (result.error() == httplib::Error::Success) return {true, std::nullopt};
    // The body was cut short after its head. With a timeout of 30 s, an end 30 s or more after the
    // last byte counts as stalled, and one 2 s after it as broken off.
    if (headSent) {
      // A read that gave up comes only after the timeout without a byte.
      const bool silent = std::chrono::steady_clock::now() - lastByte >=
                          std::chrono::duration<double>(request.timeoutSeconds);
      return {false, silent ? failureOf(Kind::kStalled, std::string("the connection broke off: ") +
                                                            std::strerror(ETIMEDOUT))
                            : failureOf(Kind::kBrokenOff, "the connection broke off")};
    }
    return {false, connectionFailure(result.error(), client, *origin, request.timeoutSeconds)};
  }
}

}  // namespace vyn
