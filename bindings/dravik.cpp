// _dravik: the Python binding of the SELECT-list sorter; the rewrite itself
// lives in dravik/.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "bindings/dravik_docstrings.h"
#include "bindings/huge_pages.h"
#include "bindings/statement_arg.h"
#include "bindings/utf8_fill.h"
#include "dravik/sort_query.h"

namespace py = pybind11;
using statement_arg::Statement;

namespace {

// From this size on the rewrite is worked out, and its result str filled,
// without the interpreter lock, so other threads go on meanwhile (neither
// touches a Python object that anything else can see). Dropping and
// retaking the lock costs about 0.1 us alone; with other threads sorting
// at once it pays from about 4 KiB of a typical statement and 16 KiB of
// one refused at memory speed, so the bound sits well above both. A call
// that lets the lock go (twice: around the rewrite and around the fill)
// may have to wait up to the interpreter's switch interval each time to
// get it back from a busy Python thread; below the bound, calls keep the
// lock and pay nothing.
constexpr std::size_t kUnlockedFrom = std::size_t{64} << 10;

// Bytes held apart from any Python object, uninitialised until written,
// and given back as soon as the call is done with them (in a long call,
// while the lock is let go).
class Buffer {
 public:
  std::string_view assign(std::string_view bytes) {
    char* const out = allocate(bytes.size());
    std::memcpy(out, bytes.data(), bytes.size());
    return view();
  }
  char* allocate(std::size_t size) {
    data_ = std::make_unique_for_overwrite<char[]>(size);
    size_ = size;
    huge_pages::advise(data_.get(), size);
    return data_.get();
  }
  std::string_view view() const { return {data_.get(), size_}; }
  void give_back() {
    data_.reset();
    size_ = 0;
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

// f(), with the interpreter lock let go around it when `unlocked`. A
// prvalue result is built in the caller's storage, in or out of the lock.
template <typename F>
decltype(auto) maybe_unlocked(bool unlocked, F&& f) {
  std::optional<py::gil_scoped_release> released;
  if (unlocked) released.emplace();
  return f();  // one call of f, so that it is inlined
}

// The work of one call that needs no Python object: the rewrite worked
// out on the statement's bytes, and the length and width of the str that
// will hold the result. Views `text`, which must outlive it.
class Outcome {
 public:
  // `ascii`: whether the statement is ASCII, when it is a str (which knows);
  // for bytes and bytearray it is looked for. `keeps_same`: an unchanged
  // result is the argument itself, no new str. Inlined into the call: out
  // of line it costs some 30 instructions a call, a percent of a short
  // statement's whole call.
  Outcome(std::string_view text, std::optional<bool> ascii, bool keeps_same)
      : text_(text), sorted_(text) {
    if (keeps_same && !sorted_.changes()) return;
    // The rewrite writes only the statement's own bytes and ", ", so an
    // ASCII statement gives an ASCII result.
    ascii_ = ascii ? *ascii : utf8_fill::is_ascii(text);
    if (ascii_) return;
    if (sorted_.changes()) sorted_.write(rewritten_.allocate(sorted_.size()));
    shape_ = utf8_fill::measure(bytes());
  }

  bool changes() const { return sorted_.changes(); }

  // False when the result's bytes are not strict UTF-8 (only possible for
  // bytes and bytearray statements): no str can hold them.
  bool fits_a_str() const { return ascii_ || shape_.has_value(); }

  // A new str of the result's length and width, to be filled by fill()
  // before anything else can see it. Needs the lock.
  py::str new_str() const {
    const utf8_fill::Shape shape = ascii_ ? utf8_fill::Shape{sorted_.size(), 0x7F} : *shape_;
    PyObject* const str = PyUnicode_New(static_cast<Py_ssize_t>(shape.code_points), shape.max_char);
    if (str == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(str);
  }

  // Writes the result into `data`, the storage of new_str() with the
  // `kind` (character width) it chose. Needs no lock, and frees the
  // bytes that only this step still needed.
  void fill(void* data, int kind) {
    if (ascii_) {
      sorted_.write(static_cast<char*>(data));
      return;
    }
    switch (kind) {
      case PyUnicode_1BYTE_KIND: utf8_fill::decode(bytes(), static_cast<Py_UCS1*>(data)); break;
      case PyUnicode_2BYTE_KIND: utf8_fill::decode(bytes(), static_cast<Py_UCS2*>(data)); break;
      default: utf8_fill::decode(bytes(), static_cast<Py_UCS4*>(data)); break;
    }
    rewritten_.give_back();
  }

  // The result decoded by CPython, for bytes that are not strict UTF-8:
  // raises its UnicodeDecodeError, worded as the codec words it. Needs the lock.
  py::str decode_with_cpython() const {
    const std::string_view b = bytes();
    PyObject* const str = PyUnicode_DecodeUTF8(b.data(), static_cast<Py_ssize_t>(b.size()), nullptr);
    if (str == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(str);
  }

 private:
  // The result's bytes where they exist apart from the str (not when the
  // rewrite of an ASCII statement goes straight into it).
  std::string_view bytes() const { return changes() ? rewritten_.view() : text_; }

  std::string_view text_;
  dravik::SortedSelectList sorted_;
  bool ascii_ = false;
  Buffer rewritten_;
  std::optional<utf8_fill::Shape> shape_;
};

// The result is built once, straight into a new str, and returned as a
// plain str; an exact str argument comes back itself when unchanged. A
// long statement is rewritten and its str filled without the lock; only
// making the str (and, for a bytearray, copying it first) needs it.
py::str sort_query(const Statement& sql) {
  const bool unlocked = sql.bytes.size() >= kUnlockedFrom;
  // A bytearray may be resized or written into by another thread once the
  // lock is let go, so a long one is read from a copy taken now.
  Buffer copy;
  std::string_view text = sql.bytes;
  if (unlocked && !sql.immutable()) text = copy.assign(text);
  PyObject* const exact_str = sql.exact_str();
  const std::optional<bool> ascii =
      sql.is_str() ? std::optional<bool>(PyUnicode_IS_ASCII(sql.object)) : std::nullopt;

  Outcome outcome = maybe_unlocked(unlocked, [&] { return Outcome(text, ascii, exact_str != nullptr); });
  if (exact_str != nullptr && !outcome.changes()) return py::reinterpret_borrow<py::str>(exact_str);
  if (!outcome.fits_a_str()) return outcome.decode_with_cpython();
  py::str result = outcome.new_str();
  void* const data = PyUnicode_DATA(result.ptr());
  const int kind = PyUnicode_KIND(result.ptr());
  huge_pages::advise(data, static_cast<std::size_t>(PyUnicode_GET_LENGTH(result.ptr())) * kind);
  maybe_unlocked(unlocked, [&] {
    outcome.fill(data, kind);
    copy.give_back();
  });
  return result;
}

}  // namespace

PYBIND11_MODULE(_dravik, m) {
  m.doc() = dravik_doc::kModule;
  m.def("sort_query", &sort_query, py::arg("sql"), dravik_doc::kSortQuery);
}
