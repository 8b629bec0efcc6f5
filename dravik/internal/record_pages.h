// Storage for long record lists: mapped pages that the kernel grows in place
// or moves (mremap), so growing copies no bytes, and pages never written
// take no memory: a list doubled to hold one record more costs what it
// holds, not twice that. Linux; elsewhere operator new and a copy.
#pragma once

#include <cstddef>

namespace dravik::detail {

// A block of `bytes` (a multiple of the page size is best) holding the
// first `used` bytes of `old`, a block of `old_bytes` from grow_pages() or
// nullptr; `old` is gone afterwards. Throws std::bad_alloc, leaving `old`.
void* grow_pages(void* old, std::size_t old_bytes, std::size_t used, std::size_t bytes);

// Gives back a block of grow_pages().
void free_pages(void* block, std::size_t bytes) noexcept;

}  // namespace dravik::detail
