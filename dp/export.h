// Symbol visibility for the dp core.
//
// The extension modules are built with hidden visibility; the dp API is
// part of what the shared library exports, so its declarations opt back in.
#pragma once

#if defined(_WIN32)
#define DP_API
#else
#define DP_API __attribute__((visibility("default")))
#endif
