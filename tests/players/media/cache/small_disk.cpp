/*
 * Gives the test program private mounts through Linux namespaces, then mounts small tmpfs disks
 * there; failures are kept as text, so that a test can skip with the reason.
 */
#include "players/media/cache/small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace vyn::testing {
namespace {

std::string& why() {
  static std::string text;
  return text;
}

bool writeFile(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out.flush());
}

std::string enter() {
  if (geteuid() != 0) {
    // Read before unshare, after which the ids read as the overflow id until mapped.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return std::string("no user namespace: ") + std::strerror(errno);
    }
    // The kernel refuses an unprivileged gid_map until setgroups is denied, hence the order. Uid
    // 1000 gives "0 1000 1": one id, root inside.
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return "the user namespace's ids cannot be mapped";
    }
  } else if (unshare(CLONE_NEWNS) != 0) {
    return std::string("no mount namespace: ") + std::strerror(errno);
  }
  // Otherwise mounts made under a shared mount would propagate back to the parent namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("mounts cannot be made private: ") + std::strerror(errno);
  }
  return {};
}

}  // namespace

void enterMountNamespace() { why() = enter(); }

const std::string& noNamespace() { return why(); }

SmallDisk::SmallDisk(uint64_t bytes) {
  const std::string options = "size=" + std::to_string(bytes);
  if (mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    error_ = std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
  }
}

SmallDisk::~SmallDisk() {
  // Runs before folder_ is destroyed, so the mount is detached, even with files open, before its
  // folder is removed.
  if (mounted_) umount2(folder_.path().c_str(), MNT_DETACH);
}

bool SmallDisk::makeReadOnly() const {
  return mount(nullptr, path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void SmallDisk::fill() const {
  const int fd = open((path() + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
  const std::vector<uint8_t> bytes(4096);
  // A short write goes on; an error such as ENOSPC ends the loop.
  while (write(fd, bytes.data(), bytes.size()) > 0) {
  }
  close(fd);
}

}  // namespace vyn::testing
