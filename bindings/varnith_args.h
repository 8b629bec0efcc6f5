// The two list arguments of TableSizeEstimator: load's catalog of
// (name, count) pairs and join_order's table names.
//
// They accept exactly what pybind11's list and pair casters accept (the same
// containers, pairs and element conversions, under the same signature
// names), with three differences:
// - A refused argument raises TypeError naming the method, the index of the
//   first bad element and the types involved, never a value: pybind11's own
//   message shows the repr of the whole argument, so one bad pair in a
//   catalog of 10^6 printed every true count (20 MB) into the exception and
//   any log that kept it. The message stays under 300 bytes.
// - A catalog name that is not valid UTF-8 (bytes that do not decode, a str
//   with a lone surrogate) is refused by load itself, before anything
//   changes; stored, it made every later repr, table_name and join_order of
//   it raise UnicodeDecodeError.
// - Running out of memory while a name is read stays MemoryError
//   (text_arg.h).
// Other Python errors raised while the argument is read (a generator or a
// sequence that fails) propagate unchanged, as through pybind11's casters.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings/text_arg.h"

namespace varnith_args {

namespace py = pybind11;

struct Catalog {
  std::vector<std::pair<std::string, std::int64_t>> pairs;
};

struct TableList {
  std::vector<std::string> names;
};

// The Python type name of `o`, cut to at most 80 bytes (at a character
// boundary: the name is UTF-8) so that a message stays bounded.
inline std::string type_name(py::handle o) {
  constexpr std::size_t kMax = 80;
  std::string_view name = Py_TYPE(o.ptr())->tp_name;
  if (name.size() > kMax) {
    std::size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  return std::string(name);
}

[[noreturn]] inline void refuse(const char* function, const std::string& what) {
  throw py::type_error(std::string(function) + "(): " + what);
}

// Calls visit(index, item) for each element of `src`, read as pybind11's
// list caster reads a std::vector argument: a sequence other than str and
// bytes, or a generator, set or dict view, map or zip object, first turned
// into a tuple.
template <typename Visit>
void for_each_element(py::handle src, const char* function, const char* param,
                      const char* expected, Visit visit) {
  if (!py::detail::object_is_convertible_to_std_vector(src)) {
    refuse(function, std::string(param) + " is of type " + type_name(src) + "; expected " + expected);
  }
  py::object seq = py::isinstance<py::sequence>(src)
                       ? py::reinterpret_borrow<py::object>(src)
                       : py::tuple(py::reinterpret_borrow<py::iterable>(src));
  std::size_t index = 0;
  for (py::handle item : seq) visit(index++, item);
}

inline std::string element(const char* param, std::size_t index) {
  return std::string(param) + "[" + std::to_string(index) + "]";
}

// The pairs of a catalog, in order. Names are copied (the native load keeps
// them), counts converted by pybind11's own 64-bit integer rules.
inline void read_catalog(py::handle src, Catalog& out) {
  constexpr const char* kFn = "load";
  out.pairs.clear();
  if (py::isinstance<py::sequence>(src)) out.pairs.reserve(py::len(src));
  for_each_element(src, kFn, "catalog", "a sequence of (str, int) pairs",
                   [&](std::size_t i, py::handle item) {
    if (!py::isinstance<py::sequence>(item)) {
      refuse(kFn, element("catalog", i) + " is of type " + type_name(item) +
                      "; expected a (str, int) pair");
    }
    const auto pair = py::reinterpret_borrow<py::sequence>(item);
    const std::size_t n = pair.size();
    if (n != 2) {
      refuse(kFn, element("catalog", i) + " is a " + type_name(item) + " of " + std::to_string(n) +
                      " items; expected a (str, int) pair");
    }
    const py::object name = pair[0];
    const py::object count = pair[1];
    const auto pair_types = [&] {
      return element("catalog", i) + " is a (" + type_name(name) + ", " + type_name(count) + ") pair";
    };
    std::string_view name_bytes;
    switch (text_arg::read(name, name_bytes)) {
      case text_arg::Read::kNotText:
        refuse(kFn, pair_types() + "; expected (str, int)");
      case text_arg::Read::kNoUtf8Form:
        refuse(kFn, pair_types() + " whose name holds a lone surrogate");
      case text_arg::Read::kOk:
        break;
    }
    // A str's UTF-8 form is valid by construction; bytes must decode, or
    // every later conversion of the stored name back to str would fail.
    if (!PyUnicode_Check(name.ptr())) {
      PyObject* decoded = PyUnicode_DecodeUTF8(name_bytes.data(),
                                               static_cast<Py_ssize_t>(name_bytes.size()), nullptr);
      if (decoded == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) throw py::error_already_set();
        PyErr_Clear();
        refuse(kFn, pair_types() + " whose name is not valid UTF-8");
      }
      Py_DECREF(decoded);
    }
    std::string stored(name_bytes);  // before the count runs any Python code
    py::detail::make_caster<std::int64_t> count_caster;
    if (!count_caster.load(count, true)) {
      refuse(kFn, pair_types() + (PyLong_Check(count.ptr())
                                      ? " whose count is outside the signed 64-bit range"
                                      : "; expected (str, int)"));
    }
    out.pairs.emplace_back(std::move(stored), py::detail::cast_op<std::int64_t>(count_caster));
  });
}

// The names of a table list, copied, in order. A name that is not valid
// UTF-8 is accepted here; building the result then raises
// UnicodeDecodeError.
inline void read_table_list(py::handle src, TableList& out) {
  constexpr const char* kFn = "join_order";
  out.names.clear();
  if (py::isinstance<py::sequence>(src)) out.names.reserve(py::len(src));
  for_each_element(src, kFn, "tables", "a sequence of str", [&](std::size_t i, py::handle item) {
    std::string_view bytes;
    switch (text_arg::read(item, bytes)) {
      case text_arg::Read::kNotText:
        refuse(kFn, element("tables", i) + " is of type " + type_name(item) + "; expected str");
      case text_arg::Read::kNoUtf8Form:
        refuse(kFn, element("tables", i) + " is a " + type_name(item) + " holding a lone surrogate");
      case text_arg::Read::kOk:
        break;
    }
    out.names.emplace_back(bytes);
  });
}

}  // namespace varnith_args

namespace pybind11::detail {

template <>
struct type_caster<varnith_args::Catalog> {
  PYBIND11_TYPE_CASTER(varnith_args::Catalog,
                       make_caster<decltype(varnith_args::Catalog::pairs)>::name);
  bool load(handle src, bool /*convert*/) {
    varnith_args::read_catalog(src, value);
    return true;
  }
};

template <>
struct type_caster<varnith_args::TableList> {
  PYBIND11_TYPE_CASTER(varnith_args::TableList,
                       make_caster<decltype(varnith_args::TableList::names)>::name);
  bool load(handle src, bool /*convert*/) {
    varnith_args::read_table_list(src, value);
    return true;
  }
};

}  // namespace pybind11::detail
