#include "players/media/ffmpeg_log.h"

#include <mpv/client.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace vyn {

FfmpegLog& FfmpegLog::shared() {
  static FfmpegLog log;
  return log;
}

uint64_t FfmpegLog::mark() {
  std::lock_guard<std::mutex> lock(mutex_);
  takeIn();
  return next_;
}

std::vector<std::string> FfmpegLog::since(uint64_t from) {
  std::lock_guard<std::mutex> lock(mutex_);
  takeIn();
  std::vector<std::string> out;
  const uint64_t first = next_ - lines_.size();
  for (uint64_t i = std::max(from, first); i < next_; ++i) {
    out.push_back(lines_[static_cast<size_t>(i - first)]);
  }
  return out;
}

FfmpegLog::FfmpegLog() : handle_(mpv_create()) {
  if (!handle_) return;
  const std::pair<const char*, const char*> settings[] = {
      {"vo", "null"},         {"ao", "null"}, {"config", "no"}, {"terminal", "no"},
      {"load-scripts", "no"}, {"osc", "no"},  {"ytdl", "no"},   {"idle", "yes"},
  };
  for (const auto& [name, value] : settings) mpv_set_option_string(handle_.get(), name, value);
  if (mpv_initialize(handle_.get()) < 0) {
    handle_.reset();
    return;
  }
  mpv_request_log_messages(handle_.get(), "warn");
}

void FfmpegLog::takeIn() {
  if (!handle_) return;
  for (;;) {
    mpv_event* event = mpv_wait_event(handle_.get(), 0);
    if (event->event_id == MPV_EVENT_NONE) return;
    if (event->event_id != MPV_EVENT_LOG_MESSAGE) continue;
    const auto* message = static_cast<const mpv_event_log_message*>(event->data);
    if (std::string_view(message->prefix).rfind("ffmpeg", 0) != 0) continue;
    lines_.push_back(logLineText(message->text));
    ++next_;
    if (lines_.size() > kKept) lines_.pop_front();
  }
}

void FfmpegLog::Destroy::operator()(mpv_handle* handle) const { mpv_terminate_destroy(handle); }

std::string logLineText(const char* text) {
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

}  // namespace vyn
