// The operating system's cryptographically secure random source, read in
// bulk. The noise generator and the name map's hash key are its only users.
//
// Linux: getrandom(2), which glibc 2.41 and later serves from the vDSO by
// itself. macOS and the BSDs: arc4random_buf.
#pragma once

#include <cstddef>

namespace dp::internal::os_random {

// Fills dst[0, len) with random bytes; retries interruptions and short
// reads. Throws std::system_error, with a message that begins with `who`,
// when the source fails; a later call tries again. Safe to call from
// several threads at once.
void fill(unsigned char* dst, std::size_t len, const char* who);

}  // namespace dp::internal::os_random
