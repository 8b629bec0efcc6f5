// Reads testkit/sorter_cases.tsv, the table of what the sorter must return
// (its header says how a row is written), for the C++ tests;
// sorter_cases.py reads the same file for the Python ones. The reader
// throws std::runtime_error naming the line of anything the header does not
// allow, an input written twice, and a long-input shape without a row.
// Reading takes time linear in the table; build() of a long input makes its
// 4 MiB there and then.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/cat.h"
#include "testkit/long_inputs.h"

namespace testkit {

inline constexpr std::size_t kLongInputBytes = std::size_t{4} << 20;
inline constexpr std::string_view kRewritten = "rewritten";

struct SorterCase {
  int line = 0;  // in sorter_cases.tsv
  std::string group;
  std::string reason;                 // kRewritten, or the rule that leaves the input unchanged
  std::string sql;                    // empty for a long input
  std::optional<std::string> output;  // the rewrite of a short input
  std::string shape;                  // the long_inputs shape that builds the input, if any
  std::uint32_t crc32 = 0;            // of that input, as the row gives it

  std::string label() const {
    return cat("sorter_cases.tsv:", std::to_string(line), " [", group, "]");
  }
};

struct BuiltCase {
  std::string sql;
  std::string expected;  // what the sorter must return
};

// The statement's bytes in the table's escapes (non-ASCII as \xHH), for
// failure messages; long ones cut after `limit` bytes.
inline std::string escape(std::string_view s, std::size_t limit = 400) {
  std::string out;
  for (std::size_t i = 0; i < s.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const char* simple = c == '\\' ? "\\\\"
                       : c == '\t' ? "\\t"
                       : c == '\n' ? "\\n"
                       : c == '\r' ? "\\r"
                       : c == '\v' ? "\\v"
                       : c == '\f' ? "\\f"
                       : c == 0    ? "\\0"
                                   : nullptr;
    if (simple != nullptr) {
      out += simple;
    } else if (c < 0x20 || c >= 0x7f) {
      static const char kHex[] = "0123456789abcdef";
      out += cat("\\x", std::string(1, kHex[c >> 4]), std::string(1, kHex[c & 15]));
    } else {
      out += static_cast<char>(c);
    }
  }
  if (s.size() > limit) out += cat("... (", std::to_string(s.size()), " bytes)");
  return out.empty() ? "\\&" : out;
}

namespace sorter_cases_detail {

[[noreturn]] inline void fail(int line, std::string_view what) {
  throw std::runtime_error(cat("sorter_cases.tsv:", std::to_string(line), ": ", what));
}

inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// The value of `digits` hex digits at cell[i], or -1.
inline long hex_at(std::string_view cell, std::size_t i, std::size_t digits) {
  if (i + digits > cell.size()) return -1;
  long v = 0;
  for (std::size_t k = 0; k < digits; ++k) {
    const int d = hex_digit(cell[i + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

inline std::string unescape(std::string_view cell, int line) {
  if (!cell.empty() && cell.back() == ' ') fail(line, "a cell ends in a space; write it as \\x20");
  std::string out;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] != '\\') {
      out += cell[i];
      continue;
    }
    if (i + 1 == cell.size()) fail(line, "a cell ends in a lone \\");
    const char e = cell[i + 1];
    const long x = e == 'x' ? hex_at(cell, i + 2, 2) : e == 'u' ? hex_at(cell, i + 2, 4) : -1;
    switch (e) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'v': out += '\v'; break;
      case 'f': out += '\f'; break;
      case '0': out += '\0'; break;
      case '&': break;
      case 'x':
        if (x < 0) fail(line, "\\x takes two hex digits");
        out += static_cast<char>(x);
        i += 2;
        break;
      case 'u':
        if (x < 0) fail(line, "\\u takes four hex digits");
        append_utf8(out, static_cast<unsigned>(x));
        i += 4;
        break;
      default:
        fail(line, cat("unknown escape \\", std::string(1, e)));
    }
    i += 1;
  }
  return out;
}

// Whether s is well-formed UTF-8 (no overlong forms or surrogates).
inline bool utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80           ? 1
                          : (c >> 5) == 0x06 ? 2
                          : (c >> 4) == 0x0e ? 3
                          : (c >> 3) == 0x1e ? 4
                                             : 0;
    if (n == 0 || i + n > s.size() || (n == 2 && c < 0xc2)) return false;
    unsigned cp = c & (0x7f >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) return false;
      cp = cp << 6 | (d & 0x3f);
    }
    const bool overlong_or_surrogate = n == 3 && (cp < 0x800 || (cp >= 0xd800 && cp < 0xe000));
    if (overlong_or_surrogate || (n == 4 && (cp < 0x10000 || cp > 0x10ffff))) return false;
    i += n;
  }
  return true;
}

