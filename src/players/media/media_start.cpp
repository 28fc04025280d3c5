#include "players/media/media_start.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "players/media/ffmpeg_log.h"

namespace vyn {
namespace {

// What the library reads at a time.
constexpr int kReadBytes = 64 * 1024;

// The file as the library reads it.
struct File {
  const ReadAt& read;
  std::optional<uint64_t> length;
  uint64_t at = 0;
  uint64_t furthest = 0;  // the end of what was read
};

int readPacket(void* opaque, uint8_t* into, int size) {
  File& file = *static_cast<File*>(opaque);
  const int64_t n = file.read(file.at, into, static_cast<size_t>(size));
  if (n < 0) return AVERROR(EIO);
  if (n == 0) return AVERROR_EOF;
  file.at += static_cast<uint64_t>(n);
  file.furthest = std::max(file.furthest, file.at);
  return static_cast<int>(n);
}

int64_t seekTo(void* opaque, int64_t offset, int whence) {
  File& file = *static_cast<File*>(opaque);
  whence &= ~AVSEEK_FORCE;
  const auto length = file.length ? static_cast<int64_t>(*file.length) : int64_t{-1};
  int64_t to = 0;
  switch (whence) {
    case AVSEEK_SIZE:
      return length >= 0 ? length : AVERROR(ENOSYS);
    case SEEK_SET:
      to = offset;
      break;
    case SEEK_CUR:
      to = static_cast<int64_t>(file.at) + offset;
      break;
    case SEEK_END:
      if (length < 0) return AVERROR(ENOSYS);
      to = length + offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (to < 0) return AVERROR(EINVAL);
  file.at = static_cast<uint64_t>(to);
  return to;
}

// The library's context on a file read through callbacks, and what it owns.
class Demuxer {
 public:
  explicit Demuxer(File& file)
      : context_(avformat_alloc_context()),
        io_(avio_alloc_context(static_cast<unsigned char*>(av_malloc(kReadBytes)), kReadBytes, 0,
                               &file, &readPacket, nullptr, &seekTo)) {
    context_->pb = io_;
    context_->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;
  ~Demuxer() {
    // Neither the library's close nor a failed open frees a context's own reader.
    avformat_close_input(&context_);
    if (io_ != nullptr) av_freep(&io_->buffer);
    avio_context_free(&io_);
  }

  // 0, or the library's error; the context is gone after an error.
  int open(const std::string& name) {
    return avformat_open_input(&context_, name.c_str(), nullptr, nullptr);
  }
  AVFormatContext* context() const { return context_; }

 private:
  AVFormatContext* context_;
  AVIOContext* io_;
};

std::string errorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

// The stream's time `durationMs` after its start, in its time base.
int64_t limitOf(const AVStream& stream, int64_t first, int64_t durationMs) {
  return first + av_rescale_q(durationMs, AVRational{1, 1000}, stream.time_base);
}

// Where the samples of the first milliseconds end, by the index; 0 when there is none.
uint64_t byIndex(AVFormatContext& context, int64_t durationMs) {
  uint64_t end = 0;
  for (unsigned i = 0; i < context.nb_streams; ++i) {
    AVStream& stream = *context.streams[i];
    const int entries = avformat_index_get_entries_count(&stream);
    if (entries == 0) continue;
    const int64_t first = stream.start_time != AV_NOPTS_VALUE
                              ? stream.start_time
                              : avformat_index_get_entry(&stream, 0)->timestamp;
    const int64_t limit = limitOf(stream, first, durationMs);
    for (int e = 0; e < entries; ++e) {
      const AVIndexEntry& entry = *avformat_index_get_entry(&stream, e);
      if (entry.timestamp >= limit) continue;
      end = std::max(end, static_cast<uint64_t>(entry.pos + entry.size));
    }
  }
  return end;
}

// Reads packets until every audio and video stream has passed the first milliseconds.
void byPackets(AVFormatContext& context, int64_t durationMs) {
  std::vector<bool> waiting(context.nb_streams, false);
  for (unsigned i = 0; i < context.nb_streams; ++i) {
    const AVMediaType type = context.streams[i]->codecpar->codec_type;
    waiting[i] = type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
  }
  std::vector<int64_t> first(context.nb_streams, AV_NOPTS_VALUE);
  AVPacket* packet = av_packet_alloc();
  while (std::find(waiting.begin(), waiting.end(), true) != waiting.end() &&
         av_read_frame(&context, packet) >= 0) {
    const auto index = static_cast<size_t>(packet->stream_index);
    const int64_t time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (index < waiting.size() && time != AV_NOPTS_VALUE) {
      if (first[index] == AV_NOPTS_VALUE) first[index] = time;
      const AVStream& stream = *context.streams[index];
      if (time >= limitOf(stream, first[index], durationMs)) waiting[index] = false;
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
}

}  // namespace

MediaStart mediaStartOf(int64_t durationMs, std::optional<uint64_t> length, const std::string& name,
                        const ReadAt& read) {
  // The library's lines go where the engine player's go, not to standard error.
  FfmpegLog::shared();
  File file{read, length};
  Demuxer demuxer(file);
  if (const int error = demuxer.open(name); error < 0) return {0, errorText(error)};
  AVFormatContext& context = *demuxer.context();
  uint64_t end = byIndex(context, durationMs);
  if (end == 0) {
    byPackets(context, durationMs);
    end = file.furthest;
  }
  if (length) end = std::min(end, *length);
  return {end, ""};
}

}  // namespace vyn
