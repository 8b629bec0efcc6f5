// Python binding of the SELECT-list sorter; the rewrite itself lives in
// sort_query.cpp.
#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

#include "dravik/sort_query.h"

namespace py = pybind11;

namespace {

// The argument: the UTF-8 bytes pybind11's string_view caster reads from a
// str, bytes or bytearray (a view, so large statements are not copied; no
// Python code runs while the sorter reads it), and the object itself when
// it is an exact str, which can then be returned as it is.
struct Statement {
  std::string_view bytes;
  PyObject* exact_str = nullptr;
};

}  // namespace

namespace pybind11::detail {

template <>
struct type_caster<Statement> {
  PYBIND11_TYPE_CASTER(Statement, const_name(PYBIND11_STRING_NAME));

  bool load(handle src, bool convert) {
    make_caster<std::string_view> view;
    if (!view.load(src, convert)) return false;
    value.bytes = cast_op<std::string_view>(view);
    value.exact_str = PyUnicode_CheckExact(src.ptr()) ? src.ptr() : nullptr;
    return true;
  }
};

}  // namespace pybind11::detail

namespace {

// Builds the result straight into a new str where the text is ASCII (one
// byte per character, no decoding); otherwise decodes the UTF-8, which also
// raises UnicodeDecodeError for bad bytes and bytearray input.
py::str sort_query(const Statement& sql) {
  const dravik::SortedSelectList sorted(sql.bytes);
  if (!sorted.changes() && sql.exact_str != nullptr)
    return py::reinterpret_borrow<py::str>(sql.exact_str);
  PyObject* out = nullptr;
  if (sql.exact_str != nullptr && PyUnicode_IS_ASCII(sql.exact_str)) {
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

constexpr const char* kModuleDoc =
    "\n"
    "        DRAVIK \u2014 Selvenic column sorter.\n"
    "\n"
    "        Alphabetically sorts the SELECT column list of a SQL statement\n"
    "        (case-insensitive) to improve AST parse-cache locality and reduce\n"
    "        side-channel leakage from column ordering.\n"
    "    ";

constexpr const char* kSortQueryDoc =
    "\n"
    "        Sort the SELECT column list of a SQL query alphabetically.\n"
    "\n"
    "        Args:\n"
    "            sql (str): Input SQL string.\n"
    "\n"
    "        Returns:\n"
    "            str: SQL with SELECT columns sorted alphabetically.\n"
    "                 Returns the original string unchanged if no SELECT list\n"
    "                 is found (e.g. SELECT * or non-SELECT statements).\n"
    "\n"
    "        Example:\n"
    "            >>> sort_query(\"SELECT salary, name, age FROM employees\")\n"
    "            'SELECT age, name, salary FROM employees'\n"
    "        ";

}  // namespace

PYBIND11_MODULE(_dravik, m) {
  m.doc() = kModuleDoc;
  m.def("sort_query", &sort_query, py::arg("sql"), kSortQueryDoc);
}
