// Floors for the Python benchmarks: natively bound functions that do no
// work, bound with the same pybind11 and the same parameter types as the
// real entry points, so a ratio against them isolates the binding cost.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string_view>

namespace py = pybind11;

PYBIND11_MODULE(_bench_floor, m) {
  m.def("identity_str", [](std::string_view sql) { return sql; }, py::arg("sql"));
  m.def("trivial_count",
        [](std::int64_t true_count, double, double) { return true_count; },
        py::arg("true_count"), py::arg("epsilon"), py::arg("sensitivity") = 1.0);
}
