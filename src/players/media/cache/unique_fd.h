// A file descriptor with one owner, closed when that owner goes. For the disk cache's files.
#ifndef VYN_PLAYERS_MEDIA_CACHE_UNIQUE_FD_H_
#define VYN_PLAYERS_MEDIA_CACHE_UNIQUE_FD_H_

#include <unistd.h>

#include <utility>

namespace vyn {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  bool valid() const { return fd_ >= 0; }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_CACHE_UNIQUE_FD_H_
