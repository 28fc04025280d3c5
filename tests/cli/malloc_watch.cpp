// A library a test preloads into vyn-host (LD_PRELOAD) to see what the program asks of the C
// library's allocator: each `mallopt` and `malloc_trim` is written as a line to the file that
// VYN_MALLOC_WATCH names, then handed to the C library's own.
#include <dlfcn.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>

namespace {

void note(const char* what, int a, int b) {
  const char* path = std::getenv("VYN_MALLOC_WATCH");
  if (path == nullptr) return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s %d %d\n", what, a, b);
    std::fclose(f);
  }
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int mallopt(int param, int value) {
  note("mallopt", param, value);
  static const auto real = next<int (*)(int, int)>("mallopt");
  return real(param, value);
}

extern "C" int malloc_trim(size_t pad) {
  note("malloc_trim", static_cast<int>(pad), 0);
  static const auto real = next<int (*)(size_t)>("malloc_trim");
  return real(pad);
}
