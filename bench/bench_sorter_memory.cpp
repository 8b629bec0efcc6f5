// Working memory of the sorter: how far its resident peak grows while it
// plans one statement, output aside, per input byte, for every long-input
// shape of testkit/long_inputs.h at 16 and 64 MiB. Resident pages count
// what the host gives up, whichever allocator or mapping holds them. Each
// figure comes from a child process that builds its statement, gives back
// what that freed, resets its peak (Linux's clear_refs) and plans: page counts, not timings, so the
// figure does not move with the machine's load.
//
// Usage: bench_sorter_memory [--json PATH] [--quick]
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/json_quick_args.h"
#include "dravik/sort_query.h"
#include "testkit/long_inputs.h"

namespace {

// A field of /proc/self/status in bytes (the file gives KiB), or -1.
long long status_bytes(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long long kib = -1;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, field, n) == 0) kib = std::atoll(line + n);
  std::fclose(f);
  return kib < 0 ? -1 : kib * 1024;
}

bool reset_peak() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// The peak's growth over planning `shape` at `n` bytes, per input byte, from
// a child process; negative when it could not be measured.
double per_byte_in_child(const testkit::LongInputShape& shape, std::size_t n) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(pipe_fds[0]);
    const std::string sql = shape.make(n).sql;
    // What building the statement freed goes back first, so that none of
    // the sorter's memory is pages the process already held.
    malloc_trim(0);
    double result = -1;
    if (reset_peak()) {
      const long long before = status_bytes("VmRSS:");
      {
        const dravik::SortedSelectList plan(sql);
        if (plan.size() == 0) std::printf("?");  // keeps the plan
        const long long peak = status_bytes("VmHWM:");
        if (before >= 0 && peak >= 0)
          result = static_cast<double>(peak - before) / static_cast<double>(sql.size());
      }
    }
    const ssize_t w = write(pipe_fds[1], &result, sizeof result);
    _exit(w == sizeof result ? 0 : 1);
  }
  close(pipe_fds[1]);
  double result = -1;
  if (read(pipe_fds[0], &result, sizeof result) != sizeof result) result = -1;
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return result;
}

struct Record {
  std::string shape;
  std::size_t bytes;
  double per_byte;
};

}  // namespace

int main(int argc, char** argv) {
  const auto args = bench::parse_json_quick(argc, argv);
  if (!args) return 2;
  const char* const json = args->json;
  const bool quick = args->quick;
  const std::vector<std::size_t> sizes =
      quick ? std::vector<std::size_t>{std::size_t{4} << 20}
            : std::vector<std::size_t>{std::size_t{16} << 20, std::size_t{64} << 20};
  std::vector<Record> records;
  std::printf("working memory of one call (resident peak's growth), output aside, bytes per input byte\n");
  std::printf("%-36s", "shape");
  for (std::size_t n : sizes) std::printf(" %9zu MiB", n >> 20);
  std::printf("\n");
  double worst = 0;
  std::string worst_shape;
  for (const testkit::LongInputShape& shape : testkit::long_input_shapes()) {
    std::printf("%-36.*s", static_cast<int>(shape.name.size()), shape.name.data());
    for (std::size_t n : sizes) {
      const double per_byte = per_byte_in_child(shape, n);
      if (per_byte < 0) {
        std::fprintf(stderr, "\ncould not measure %.*s: no /proc/self/status or clear_refs\n",
                     static_cast<int>(shape.name.size()), shape.name.data());
        return 1;
      }
      std::printf(" %13.2f", per_byte);
      records.push_back({std::string(shape.name), n, per_byte});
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
