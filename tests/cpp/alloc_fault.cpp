#include "alloc_fault.h"

#include <malloc.h>  // malloc_usable_size

#include <cstdlib>
#include <new>

namespace {
long g_allow = -1;  // allocations left before the failures begin; -1: never fail
long g_live = 0;

void* allocate(std::size_t size) {
  if (g_allow == 0) throw std::bad_alloc();
  if (g_allow > 0) --g_allow;
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  g_live += static_cast<long>(malloc_usable_size(p));
  return p;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  g_live -= static_cast<long>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

// The nothrow and sized forms of libstdc++ forward to these.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace alloc_fault {
bool hooked() {
  // Through the symbol, as the rest of the binary calls it: a tool replaces
  // the function there, while a direct call from this file may be inlined.
  void* (*volatile allocate_via_symbol)(std::size_t) = &::operator new;
  void (*volatile release_via_symbol)(void*) noexcept = &::operator delete;
  const long before = g_live;
  void* p = allocate_via_symbol(64);
  const bool seen = g_live != before;
  release_via_symbol(p);
  return seen;
}
void fail_after(long n) { g_allow = n; }
void disarm() { g_allow = -1; }
long live_bytes() { return g_live; }
}  // namespace alloc_fault
