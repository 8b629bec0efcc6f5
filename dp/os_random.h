// The operating system's cryptographically secure random source, read in
// bulk. Internal to the dp core: the noise generator is its only caller.
//
// Linux: the kernel's getrandom, through the vDSO when the kernel offers it
// there (Linux 6.11 and later, the path glibc 2.41+ takes inside
// getrandom()), else through the system call. The vDSO form runs the same
// kernel generator in user space, which on a slow virtual CPU halves the
// cost of a sample. macOS and the BSDs: arc4random_buf.
//
// Not synchronised: the vDSO state must not be used from two threads at
// once, so callers must serialise their fills.
#pragma once

#include <cstddef>

namespace dp::os_random {

// Fills dst[0, len) with random bytes; retries interruptions and short
// reads. Throws std::system_error when the source fails; a later call tries
// again.
void fill(unsigned char* dst, std::size_t len);

// Whether fill() goes through the vDSO in this process (decided on the first
// fill or call of this function, and fixed for the process's life).
bool uses_vdso();

}  // namespace dp::os_random
