// Floors for the Python benchmarks: natively bound functions that do no
// work, bound with the same pybind11 and the same parameter types as the
// real entry points, so a ratio against them isolates the work done.
//
//   identity(sql)       sort_query's parameter type (statement_arg.h), and
//                       gives back the argument object itself: what a call
//                       of sort_query costs before any rewriting, and what
//                       it costs in all when it hands back its argument.
//   copy_str(sql)       the same parameter, and returns a new str of the
//                       same text: the least a call pays that builds its
//                       result (at megabytes, mostly the copy's page faults).
//   trivial_count(...)  noisy_count's parameters, returns true_count.
#include <pybind11/pybind11.h>

#include <cstdint>

#include "bindings/statement_arg.h"

namespace py = pybind11;
using statement_arg::Statement;

PYBIND11_MODULE(_bench_floor, m) {
  m.def("identity", [](const Statement& sql) { return py::reinterpret_borrow<py::object>(sql.object); },
        py::arg("sql"));
  m.def("copy_str", [](const Statement& sql) { return py::str(sql.bytes.data(), sql.bytes.size()); },
        py::arg("sql"));
  m.def("trivial_count",
        [](std::int64_t true_count, double, double) { return true_count; },
        py::arg("true_count"), py::arg("epsilon"), py::arg("sensitivity") = 1.0);
}
