// _bench_counter: callgrind's client requests for bench_instructions.py,
// and the sorter's core run from C++, so that its share of a Python call
// can be counted apart from the binding's. Outside valgrind the requests
// cost a few instructions and do nothing.
#include <valgrind/callgrind.h>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "dravik/sort_query.h"

namespace py = pybind11;

namespace {

// Counts `rounds` passes of the core over `statements` as one dump named
// `label`: the rewrite worked out, and written out where it changes the
// statement (an unchanged str goes back to Python as it is), into a buffer
// reused from call to call as a str's storage would be fresh.
void count_core(const std::string& label, const std::vector<std::string>& statements, int rounds) {
  std::size_t longest = 0;
  for (const std::string& s : statements) longest = std::max(longest, s.size() + 64);
  std::string out(longest * 2, '\0');
  CALLGRIND_ZERO_STATS;
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& s : statements) {
      const dravik::SortedSelectList sorted(s);
      if (sorted.changes() && sorted.size() <= out.size()) sorted.write(out.data());
    }
  }
  CALLGRIND_DUMP_STATS_AT(label.c_str());
}

}  // namespace

PYBIND11_MODULE(_bench_counter, m) {
  m.def("on_valgrind", [] { return RUNNING_ON_VALGRIND != 0; });
  m.def("start", [] { CALLGRIND_START_INSTRUMENTATION; });
  m.def("zero", [] { CALLGRIND_ZERO_STATS; });
  m.def("dump", [](const std::string& label) { CALLGRIND_DUMP_STATS_AT(label.c_str()); },
        py::arg("label"));
  m.def("count_core", &count_core, py::arg("label"), py::arg("statements"), py::arg("rounds"));
}
