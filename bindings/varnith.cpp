// _varnith: the Python bindings of the dp core. This layer only converts
// arguments and results; every rule lives in dp/.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dp/laplace_noise.h"
#include "dp/table_entry_heap.h"
#include "dp/table_size_estimator.h"
#include "bindings/initialized_self.h"
#include "bindings/varnith_docstrings.h"

namespace py = pybind11;

namespace {

using Estimator = Initialized<const dp::TableSizeEstimator>;
using MutableEstimator = Initialized<dp::TableSizeEstimator>;
using Entry = Initialized<const dp::TableEntry>;
using Catalog = std::vector<std::pair<std::string, std::int64_t>>;

std::string entry_repr(const dp::TableEntry& e) {
  return "TableEntry(table_name='" + e.table_name +
         "', noisy_size=" + std::to_string(e.noisy_size) + ")";
}

// Same shape as py::init. pybind11 already skips a second __init__ on an
// initialised instance before calling this; the check is a backstop so that
// no path can overwrite, and leak, the first native estimator.
void construct_estimator(py::detail::value_and_holder& v_h, double epsilon) {
  if (v_h.holder_constructed())
    throw py::type_error("TableSizeEstimator.__init__() called on an initialised instance");
  v_h.value_ptr() = new dp::TableSizeEstimator(epsilon);
}

}  // namespace

PYBIND11_MODULE(_varnith, m) {
  m.doc() = varnith_doc::kModule;

  m.def("laplace_sample", &dp::laplace_sample, py::arg("scale"),
        varnith_doc::kLaplaceSample);
  m.def("noisy_count", &dp::noisy_count, py::arg("true_count"), py::arg("epsilon"),
        py::arg("sensitivity") = 1.0, varnith_doc::kNoisyCount);

  py::class_<dp::TableEntry>(m, "TableEntry")
      .def_property_readonly("table_name",
                             [](Entry self) { return self->table_name; })
      .def_property_readonly("noisy_size",
                             [](Entry self) { return self->noisy_size; })
      .def("__repr__", [](Entry self) { return entry_repr(*self); });

  py::class_<dp::TableSizeEstimator>(m, "TableSizeEstimator")
      .def("__init__", &construct_estimator, py::detail::is_new_style_constructor(),
           py::arg("epsilon") = 0.5, varnith_doc::kInit)
      .def("load", [](MutableEstimator self, const Catalog& catalog) { self->load(catalog); },
           py::arg("catalog"), varnith_doc::kLoad)
      .def("noisy_size",
           [](Estimator self, std::string_view table_name) {
             return self->noisy_size(table_name);
           },
           py::arg("table_name"), varnith_doc::kNoisySize)
      .def("join_order",
           [](Estimator self, std::vector<std::string> tables) {
             return self->join_order(std::move(tables));  // the caster's copy, moved
           },
           py::arg("tables"), varnith_doc::kJoinOrder)
      .def("heap_snapshot", [](Estimator self) { return self->heap_snapshot(); },
           varnith_doc::kHeapSnapshot)
      .def_property_readonly("table_count",
                             [](Estimator self) { return self->table_count(); },
                             varnith_doc::kTableCount)
      .def_property_readonly("epsilon", [](Estimator self) { return self->epsilon(); },
                             varnith_doc::kEpsilon);
}
