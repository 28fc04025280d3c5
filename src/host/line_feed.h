// The lines of an input stream, handed to the task loop's thread one at a time, so that a program
// can wait for what a person types while its loop runs.
//
// On the real clock a thread of its own reads each line when it is asked for and posts it to the
// loop, which runs on while the line is awaited: tasks fall due and other threads' posts arrive,
// so an engine's events are stamped when they come rather than when the next line does. The
// reader reads only while a line is awaited; between lines it touches neither the stream nor the
// loop, so the feed can be let go at any line. On the virtual clock nothing falls due between
// lines that a line does not make happen, so each is read at once on the caller's thread.
//
// Used on the loop's thread; the stream and the loop must outlive the feed.
#ifndef VYN_HOST_LINE_FEED_H_
#define VYN_HOST_LINE_FEED_H_

#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "host/task_loop.h"

namespace vyn {

class LineFeed {
 public:
  // On the real clock, unties `in` from any output stream until the feed goes: a tied stream is
  // flushed before each read, which would be from the reader's thread (std::cin flushes
  // std::cout).
  LineFeed(std::istream& in, TaskLoop& loop);
  LineFeed(const LineFeed&) = delete;
  LineFeed& operator=(const LineFeed&) = delete;
  ~LineFeed();

  // The next line, without its line break; nullopt at the end of the stream. On the real clock
  // the loop runs until the line comes.
  std::optional<std::string> next();

 private:
  struct Reader;

  std::istream& in_;
  TaskLoop& loop_;
  std::ostream* const tie_;
  // The real clock's reader and its thread; null on the virtual clock.
  std::shared_ptr<Reader> reader_;
  std::thread thread_;
  bool ended_ = false;
};

}  // namespace vyn

#endif  // VYN_HOST_LINE_FEED_H_
