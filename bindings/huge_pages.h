// Fresh memory of many megabytes, about to be written whole (a long
// result's str, the bytes of a rewrite): without advice each 4 KiB page
// faults on its first write, which for a 64 MiB result costs more than
// the rewrite itself. Where transparent huge pages are given on request
// ("madvise" mode), asking for them on the 2 MiB-aligned interior turns
// 16384 faults into 32. Advice only: contents and ownership do not change,
// and a refusal leaves the 4 KiB pages.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace huge_pages {

// Smaller blocks come from the allocator's reused heap, already faulted in.
inline constexpr std::size_t kAdviseFrom = std::size_t{4} << 20;

inline void advise(void* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (size < kAdviseFrom) return;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (at + kHuge - 1) & ~(kHuge - 1), end = (at + size) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace huge_pages
