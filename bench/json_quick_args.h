// The options of the sorter's C++ benchmarks: --json PATH (write the
// figures there) and --quick (small sizes only, for a smoke run).
#pragma once

#include <cstdio>
#include <cstring>
#include <optional>

namespace bench {

struct JsonQuickArgs {
  const char* json = nullptr;
  bool quick = false;
};

// The options, or nothing after printing the usage line.
inline std::optional<JsonQuickArgs> parse_json_quick(int argc, char** argv) {
  JsonQuickArgs a;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc) {
      a.json = argv[++i];
    } else if (std::strcmp(argv[i], "--quick") == 0) {
      a.quick = true;
    } else {
      std::fprintf(stderr, "usage: %s [--json PATH] [--quick]\n", argv[0]);
      return std::nullopt;
    }
  }
  return a;
}

}  // namespace bench
