// Files for the media proxy's tests, made once per test process in the media clips' directory
// (players/media/media_server.h), where the server's /origin/<name> route serves them: bytes that
// are no media, a longer clip, and the example clip with its index at the end.
#ifndef VYN_TESTS_PLAYERS_MEDIA_PROXY_CLIPS_H_
#define VYN_TESTS_PLAYERS_MEDIA_PROXY_CLIPS_H_

#include <string>

namespace vyn::testing {

struct ProxyClips {
  // Names in the clips' directory.
  std::string noise;       // 2 MiB of pseudo-random bytes
  std::string smallNoise;  // 600,000 of them: ten chunks of the tests' proxy
  std::string longClip;    // 10 s of 320x240 noise at about 2 Mbit/s, its index up front
  std::string moovAtEnd;   // the example clip with its index after the media, as phones write it
  std::string longTail;    // the longer clip so too
  std::string error;       // why they could not be made; empty when they were
};
const ProxyClips& proxyClips();

// The content of a file in the clips' directory.
std::string clipBytes(const std::string& name);

}  // namespace vyn::testing

#endif  // VYN_TESTS_PLAYERS_MEDIA_PROXY_CLIPS_H_
