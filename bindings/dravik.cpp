// _dravik: the Python binding of the SELECT-list sorter; the rewrite itself
// lives in dravik/.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "bindings/dravik_docstrings.h"
#include "bindings/text_arg.h"
#include "dravik/sort_query.h"

namespace py = pybind11;

namespace {

// The argument: the bytes of a str, bytes or bytearray as text_arg reads
// them (a view, so large statements are not copied), and the object they
// come from, which can be returned as it is when it is an exact str.
//
// A str's view is its UTF-8 form, which the str owns (its own characters
// when ASCII, else a cache it fills once and frees only with itself) and a
// bytes' view is its own storage; both objects are immutable and the caller
// holds a reference to the argument until the call returns, so the view
// stays valid and unchanged while another thread runs. A bytearray's view
// is its live buffer, which another thread may resize or write into: it is
// read only under the interpreter lock.
struct Statement {
  std::string_view bytes;
  PyObject* object = nullptr;

  PyObject* exact_str() const { return PyUnicode_CheckExact(object) ? object : nullptr; }
  bool immutable() const { return PyUnicode_Check(object) || PyBytes_Check(object); }
};

// A refused argument whose repr is longer than this many characters is
// shown cut to them. pybind11's message for incompatible arguments holds the
// whole repr: for a 32 MiB statement with a lone surrogate, 32 MiB of the
// caller's text in the exception and in every log that keeps it. Shorter
// ones keep pybind11's message as it is.
constexpr Py_ssize_t kReprShown = 200;

// pybind11's message up to the arguments, as it words it for this function.
constexpr const char* kRefusedHead =
    "sort_query(): incompatible function arguments. The following argument types are "
    "supported:\n    1. (sql: str) -> str\n\nInvoked with: ";

// Throws the cut message when the repr of `arg` is long; returns, with no
// error set, when it is short or cannot be made (pybind11 then words the
// message, showing "<repr raised Error>" for the latter).
void refuse_long(py::handle arg) {
  py::object repr = py::reinterpret_steal<py::object>(PyObject_Repr(arg.ptr()));
  if (!repr) {
    PyErr_Clear();
    return;
  }
  const Py_ssize_t length = PyUnicode_GetLength(repr.ptr());
  if (length <= kReprShown) return;
  py::object head = py::reinterpret_steal<py::object>(PyUnicode_Substring(repr.ptr(), 0, kReprShown));
  const char* shown = head ? PyUnicode_AsUTF8(head.ptr()) : nullptr;
  if (shown == nullptr) {
    PyErr_Clear();
    return;
  }
  // The call may have named sql by keyword; the cut form shows the value alone.
  throw py::type_error(std::string(kRefusedHead) + shown + "... (" + std::to_string(length) +
                       " characters of repr, cut to " + std::to_string(kReprShown) + ")");
}

}  // namespace

namespace pybind11::detail {

template <>
struct type_caster<Statement> {
  PYBIND11_TYPE_CASTER(Statement, const_name(PYBIND11_STRING_NAME));

  bool load(handle src, bool /*convert*/) {
    if (text_arg::read(src, value.bytes) != text_arg::Read::kOk) {
      refuse_long(src);
      return false;
    }
    value.object = src.ptr();
    return true;
  }
};

}  // namespace pybind11::detail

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
