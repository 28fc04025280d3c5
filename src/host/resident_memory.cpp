/*
 * Takes the resident page count, the second field of /proc/self/statm, and scales it: 300 pages of
 * 4096 bytes give 1200 KiB.
 */
#include "host/resident_memory.h"

#include <unistd.h>

#include <cstdio>

namespace vyn {

int64_t residentKiB() {
  long pages = 0;
  long resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
  std::fclose(statm);
  if (read != 2) return -1;
  return static_cast<int64_t>(resident) * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace vyn
