// Text in lower case, ASCII letters only (a url's scheme or host), whatever the locale. For the
// players' source checks; pure.
#ifndef VYN_PLAYERS_LOWERCASE_H_
#define VYN_PLAYERS_LOWERCASE_H_

#include <string>

namespace vyn {

inline std::string lowercase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace vyn

#endif  // VYN_PLAYERS_LOWERCASE_H_
