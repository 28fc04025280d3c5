// How many bytes of a media file its first milliseconds take, for the preloader
// (players/media/media_preloader.h): read by the engine's own demuxing library (libavformat) from
// the file's index (an MP4's sample tables: where each sample lies and when it plays), which the
// library finds wherever the file keeps it (a moov at the end among them), reading only what it
// needs of the file. A file without such an index (an MPEG-TS stream, say) is read packet by
// packet until every stream has passed the time. Either way the bytes read are what the reader
// fetched, and what it fetches is the file's start up to the answer, and its index.
//
// Threads: any; one call at a time per reader.
#ifndef VYN_PLAYERS_MEDIA_MEDIA_START_H_
#define VYN_PLAYERS_MEDIA_MEDIA_START_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vyn {

// Reads up to `size` bytes of the file at `offset` into `into`: how many (0 at its end), or -1
// when they cannot be had (the reader then knows why).
using ReadAt = std::function<int64_t(uint64_t offset, uint8_t* into, size_t size)>;

struct MediaStart {
  uint64_t bytes = 0;  // the file's first bytes that hold its first milliseconds
  std::string error;   // the file cannot be read as media: the library's words; empty otherwise
};

// The start of the file of `length` bytes (none: unknown) that `read` reads, named `name` (its
// url's last segment, which the library tells formats by, as the engine does).
MediaStart mediaStartOf(int64_t durationMs, std::optional<uint64_t> length, const std::string& name,
                        const ReadAt& read);

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_MEDIA_START_H_
