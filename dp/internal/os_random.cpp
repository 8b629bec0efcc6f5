/*
 * Loops over getrandom on Linux until the buffer is full or an error is thrown; elsewhere a single
 * arc4random_buf call does it.
 */
#include "dp/internal/os_random.h"

#include <cerrno>
#include <string>
#include <system_error>

#if defined(__linux__)
#include <sys/random.h>
#else
#include <stdlib.h>  // arc4random_buf
#endif

namespace dp::internal::os_random {

void fill(unsigned char* dst, std::size_t len, const char* who) {
#if defined(__linux__)
  while (len > 0) {
    const ssize_t got = getrandom(dst, len, 0);
    if (got < 0) {
      // Saved first, since building the message below may allocate and overwrite errno.
      const int err = errno;
      if (err == EINTR) continue;
      throw std::system_error(err, std::generic_category(),
                              std::string(who) + ": reading the OS random source");
    }
    // After 256 of 4096 bytes, the next call asks for the remaining 3840.
    dst += got;
    len -= static_cast<std::size_t>(got);
  }
#else
  (void)who;
  arc4random_buf(dst, len);
#endif
}

}  // namespace dp::internal::os_random
