// Control over the OS random source as dp sees it inside dp_tests.
//
// laplace_noise_test.cpp defines getrandom() for this binary, so the core's
// calls land there instead of in libc. By default it forwards to the kernel;
// the functions below count the calls and make the next ones fail or come
// back short. Linux only: elsewhere the core uses arc4random_buf, which
// cannot fail.
#pragma once

#if defined(__linux__)
#define DP_TEST_CAN_FAULT_OS_RANDOM 1

namespace os_random_fault {

// Number of getrandom() calls made so far in this process.
long reads();

// The next `count` calls fail with `err` (errno) and return -1.
void fail_next(int count, int err);

// Every later call returns at most `max_bytes` bytes; 0 means no limit.
void limit_each_read(unsigned long max_bytes);

// Draws until the core refills its buffer, so that the buffer is known to be
// full but for the one draw just taken.
void draw_until_refill();

}  // namespace os_random_fault

#else
#define DP_TEST_CAN_FAULT_OS_RANDOM 0
#endif
