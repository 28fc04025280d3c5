#include "host/line_feed.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

namespace vyn {

// What the caller and the reader's thread share.
struct LineFeed::Reader {
  std::mutex mutex;
  std::condition_variable asked;
  bool wanted = false;  // a line is awaited (under the mutex)
  bool stop = false;    // the feed is going (under the mutex)
  // Set on the loop's thread by the task the reader posts with the line.
  bool arrived = false;
  std::optional<std::string> line;
};

LineFeed::LineFeed(std::istream& in, TaskLoop& loop) : in_(in), loop_(loop), tie_(in.tie()) {
  if (loop.clock() != TaskLoop::Clock::kRealTime) return;
  in_.tie(nullptr);
  reader_ = std::make_shared<Reader>();
  // Reads one line each time one is awaited and posts it to the loop; ends after the end of the
  // stream, or when the feed goes.
  thread_ = std::thread([reader = reader_, &in, poster = loop.poster()] {
    for (;;) {
      {
        std::unique_lock lock(reader->mutex);
        reader->asked.wait(lock, [&] { return reader->wanted || reader->stop; });
        if (reader->stop) return;
        reader->wanted = false;
      }
      std::optional<std::string> line;
      if (std::string text; std::getline(in, text)) line = std::move(text);
      const bool end = !line;
      poster->post([reader, line = std::move(line)]() mutable {
        reader->line = std::move(line);
        reader->arrived = true;
      });
      if (end) return;
    }
  });
}

LineFeed::~LineFeed() {
  if (!reader_) return;
  {
    std::lock_guard lock(reader_->mutex);
    reader_->stop = true;
  }
  reader_->asked.notify_one();
  thread_.join();
  in_.tie(tie_);
}

std::optional<std::string> LineFeed::next() {
  if (ended_) return std::nullopt;
  if (!reader_) {
    std::string text;
    if (std::getline(in_, text)) return text;
    ended_ = true;
    return std::nullopt;
  }
  {
    std::lock_guard lock(reader_->mutex);
    reader_->wanted = true;
  }
  reader_->asked.notify_one();
  // However long the person takes: an hour at a time.
  constexpr int64_t kHourMs = 60LL * 60 * 1000;
  while (!reader_->arrived) loop_.runUntil([this] { return reader_->arrived; }, kHourMs);
  reader_->arrived = false;
  ended_ = !reader_->line;
  return std::exchange(reader_->line, std::nullopt);
}

}  // namespace vyn
