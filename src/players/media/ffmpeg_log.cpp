#include "players/media/ffmpeg_log.h"

#include <mpv/client.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "players/media/http_log.h"
#include "players/media/mpv_engine.h"

extern "C" {
#include <libavutil/log.h>
}

namespace vyn {
namespace {

// Set as the process goes: whatever the library says then is dropped.
void quiet(void*, int, const char*, va_list) {}

// Whether a line below the library's warnings may be one the collector keeps: its requests and
// responses (players/media/http_log.h) are written with these two formats. Checked before
// anything is formatted, as the library calls the collector for every line at every level.
bool mayBeExchange(const char* format) {
  return std::strncmp(format, "request: ", 9) == 0 || std::strncmp(format, "header='", 8) == 0;
}

}  // namespace

FfmpegLog& FfmpegLog::shared() {
  static FfmpegLog log;
  return log;
}

void FfmpegLog::claim() { av_log_set_callback(&FfmpegLog::receive); }

uint64_t FfmpegLog::mark() {
  std::lock_guard<std::mutex> lock(mutex_);
  return next_;
}

std::vector<LogLine> FfmpegLog::since(uint64_t from) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<LogLine> out;
  const uint64_t first = next_ - lines_.size();
  for (uint64_t i = std::max(from, first); i < next_; ++i) {
    out.push_back(lines_[static_cast<size_t>(i - first)]);
  }
  return out;
}

FfmpegLog::FfmpegLog() : handle_(createMpvEngine()) {
  if (!handle_) return;
  if (mpv_initialize(handle_.get()) < 0) {
    handle_.reset();
    return;
  }
  // After the engine has routed the lines to itself, while it lives.
  claim();
}

FfmpegLog::~FfmpegLog() { av_log_set_callback(&quiet); }

void FfmpegLog::receive(void* context, int level, const char* format, va_list args) {
  if (format == nullptr || (level > AV_LOG_WARNING && !mayBeExchange(format))) return;
  // The module: the name of the library's object that writes, a protocol's or a format's name.
  const AVClass* const* kind = static_cast<const AVClass* const*>(context);
  const char* module = nullptr;
  if (kind != nullptr && *kind != nullptr && (*kind)->item_name != nullptr) {
    module = (*kind)->item_name(context);
  }
  char text[1024];
  va_list copy;
  va_copy(copy, args);
  std::vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  // The first line only: a request is written with its headers.
  LogLine line{module != nullptr ? module : "", logLineText(text)};
  line.text.erase(std::min(line.text.find_first_of("\r\n"), line.text.size()));
  if (line.text.empty() || (level > AV_LOG_WARNING && !isHttpExchange(line))) return;
  shared().keep(std::move(line));
}

void FfmpegLog::keep(LogLine line) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(std::move(line));
  ++next_;
  if (lines_.size() > kKept) lines_.pop_front();
}

void FfmpegLog::Destroy::operator()(mpv_handle* handle) const { mpv_terminate_destroy(handle); }

}  // namespace vyn
