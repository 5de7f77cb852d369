/*
 * Replaces the binary's operator new and delete with malloc and free, and counts allocations while
 * a CountAllocations lives. The flag and count are thread-local, so other threads do not disturb
 * them.
 */
#include "alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool t_counting = false;
thread_local long t_count = 0;
}  // namespace

namespace alloctest {
CountAllocations::CountAllocations() {
  t_count = 0;
  t_counting = true;
}
CountAllocations::~CountAllocations() { t_counting = false; }
long CountAllocations::Count() const { return t_count; }
}  // namespace alloctest

void* operator new(std::size_t size) {
  if (t_counting) ++t_count;
  // malloc(0) may return null, which would look like exhausted memory, so one byte is requested.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
