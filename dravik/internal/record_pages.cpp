#include "dravik/internal/record_pages.h"

#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace dravik::detail {

#if defined(__linux__)

void* grow_pages(void* old, std::size_t old_bytes, std::size_t used, std::size_t bytes) {
  void* p = old == nullptr
                ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                : mremap(old, old_bytes, bytes, MREMAP_MAYMOVE);
  if (p == MAP_FAILED) throw std::bad_alloc();
  (void)used;  // mremap keeps every byte
  return p;
}

void free_pages(void* block, std::size_t bytes) noexcept {
  if (block != nullptr) munmap(block, bytes);
}

#else

void* grow_pages(void* old, std::size_t old_bytes, std::size_t used, std::size_t bytes) {
  (void)old_bytes;
  char* p = new char[bytes];
  if (old != nullptr) {
    std::memcpy(p, old, used);
    delete[] static_cast<char*>(old);
  }
  return p;
}

void free_pages(void* block, std::size_t) noexcept { delete[] static_cast<char*>(block); }

#endif

}  // namespace dravik::detail
