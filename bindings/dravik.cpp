// _dravik: the Python binding of the SELECT-list sorter; the rewrite itself
// lives in dravik/.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "bindings/dravik_docstrings.h"
#include "bindings/statement_arg.h"
#include "dravik/sort_query.h"

namespace py = pybind11;
using statement_arg::Statement;

namespace {

// From this size on the sort runs without the interpreter lock, so other
// threads go on meanwhile (the sorter touches no Python object and keeps
// no state between calls). Dropping and retaking the lock costs about
// 0.1 us alone; with other threads sorting at once it pays from about
// 4 KiB of a typical statement and 16 KiB of one refused at memory speed,
// so the bound sits well above both. A call that lets the lock go may have
// to wait up to the interpreter's switch interval to get it back from a
// busy Python thread; below the bound, calls keep the lock and pay nothing.
constexpr std::size_t kUnlockedFrom = std::size_t{64} << 10;

// A prvalue, so it is built in the caller's storage, in or out of the lock.
dravik::SortedSelectList plan(const Statement& sql) {
  if (sql.bytes.size() < kUnlockedFrom || !sql.immutable()) return dravik::SortedSelectList(sql.bytes);
  py::gil_scoped_release unlocked;
  return dravik::SortedSelectList(sql.bytes);
}

// Builds the result straight into a new str where the text is ASCII (one
// byte per character, no decoding); otherwise decodes the UTF-8, which also
// raises UnicodeDecodeError for bad bytes and bytearray input.
py::str sort_query(const Statement& sql) {
  const dravik::SortedSelectList sorted = plan(sql);
  PyObject* const exact_str = sql.exact_str();
  if (!sorted.changes() && exact_str != nullptr) return py::reinterpret_borrow<py::str>(exact_str);
  PyObject* out = nullptr;
  if (exact_str != nullptr && PyUnicode_IS_ASCII(exact_str)) {
    out = PyUnicode_New(static_cast<Py_ssize_t>(sorted.size()), 127);
    if (out != nullptr) sorted.write(static_cast<char*>(PyUnicode_DATA(out)));
  } else if (!sorted.changes()) {
    out = PyUnicode_DecodeUTF8(sql.bytes.data(), static_cast<Py_ssize_t>(sql.bytes.size()),
                               nullptr);
  } else {
    std::string buf(sorted.size(), '\0');
    sorted.write(buf.data());
    out = PyUnicode_DecodeUTF8(buf.data(), static_cast<Py_ssize_t>(buf.size()), nullptr);
  }
  if (out == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(out);
}

}  // namespace

PYBIND11_MODULE(_dravik, m) {
  m.doc() = dravik_doc::kModule;
  m.def("sort_query", &sort_query, py::arg("sql"), dravik_doc::kSortQuery);
}
