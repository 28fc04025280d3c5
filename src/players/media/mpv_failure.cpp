#include "players/media/mpv_failure.h"

#include <mpv/client.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/tx_vod_player.h"
#include "players/media/http_log.h"

namespace vyn {
namespace {

// An end this far before the duration is a source that stopped coming, not the end of the media.
constexpr double kShortEndSeconds = 0.5;
// An end this far before it is one where a transfer broke off. The engine's position at the end
// of a whole clip is at its duration or past it (by what its output held back, or a frame), and
// the lines of the library are the whole process's: another player's transfer that broke off
// must not make a whole clip's end a failure.
constexpr double kBrokenEndSeconds = 0.1;

int32_t codeOfStatus(int status) {
  if (status == 404 || status == 410) return vod_event::kFileNotFound;
  // A timeout, a server that asks to come back later, or a server in trouble: trying again may
  // help.
  if (status == 408 || status == 429 || (status >= 500 && status < 600)) {
    return vod_event::kNetDisconnect;
  }
  return vod_event::kSourceFail;
}

MpvFailure responseFailure(const HttpStatus& status) {
  return {codeOfStatus(status.code), httpStatusText(status), true};
}

// The tls module's words for a certificate it does not accept (the library over GnuTLS); its
// other errors are the secure connection breaking.
bool refusesCertificate(const LogLine& line) {
  constexpr std::string_view kRefusals[] = {
      "Peer certificate failed verification",
      "The certificate's owner does not match hostname",
      "Unable to verify peer certificate",
      "Unsupported certificate type",
  };
  for (std::string_view refusal : kRefusals) {
    if (std::string_view(line.text).starts_with(refusal)) return true;
  }
  return false;
}

// What the library said about the network, most telling first: its verdict on a response, then
// its secure connection, its connections, a transfer that broke off.
std::optional<MpvFailure> networkCause(const std::vector<LogLine>& library) {
  std::optional<HttpStatus> verdict;
  for (const LogLine& line : library) {
    if (std::optional<HttpStatus> status = httpError(line)) verdict = std::move(status);
  }
  if (verdict) return responseFailure(*verdict);
  for (const LogLine& line : library) {
    if (line.module != "tls") continue;
    const int32_t code =
        refusesCertificate(line) ? vod_event::kSourceFail : vod_event::kNetDisconnect;
    return MpvFailure{code, kTlsPrefix + line.text};
  }
  for (const LogLine& line : library) {
    if (line.module == "tcp") return MpvFailure{vod_event::kNetDisconnect, line.text};
  }
  for (const LogLine& line : library) {
    if (std::optional<std::string> broke = httpBreak(line)) {
      return MpvFailure{vod_event::kNetDisconnect, std::move(*broke)};
    }
  }
  return std::nullopt;
}

// What the requests and responses tell of an open that failed with no verdict: a refusal the
// library does not report (a 401 without a challenge it understands), a request that nothing
// answered (a server that accepts and stays silent, or closes), a last answer that was one more
// redirect (the library gives up after a few, without a word).
std::optional<MpvFailure> exchangeCause(const std::vector<LogLine>& library) {
  std::optional<HttpStatus> refusal;
  std::optional<HttpStatus> last;
  size_t requests = 0;
  size_t responses = 0;
  for (const LogLine& line : library) {
    if (isHttpRequest(line)) {
      ++requests;
    } else if (std::optional<HttpStatus> status = httpResponse(line)) {
      ++responses;
      if (status->code >= 400) refusal = status;
      last = std::move(status);
    }
  }
  if (refusal) return responseFailure(*refusal);
  if (requests > responses) return MpvFailure{vod_event::kNetDisconnect, kNoResponse};
  if (last && last->code >= 300 && last->code < 400) {
    return MpvFailure{vod_event::kSourceFail, kTooManyRedirects};
  }
  return std::nullopt;
}

// The engine's open error of a local file, "Cannot open file '<path>': <the system's error>":
// not found when the system says there is no such file.
std::optional<MpvFailure> fileCause(const std::vector<LogLine>& engine) {
  for (const LogLine& line : engine) {
    if (line.module != "file" || !line.text.starts_with("Cannot open file '")) continue;
    const size_t colon = line.text.rfind("': ");
    const std::string error = colon == std::string::npos ? "" : line.text.substr(colon + 3);
    const bool missing = error == std::strerror(ENOENT) || error == std::strerror(ENOTDIR);
    return MpvFailure{missing ? vod_event::kFileNotFound : vod_event::kSourceFail, line.text};
  }
  return std::nullopt;
}

// The engine's stream layer's word that it cannot go back in a stream it reads in one pass (a
// server that ignores Range sends every answer whole, from the start): an MP4 file whose index
// comes after its media needs to go back to the media once it has read the index.
std::optional<MpvFailure> linearCause(const std::vector<LogLine>& engine) {
  for (const LogLine& line : engine) {
    if (line.text == "Cannot seek backward in linear streams!") {
      return MpvFailure{vod_event::kSourceFail, kCannotGoBack};
    }
  }
  return std::nullopt;
}

// The library's warnings and errors: its lines but for the requests and responses, which are no
// complaint (and name the url).
std::vector<std::string> complaints(const std::vector<LogLine>& library) {
  std::vector<std::string> out;
  for (const LogLine& line : library) {
    if (!isHttpExchange(line)) out.push_back(line.text);
  }
  return out;
}

// The engine's own last word on the entry, but for the advice it ends some refusals with, meant
// for its own command line ("Use ...", "You can force it with '--force-seekable=yes'."): its
// options mean nothing to a user (its log lines come after its events, so lines of a playlist
// that led here may come first); else the library's first or last complaint; else nothing.
std::string lastWord(const std::vector<LogLine>& library, const std::vector<LogLine>& engine,
                     bool libraryFirst) {
  std::string said;
  for (const LogLine& line : engine) {
    if (!line.text.starts_with("Use ") && line.text.find("'--") == std::string::npos) {
      said = line.text;
    }
  }
  const std::vector<std::string> others = complaints(library);
  if (said.empty() && !others.empty()) said = libraryFirst ? others.front() : others.back();
  return said;
}

std::string formatSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
}

// What the engine met, or where it met one of the proxy's answers for a failed origin, the
// origin's failure.
MpvFailure throughProxy(const MpvFailure& engine, const std::optional<OriginFailure>& origin) {
  if (!engine.response || !origin) return engine;
  switch (origin->kind) {
    case OriginFailure::Kind::kStatus:
      return {codeOfStatus(origin->status.code), origin->message, true};
    case OriginFailure::Kind::kNoResponse:
    case OriginFailure::Kind::kConnection:
    case OriginFailure::Kind::kTls:
      return {vod_event::kNetDisconnect, origin->message};
    case OriginFailure::Kind::kCertificate:
    case OriginFailure::Kind::kTooManyRedirects:
    case OriginFailure::Kind::kChanged:
      return {vod_event::kSourceFail, origin->message};
    case OriginFailure::Kind::kBrokenOff:
    case OriginFailure::Kind::kStalled:
      return engine;
  }
  return engine;
}

}  // namespace

