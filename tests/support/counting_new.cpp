/*
 * Replaces the global new and delete operators of the program it is linked into, so that
 * successful single and array allocations through them raise one running total, which callers read
 * and compare.
 */
#include "support/counting_new.h"

#include <cstdlib>
#include <new>

namespace {

uint64_t allocations = 0;

void* counted(size_t size) {
  // malloc(0) may return null, which would be mistaken for exhaustion.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  ++allocations;
  return p;
}

}  // namespace

void* operator new(size_t size) { return counted(size); }
void* operator new[](size_t size) { return counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace vyn {

uint64_t allocationsSoFar() { return allocations; }

}  // namespace vyn
