// _varnith: the Python bindings of the dp core. This layer only converts
// arguments and results; every rule lives in dp/.

// TableSizeEstimator.__init__ is bound on purpose without pybind11's
// py::init (see construct_estimator); in builds without NDEBUG pybind11
// would say so in a FutureWarning at every import.
#define PYBIND11_DISABLE_NEW_STYLE_INIT_WARNING

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <utility>

#include "bindings/self_arg.h"
#include "bindings/text_arg.h"
#include "bindings/varnith_args.h"
#include "bindings/varnith_docstrings.h"
#include "dp/laplace_noise.h"
#include "dp/table_entry_heap.h"
#include "dp/table_size_estimator.h"

namespace py = pybind11;

namespace {

using Estimator = Initialized<const dp::TableSizeEstimator>;
using MutableEstimator = Initialized<dp::TableSizeEstimator>;
using Entry = Initialized<const dp::TableEntry>;

std::string entry_repr(const dp::TableEntry& e) {
  return "TableEntry(table_name='" + e.table_name +
         "', noisy_size=" + std::to_string(e.noisy_size) + ")";
}

using EstimatorClass = py::class_<dp::TableSizeEstimator>;
using EstimatorHolder = EstimatorClass::holder_type;

// TableSizeEstimator.__init__, bound as a plain __init__ (pybind11 still
// treats it as the constructor: its messages, its check that a subclass
// called it) that builds the holder itself. pybind11's own constructors
// cannot refuse a second __init__ on a live instance: they skip it silently
// for an instance in pybind11's registry of native objects, which kept the
// first epsilon in place of the one asked for. Building the holder here
// keeps the instance out of that registry (it only leads from a native
// pointer returned to Python back to its object, and no binding returns an
// estimator), so a second __init__ reaches this function and is refused
// before anything changes. Destruction needs only the holder.
void construct_estimator(Unconstructed<dp::TableSizeEstimator> self, double epsilon) {
  py::detail::value_and_holder& v_h = self.slot;
  if (v_h.holder_constructed()) {
    throw py::type_error(
        "TableSizeEstimator.__init__() called on an initialised instance; "
        "epsilon cannot change after construction");
  }
  auto estimator = std::make_unique<dp::TableSizeEstimator>(epsilon);
  v_h.value_ptr() = estimator.get();
  new (&v_h.holder<EstimatorHolder>()) EstimatorHolder(std::move(estimator));
  v_h.set_holder_constructed();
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

  EstimatorClass(m, "TableSizeEstimator")
      .def("__init__", &construct_estimator, py::arg("epsilon") = 0.5, varnith_doc::kInit)
      .def("load",
           [](MutableEstimator self, const varnith_args::Catalog& catalog) {
             self->load(catalog.pairs);
           },
           py::arg("catalog"), varnith_doc::kLoad)
      .def("noisy_size",
           [](Estimator self, text_arg::View table_name) {
             return self->noisy_size(table_name.bytes);
           },
           py::arg("table_name"), varnith_doc::kNoisySize)
      .def("join_order",
           [](Estimator self, varnith_args::TableList tables) {
             return self->join_order(std::move(tables.names));  // the caster's copy, moved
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