MpvFailure classifyEndError(int error, const std::vector<LogLine>& libraryLines,
                            const std::vector<LogLine>& engineLines,
                            const std::optional<OriginFailure>& origin) {
  // The engine's own lines are this player's alone; the library's may be another's too.
  if (error == MPV_ERROR_LOADING_FAILED) {
    if (std::optional<MpvFailure> cause = fileCause(engineLines)) return *cause;
  }
  if (std::optional<MpvFailure> cause = networkCause(libraryLines)) {
    return throughProxy(*cause, origin);
  }
  if (std::optional<MpvFailure> cause = linearCause(engineLines)) return *cause;
  if (error == MPV_ERROR_LOADING_FAILED) {
    if (std::optional<MpvFailure> cause = exchangeCause(libraryLines)) {
      return throughProxy(*cause, origin);
    }
  }
  // Anything else is the source itself: not media, nothing to play, refused by the engine.
  std::string message = mpv_error_string(error);
  const std::string said = lastWord(libraryLines, engineLines, true);
  if (!said.empty()) message = said + " (" + message + ")";
  return {vod_event::kSourceFail, message};
}

bool endsShort(double position, double duration, const std::vector<LogLine>& libraryLines) {
  const double missing = duration - position;
  if (duration <= 0 || missing <= kBrokenEndSeconds) return false;
  if (missing > kShortEndSeconds) return true;
  // The last of the library's requests, responses, breaks and a demuxer's word that the file
  // ends before its index says ("stream 1, offset 0x63af: partial file", a file truncated on disk
  // too): a transfer tried again and then answered in full ends with the answer.
  bool broke = false;
  for (const LogLine& line : libraryLines) {
    if (httpBreak(line) || line.text.ends_with(": partial file")) {
      broke = true;
    } else if (isHttpExchange(line)) {
      broke = false;
    }
  }
  return broke;
}

MpvFailure classifyShortEnd(const std::vector<LogLine>& libraryLines,
                            const std::vector<LogLine>& engineLines, double position,
                            double duration, const std::optional<OriginFailure>& origin) {
  const std::string where =
      " (ended at " + formatSeconds(position) + " s of " + formatSeconds(duration) + " s)";
  if (std::optional<MpvFailure> cause = networkCause(libraryLines)) {
    if (cause->response) return throughProxy(*cause, origin);
    // The engine saw the proxy cut its connection where the origin fell silent.
    if (origin && origin->kind == OriginFailure::Kind::kStalled) cause->message = origin->message;
    cause->message += where;
    return *cause;
  }
  if (std::optional<MpvFailure> cause = linearCause(engineLines)) return *cause;
  // Everything came that was sent: the content itself ends early (a truncated file, from disk or
  // over the network alike). Its last complaint says most.
  std::string message = lastWord(libraryLines, engineLines, false);
  if (message.empty()) message = "the source stopped coming";
  return {vod_event::kSourceFail, message + where};
}

}  // namespace vyn
