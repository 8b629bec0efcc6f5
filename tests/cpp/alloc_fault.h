// Control over operator new inside dp_tests.
//
// alloc_fault.cpp replaces the global operator new and delete of this
// binary (through malloc and free), so tests can make an allocation fail
// with std::bad_alloc at a chosen point and count the bytes held live.
#pragma once

#include <cstddef>

namespace alloc_fault {

// Whether this binary's operator new is the one in use: a tool such as
// valgrind puts its own in place, and then nothing here has any effect.
bool hooked();

// The allocation after the next `n` ones throws std::bad_alloc, and so do
// all later ones until disarm().
void fail_after(long n);
void disarm();

// Bytes handed out by operator new and not yet deleted (as malloc counts
// them, so slightly more than was asked for).
long live_bytes();

}  // namespace alloc_fault
