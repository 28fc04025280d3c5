// `operator new` for the surface bounds test: every block of 64 KiB or more (a view's surface
// among them) goes on pages of its own and ends right before a page that may not be touched, and
// once freed its pages may not be touched either. So a write past the end of a surface, or into
// one that is gone, ends the program at the write, where the heap would take it silently and
// fail later elsewhere. Smaller blocks come from malloc. Every block has a header of its own
// before it, which says which it is. Thread-safe.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kGuardedFrom = 64 * 1024;

// 16 bytes, so that the block after it keeps malloc's alignment. A guarded block's says where
// its pages are; a malloc block's has no mapping, and starts where malloc's block does.
struct Header {
  void* mapping;
  size_t length;
};
static_assert(sizeof(Header) == 16);

void* allocate(size_t size) {
  if (size < kGuardedFrom) {
    void* p = std::malloc(sizeof(Header) + size);
    if (p == nullptr) throw std::bad_alloc();
    *static_cast<Header*>(p) = {nullptr, 0};
    return static_cast<Header*>(p) + 1;
  }
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t used = (size + 15) / 16 * 16 + sizeof(Header);
  const size_t length = (used + page - 1) / page * page + page;
  void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  char* guard = static_cast<char*>(mapping) + length - page;
  mprotect(guard, page, PROT_NONE);
  char* block = guard - (size + 15) / 16 * 16;
  *reinterpret_cast<Header*>(block - sizeof(Header)) = {mapping, length};
  return block;
}

void release(void* p) {
  if (p == nullptr) return;
  auto* header = reinterpret_cast<Header*>(static_cast<char*>(p) - sizeof(Header));
  if (header->mapping == nullptr) {
    std::free(header);
    return;
  }
  // Never mapped again: its pages stay reserved and untouchable, their memory given back.
  void* mapping = header->mapping;
  const size_t length = header->length;
  madvise(mapping, length, MADV_DONTNEED);
  mprotect(mapping, length, PROT_NONE);
}

}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
