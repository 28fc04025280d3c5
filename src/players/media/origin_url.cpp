/*
 * Both functions work on uriparser's results, which are ranges pointing into the parsed text, not
 * copies, so the argument strings must stay alive until the pieces are copied out. Splitting an
 * url copies most parts from those ranges but cuts the request target straight from the original
 * text. Resolving merges two parsed uris into a third and prints it. Whatever does not parse, fit
 * or print yields an empty optional.
 */
#include "players/media/origin_url.h"

#include <uriparser/Uri.h>

#include <charconv>
#include <vector>

#include "players/lowercase.h"

namespace vyn {
namespace {

// A parsed uri, freed with it. Its ranges point into the text it was parsed from, which must
// outlive it.
class ParsedUri {
 public:
  explicit ParsedUri(const std::string& text) {
    const char* errorAt = nullptr;
    ok_ = uriParseSingleUriA(&uri_, text.c_str(), &errorAt) == URI_SUCCESS;
  }
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;
  // A failed parse has already released what it built, so only a successful one is freed here.
  ~ParsedUri() {
    if (ok_) uriFreeUriMembersA(&uri_);
  }

  bool ok() const { return ok_; }
  const UriUriA& uri() const { return uri_; }

 private:
  UriUriA uri_{};
  bool ok_ = false;
};

std::string textOf(const UriTextRangeA& range) {
  return range.first == nullptr ? std::string() : std::string(range.first, range.afterLast);
}

// The required length leaves out the terminating null while the size given to the printing call
// counts it, hence the extra one in both places.
std::optional<std::string> toText(const UriUriA& uri) {
  int length = 0;
  if (uriToStringCharsRequiredA(&uri, &length) != URI_SUCCESS) return std::nullopt;
  std::vector<char> text(static_cast<size_t>(length) + 1);
  if (uriToStringA(text.data(), &uri, length + 1, nullptr) != URI_SUCCESS) return std::nullopt;
  return std::string(text.data());
}

}  // namespace

std::optional<OriginUrl> parseOriginUrl(const std::string& url) {
  const ParsedUri parsed(url);
  if (!parsed.ok()) return std::nullopt;
  const UriUriA& uri = parsed.uri();
  OriginUrl out;
  out.scheme = lowercase(textOf(uri.scheme));
  out.host = textOf(uri.hostText);
  if ((out.scheme != "http" && out.scheme != "https") || out.host.empty()) return std::nullopt;
  const bool bracketed = uri.hostData.ip6 != nullptr || uri.hostData.ipFuture.first != nullptr;
  // Rebuilt from its parts, so user information before the host does not get into it.
  out.origin = out.scheme + "://" + (bracketed ? "[" + out.host + "]" : out.host);
  const char* authorityEnd = uri.hostText.afterLast + (bracketed ? 1 : 0);
  out.port = out.scheme == "https" ? 443 : 80;
  if (uri.portText.first != nullptr) {
    const std::string port = textOf(uri.portText);
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), out.port);
    // The whole port text must be a number: "99999" parses but is over the limit, and one too big
    // for an int fails in the conversion.
    if (error != std::errc() || end != port.data() + port.size() || out.port > 65535) {
      return std::nullopt;
    }
    out.origin += ":" + port;
    authorityEnd = uri.portText.afterLast;
  }
  // The rest of the text up to the fragment is the request's target, as written.
  const char* end = url.data() + url.size();
  // The fragment's range begins after its "#", so one back also drops the "#".
  if (uri.fragment.first != nullptr) end = uri.fragment.first - 1;
  out.target.assign(authorityEnd, end);
  if (out.target.empty() || out.target.front() != '/') out.target.insert(0, "/");
  if (uri.pathTail != nullptr) out.name = textOf(uri.pathTail->text);
  return out;
}

std::optional<std::string> resolveReference(const std::string& base, const std::string& reference) {
  const ParsedUri parsedBase(base);
  const ParsedUri parsedReference(reference);
  if (!parsedBase.ok() || !parsedReference.ok() || parsedBase.uri().scheme.first == nullptr) {
    return std::nullopt;
  }
  // The result may borrow ranges from both parsed uris, so it is printed and freed before they go.
  UriUriA resolved{};
  if (uriAddBaseUriA(&resolved, &parsedReference.uri(), &parsedBase.uri()) != URI_SUCCESS) {
    uriFreeUriMembersA(&resolved);
    return std::nullopt;
  }
  std::optional<std::string> text = toText(resolved);
  uriFreeUriMembersA(&resolved);
  return text;
}

}  // namespace vyn
