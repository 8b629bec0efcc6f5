// Names for the crafted-collision row of bench_varnith.py: many names that
// share one value of the standard library's std::hash for strings (made by
// testkit/crafted_names.h in milliseconds), random names of the same
// length and alphabet made the same way (so both lists reach Python alike),
// and that hash, so the benchmark can check the names really collide.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/crafted_names.h"

namespace py = pybind11;

PYBIND11_MODULE(_bench_crafted, m) {
  m.def("names", &crafted::names, py::arg("segments"), py::arg("pairs"),
        py::arg("seed") = 20261218,
        "pairs**segments distinct names of 16 * segments printable bytes (no A-Z) that share "
        "one libstdc++ std::hash value.");
  m.def("random_names",
        [](std::size_t count, std::size_t length, std::uint64_t seed) {
          std::mt19937_64 gen(seed);
          std::vector<std::string> out(count);
          for (auto& name : out)
            while (name.size() < length) crafted::append_block(name, crafted::random_block(gen));
          for (auto& name : out) name.resize(length);
          return out;
        },
        py::arg("count"), py::arg("length"), py::arg("seed") = 20261219,
        "count random names of `length` bytes from the alphabet of names().");
  m.def("std_hash", [](std::string_view s) { return std::hash<std::string_view>{}(s); },
        py::arg("name"));
}
