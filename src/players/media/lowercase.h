// Text in lower case, ASCII letters only (a url's scheme, the engine's log words), whatever the
// locale. Private to the engine player's source check and failure classification; pure.
#ifndef VYN_PLAYERS_MEDIA_LOWERCASE_H_
#define VYN_PLAYERS_MEDIA_LOWERCASE_H_

#include <string>

namespace vyn {

inline std::string lowercase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_LOWERCASE_H_