inline bool reason_words(std::string_view r) {
  bool word = false;
  for (char c : r) {
    if (c >= 'a' && c <= 'z') {
      word = true;
    } else if (c == ' ' && word) {
      word = false;
    } else {
      return false;
    }
  }
  return word;
}

// CRC-32 as zlib computes it (reflected 0xedb88320, all ones in and out).
inline std::uint32_t crc32(std::string_view s) {
  static const auto table = [] {
    std::vector<std::uint32_t> t(256);
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xffffffffu;
  for (char ch : s) c = table[(c ^ static_cast<unsigned char>(ch)) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

inline std::string hex8(std::uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(v));
  return buf;
}

inline bool shape_name(std::string_view s) {
  if (s.size() < 2 || s[0] != '@') return false;
  for (char c : s.substr(1))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace sorter_cases_detail

// The rows of a table's text.
inline std::vector<SorterCase> parse_sorter_cases(std::string_view data) {
  using namespace sorter_cases_detail;
  if (!utf8(data)) fail(0, "not UTF-8; write such bytes as \\xHH");
  std::vector<SorterCase> cases;
  std::map<std::string, int> inputs;  // the line of each
  std::string group;
  int number = 0;
  for (std::size_t start = 0; start <= data.size(); ++number) {
    std::size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    const std::string_view line = data.substr(start, end - start);
    start = end + 1;
    const int at = number + 1;
    for (char c : line)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
        fail(at, "a raw control byte; write it as an escape");
    if (line.find_first_not_of(" \t") == std::string_view::npos || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      group = std::string(line.substr(1, line.size() - 2));
      continue;
    }
    std::vector<std::string_view> cells;
    for (std::size_t i = 0; i <= line.size();) {
      const std::size_t tab = std::min(line.find('\t', i), line.size());
      if (tab > i) cells.push_back(line.substr(i, tab - i));
      i = tab + 1;
    }
    if (!reason_words(line.substr(0, line.find('\t'))))
      fail(at, "a row starts with its reason, in lower-case words");
    SorterCase c;
    c.line = at;
    c.group = group;
    c.reason = std::string(cells[0]);
    const bool is_shape = cells.size() > 1 && shape_name(cells[1]);
    const std::size_t want = is_shape || c.reason == kRewritten ? 3 : 2;
    if (cells.size() != want)
      fail(at, cat(std::to_string(cells.size()), " cells; a ", is_shape ? "long input" : c.reason,
                   " row has ", std::to_string(want)));
    std::string key;
    if (is_shape) {
      c.shape = std::string(cells[1].substr(1));
      if (find_long_input(c.shape) == nullptr)
        fail(at, cat("no shape ", c.shape, " in long_inputs.h"));
      const bool crc_cell = cells[2].size() == 14 && cells[2].substr(0, 6) == "crc32=";
      const long value = crc_cell ? hex_at(cells[2], 6, 8) : -1;
      if (value < 0) fail(at, "a long input's third cell is crc32= and eight hex digits");
      c.crc32 = static_cast<std::uint32_t>(value);
      key = std::string(cells[1]);
    } else {
      c.sql = key = unescape(cells[1], at);
      if (want == 3) c.output = unescape(cells[2], at);
      if (c.output == c.sql) fail(at, "a rewrite that changes nothing; give the rule that refuses");
    }
    if (const auto [first, fresh] = inputs.emplace(key, at); !fresh)
      fail(at, cat("an input written twice (first on line ", std::to_string(first->second), ")"));
    cases.push_back(std::move(c));
  }
  return cases;
}

// The table at `path`, which must have a row for every long-input shape.
inline std::vector<SorterCase> read_sorter_cases(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(cat("cannot read ", path));
  std::vector<SorterCase> cases = parse_sorter_cases(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  for (const LongInputShape& s : long_input_shapes()) {
    const auto has_row = [&s](const SorterCase& c) { return c.shape == s.name; };
    if (std::none_of(cases.begin(), cases.end(), has_row))
      throw std::runtime_error(cat("sorter_cases.tsv: no row for the shape ", s.name));
  }
  return cases;
}

// The input and the output the sorter must give; a long input is built now.
inline BuiltCase build(const SorterCase& c) {
  if (c.shape.empty()) return {c.sql, c.output.value_or(c.sql)};
  LongInput made = find_long_input(c.shape)->make(kLongInputBytes);
  using sorter_cases_detail::fail;
  if (const std::uint32_t crc = sorter_cases_detail::crc32(made.sql); crc != c.crc32)
    fail(c.line, cat("the shape ", c.shape, " builds crc32=", sorter_cases_detail::hex8(crc),
                     ", the row says otherwise: long_inputs.h and .py differ, or the row is stale"));
  if (made.rewrite.has_value() != (c.reason == kRewritten))
    fail(c.line, cat("the shape ", c.shape, " and the row disagree on a rewrite"));
  std::string expected = made.rewrite ? std::move(*made.rewrite) : made.sql;
  return {std::move(made.sql), std::move(expected)};
}

}  // namespace testkit
