// DP_API marks the dp declarations that the _varnith library exports beside
// PyInit__varnith: the noise functions, MinHeap and TableSizeEstimator, their
// out-of-line members being the library's native interface. The core is
// compiled with hidden visibility, so nothing else of it leaves the library.
// Nothing in this tree links against these exports (the C++ tests and
// benchmarks link the static dp library); they serve native code that loads
// the module's library itself, and a Python test pins the list.
#pragma once

#if defined(_WIN32)
#define DP_API
#else
#define DP_API __attribute__((visibility("default")))
#endif
