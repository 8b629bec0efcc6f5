// Working memory of the sorter: the peak of the bytes it holds from
// operator new while planning one statement, output aside, per input byte,
// for every long-input shape of testkit/long_inputs.h at 16 and 64 MiB.
// Counts, not timings: the figure does not move with the machine's load.
//
// Usage: bench_sorter_memory [--json PATH] [--quick]
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bench/json_quick_args.h"
#include "dravik/sort_query.h"
#include "testkit/long_inputs.h"

namespace {

std::size_t g_held = 0, g_peak = 0;

void* take(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  g_held += malloc_usable_size(p);
  if (g_held > g_peak) g_peak = g_held;
  return p;
}
void give(void* p) noexcept {
  if (p == nullptr) return;
  g_held -= malloc_usable_size(p);
  std::free(p);
}

struct Record {
  std::string shape;
  std::size_t bytes;
  double per_byte;
};

}  // namespace

void* operator new(std::size_t n) { return take(n); }
void* operator new[](std::size_t n) { return take(n); }
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, std::size_t) noexcept { give(p); }
void operator delete[](void* p, std::size_t) noexcept { give(p); }

int main(int argc, char** argv) {
  const auto args = bench::parse_json_quick(argc, argv);
  if (!args) return 2;
  const char* const json = args->json;
  const bool quick = args->quick;
  const std::vector<std::size_t> sizes =
      quick ? std::vector<std::size_t>{std::size_t{1} << 20}
            : std::vector<std::size_t>{std::size_t{16} << 20, std::size_t{64} << 20};
  std::vector<Record> records;
  std::printf("working memory of one call, output aside, bytes per input byte\n");
  std::printf("%-36s", "shape");
  for (std::size_t n : sizes) std::printf(" %9zu MiB", n >> 20);
  std::printf("\n");
  double worst = 0;
  std::string worst_shape;
  for (const testkit::LongInputShape& shape : testkit::long_input_shapes()) {
    std::printf("%-36.*s", static_cast<int>(shape.name.size()), shape.name.data());
    for (std::size_t n : sizes) {
      const std::string sql = shape.make(n).sql;
      const std::size_t before = g_held;
      g_peak = g_held;
      {
        const dravik::SortedSelectList plan(sql);
        if (plan.size() == 0) std::printf("?");  // keeps the plan
      }
      const double per_byte = static_cast<double>(g_peak - before) / static_cast<double>(sql.size());
      std::printf(" %13.2f", per_byte);
      records.push_back({std::string(shape.name), sql.size(), per_byte});
      if (per_byte > worst) worst = per_byte, worst_shape = std::string(shape.name);
    }
    std::printf("\n");
  }
  std::printf("most: %.2f bytes per input byte (%s)\n", worst, worst_shape.c_str());
  if (json != nullptr) {
    std::FILE* f = std::fopen(json, "w");
    if (f == nullptr) return 1;
    std::fprintf(f, "{\"records\": [");
    for (std::size_t k = 0; k < records.size(); ++k)
      std::fprintf(f, "%s{\"shape\": \"%s\", \"bytes\": %zu, \"per_byte\": %.4f}", k ? ", " : "",
                   records[k].shape.c_str(), records[k].bytes, records[k].per_byte);
    // The headline, read by bench/report.py as a ratio with its target.
    std::fprintf(f, "], \"most\": {\"shape\": \"%s\", \"working_memory_ratio\": %.4f, "
                    "\"target_max\": 8, \"met\": %s}}\n",
                 worst_shape.c_str(), worst, worst <= 8 ? "true" : "false");
    std::fclose(f);
  }
  return 0;
}
