// The bytes of a text argument (a str, bytes or bytearray, subclasses
// included), read as pybind11's string casters read them, with one
// difference: only a str that has no UTF-8 form (a lone surrogate) counts as
// a refused argument. pybind11 clears every error there, so running out of
// memory while a non-ASCII str builds its UTF-8 form came out as a TypeError
// ("incompatible function arguments"); here it stays MemoryError.
//
// A str gives its UTF-8 form, which it caches and owns; bytes and bytearray
// give their own storage. The view is valid while the object lives and, for
// a bytearray, until it is resized. Costs nothing beyond CPython's one-time
// UTF-8 encoding of a non-ASCII str.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string_view>

namespace text_arg {

enum class Read { kOk, kNotText, kNoUtf8Form };

// Sets `out` and returns kOk; kNotText for any other type and kNoUtf8Form
// for a str with a lone surrogate (no Python error is left set for either).
// Throws pybind11::error_already_set for any other failure (MemoryError).
inline Read read(pybind11::handle src, std::string_view& out) {
  PyObject* const o = src.ptr();
  if (PyUnicode_Check(o)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(o, &size);
    if (data == nullptr) {
      if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw pybind11::error_already_set();
      PyErr_Clear();
      return Read::kNoUtf8Form;
    }
    out = std::string_view(data, static_cast<std::size_t>(size));
    return Read::kOk;
  }
  if (PyBytes_Check(o)) {
    out = std::string_view(PyBytes_AS_STRING(o), static_cast<std::size_t>(PyBytes_GET_SIZE(o)));
    return Read::kOk;
  }
  if (PyByteArray_Check(o)) {
    out = std::string_view(PyByteArray_AS_STRING(o),
                           static_cast<std::size_t>(PyByteArray_GET_SIZE(o)));
    return Read::kOk;
  }
  return Read::kNotText;
}

// A parameter taken as the bytes of a text argument, with the acceptance,
// refusals and signature name of pybind11's own std::string_view caster but
// MemoryError kept.
struct View {
  std::string_view bytes;
};

}  // namespace text_arg

template <>
struct pybind11::detail::type_caster<text_arg::View> {
  PYBIND11_TYPE_CASTER(text_arg::View, const_name(PYBIND11_STRING_NAME));

  bool load(handle src, bool /*convert*/) {
    return text_arg::read(src, value.bytes) == text_arg::Read::kOk;
  }
};
