// sort_query's parameter: the bytes of a str, bytes or bytearray argument
// (subclasses included) as text_arg reads them, and the object they come
// from. Shown in signatures as str. A refused argument raises pybind11's
// TypeError for sort_query, with a long repr cut short.
//
// Costs a type check, and for a non-ASCII str CPython's one-time UTF-8
// encoding (cached in the str); nothing is copied.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

#include "bindings/text_arg.h"

namespace statement_arg {

// A str's view is its UTF-8 form, which the str owns (its own characters
// when ASCII, else a cache it fills once and frees only with itself) and a
// bytes' view is its own storage; both objects are immutable and the caller
// holds a reference to the argument until the call returns, so the view
// stays valid and unchanged while another thread runs. A bytearray's view
// is its live buffer, which another thread may resize or write into: it may
// be read only under the interpreter lock.
struct Statement {
  std::string_view bytes;
  PyObject* object = nullptr;

  PyObject* exact_str() const { return PyUnicode_CheckExact(object) ? object : nullptr; }
  bool is_str() const { return PyUnicode_Check(object); }
  bool immutable() const { return PyUnicode_Check(object) || PyBytes_Check(object); }
};

// A refused argument whose repr is longer than this many characters is
// shown cut to them. pybind11's message for incompatible arguments holds the
// whole repr: for a 32 MiB statement with a lone surrogate, 32 MiB of the
// caller's text in the exception and in every log that keeps it. Shorter
// ones keep pybind11's message as it is.
inline constexpr Py_ssize_t kReprShown = 200;

// pybind11's message up to the arguments, as it words it for sort_query.
inline constexpr const char* kRefusedHead =
    "sort_query(): incompatible function arguments. The following argument types are "
    "supported:\n    1. (sql: str) -> str\n\nInvoked with: ";

// Throws the cut message when the repr of `arg` is long; returns, with no
// error set, when it is short or cannot be made (pybind11 then words the
// message, showing "<repr raised Error>" for the latter).
inline void refuse_long(pybind11::handle arg) {
  namespace py = pybind11;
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

}  // namespace statement_arg

template <>
struct pybind11::detail::type_caster<statement_arg::Statement> {
  PYBIND11_TYPE_CASTER(statement_arg::Statement, const_name(PYBIND11_STRING_NAME));

  bool load(handle src, bool /*convert*/) {
    if (text_arg::read(src, value.bytes) != text_arg::Read::kOk) {
      statement_arg::refuse_long(src);
      return false;
    }
    value.object = src.ptr();
    return true;
  }
};
