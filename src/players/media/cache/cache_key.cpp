#include "players/media/cache/cache_key.h"

#include <algorithm>
#include <string_view>

#include "players/lowercase.h"

namespace vyn {
namespace {

// The length of the scheme at the start of `url` (RFC 3986: a letter, then letters, digits, "+",
// "-" or "."), before a colon; 0 when there is none.
size_t schemeLength(std::string_view url) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (url.empty() || !letter(url[0])) return 0;
  size_t n = 1;
  while (n < url.size() &&
         (letter(url[n]) || digit(url[n]) || url[n] == '+' || url[n] == '-' || url[n] == '.')) {
    ++n;
  }
  return n < url.size() && url[n] == ':' ? n : 0;
}

// "host:port" without a scheme's default port; the host (not an IPv6 literal's brackets) in
// lower case.
std::string normalHostPort(std::string_view hostPort, const std::string& scheme) {
  std::string_view host = hostPort;
  std::string_view port;
  const size_t colon = hostPort.rfind(':');
  if (colon != std::string_view::npos && hostPort.find(']', colon) == std::string_view::npos) {
    host = hostPort.substr(0, colon);
    port = hostPort.substr(colon + 1);
  }
  std::string text = lowercase(std::string(host));
  const bool defaultPort =
      port.empty() || (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
  if (!defaultPort) text.append(":").append(port);
  return text;
}

}  // namespace

std::string cacheKeyFor(const std::string& url, const std::optional<std::string>& cacheKey) {
  if (cacheKey && !cacheKey->empty()) return "key:" + *cacheKey;
  std::string_view rest(url);
  rest = rest.substr(0, rest.find_first_of("?#"));
  const size_t schemeEnd = schemeLength(rest);
  if (schemeEnd == 0 || rest.substr(schemeEnd, 3) != "://") return std::string(rest);
  const std::string scheme = lowercase(std::string(rest.substr(0, schemeEnd)));
  rest.remove_prefix(schemeEnd + 3);
  const size_t pathStart = std::min(rest.find('/'), rest.size());
  const std::string_view authority = rest.substr(0, pathStart);
  const std::string_view path = rest.substr(pathStart);
  // The user's part, before the last "@", is kept as given.
  const size_t at = authority.rfind('@');
  const std::string_view user =
      at == std::string_view::npos ? std::string_view() : authority.substr(0, at + 1);
  const std::string_view hostPort =
      at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::string key = scheme + "://";
  key.append(user).append(normalHostPort(hostPort, scheme));
  key.append(path.empty() ? std::string_view("/") : path);
  return key;
}

}  // namespace vyn
