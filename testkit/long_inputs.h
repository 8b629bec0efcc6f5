// Long inputs for the sorter, each made to about a given size: the shapes
// that drive a backtracking search, a scan that restarts per candidate or
// a recursive lexer into quadratic work or deep recursion, and the common
// shapes of big statements. sorter_cases.tsv names each shape in a row
// that says what the sorter must return; the tests build them at
// kLongInputBytes (sorter_cases.h), the benchmark at many sizes.
//
// long_inputs.py builds the same shapes, byte for byte, for the Python
// tests and benchmarks; the readers of the table refuse a shape without a
// row or a row without a shape, so the two lists cannot drift apart unseen.
// A shape costs time and memory linear in its size (plus a sort for the
// lists that come out sorted).
#pragma once

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/cat.h"

namespace testkit {

struct LongInput {
  std::string sql;
  std::optional<std::string> rewrite;  // none: the sorter returns sql unchanged
};

// Either a statement filled to size, head + unit repeated + tail (and a
// rewrite that puts new_head and new_tail around the same middle), or, where
// `build` is set, one built by code.
struct LongInputShape {
  std::string_view name{};
  std::string_view head{}, unit{}, tail{};
  std::optional<std::string_view> new_head{};
  std::string_view new_tail{};
  LongInput (*build)(std::size_t n) = nullptr;

  inline LongInput make(std::size_t n) const;
};

namespace long_input_detail {

// How many units of `unit` bytes bring `fixed` bytes to about n.
inline std::size_t count(std::size_t n, std::size_t fixed, std::size_t unit) {
  return unit > 0 && n > fixed + unit ? (n - fixed) / unit : 1;
}

// By doubling: a byte at a time takes longer than the sorter's scan.
inline std::string repeat(std::string_view unit, std::size_t times) {
  const std::size_t size = unit.size() * times;
  std::string s;
  s.reserve(size);
  s.append(unit.substr(0, size));
  while (!s.empty() && s.size() * 2 <= size) s += s;
  s.append(s, 0, size - s.size());
  return s;
}

inline std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string s;
  for (std::size_t i = 0; i < items.size(); ++i) s += cat(i ? sep : "", items[i]);
  return s;
}

inline std::string numbered(const char* format, std::uint64_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, i);
  return buf;
}

inline LongInput reversed_list(std::size_t n) {
  std::vector<std::string> names(count(n, 14, 9));
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = numbered("c%07" PRIu64, i);
  const std::string sorted = joined(names, ", ");
  std::reverse(names.begin(), names.end());
  return {cat("SELECT ", joined(names, ","), " FROM t"), cat("SELECT ", sorted, " FROM t")};
}

// i * 2654435761 mod 2^32 is one to one: distinct names, scrambled.
inline LongInput wide_list(std::size_t n) {
  std::vector<std::string> names(count(n, 14, 13));
  for (std::size_t i = 0; i < names.size(); ++i)
    names[i] = numbered("c%010" PRIu64, std::uint64_t{i} * 2654435761u % (std::uint64_t{1} << 32));
  const std::string sql = cat("SELECT ", joined(names, ", "), " FROM t");
  std::sort(names.begin(), names.end());
  return {sql, cat("SELECT ", joined(names, ", "), " FROM t")};
}

inline LongInput unspaced_one_letter_items(std::size_t n) {
  const std::size_t k = count(n, 17, 2);
  return {cat("SELECT c,", repeat("a,", k), "b FROM t"), cat("SELECT ", repeat("a, ", k), "b, c FROM t")};
}

// Quoted names holding commas, numbered; sorted, the numbers in text order.
inline LongInput many_quoted_items(std::size_t n) {
  std::vector<std::string> items;
  for (std::size_t size = 18; size < n || items.empty(); size += items.back().size())
    items.push_back(numbered("\"x,%" PRIu64 "\", ", items.size()));
  std::string sql = cat("SELECT b, ", joined(items, ""), "a FROM t");
  std::sort(items.begin(), items.end());
  return {std::move(sql), cat("SELECT ", joined(items, ""), "a, b FROM t")};
}

inline LongInput deep_parentheses(std::size_t n) {
  const std::size_t d = count(n, 18, 2);
  const std::string nest = cat(std::string(d, '('), "a", std::string(d, ')'));
  return {cat("SELECT b, ", nest, " FROM t"), cat("SELECT ", nest, ", b FROM t")};
}

inline LongInput deep_parentheses_in_tail(std::size_t n) {
  const std::size_t d = count(n, 26, 2);
  const std::string tail = cat(" FROM t WHERE ", std::string(d, '('), "1", std::string(d, ')'));
  return {cat("SELECT b, a", tail), cat("SELECT a, b", tail)};
}

inline LongInput deep_brackets_mismatched(std::size_t n) {
  const std::size_t d = count(n, 18, 4);
  return {cat("SELECT b, ", repeat("[(", d), "a", repeat("])", d), " FROM t"), {}};
}

inline LongInput blanks_between_items(std::size_t n) {
  const std::string blanks(count(n / 2, 5, 1), ' ');
  return {cat("SELECT b,", blanks, "a", blanks), {}};
}

}  // namespace long_input_detail

LongInput LongInputShape::make(std::size_t n) const {
  using long_input_detail::count;
  using long_input_detail::repeat;
  if (build != nullptr) return build(n);
  const std::string middle = repeat(unit, count(n, head.size() + tail.size(), unit.size()));
  return {cat(head, middle, tail),
          new_head ? std::optional(cat(*new_head, middle, new_tail)) : std::nullopt};
}

// Every shape, as in long_inputs.py.
inline const std::vector<LongInputShape>& long_input_shapes() {
  using namespace long_input_detail;
  static const std::vector<LongInputShape> shapes = {
      // A search that backtracks over a blank run or restarts per SELECT.
      {.name = "blanks_after_select", .head = "SELECT", .unit = " "},
      {.name = "mixed_blanks_after_select", .head = "SELECT", .unit = " \t\v\f"},
      {.name = "blanks_after_select_then_from", .head = "SELECT", .unit = " ", .tail = "FROM t"},
      {.name = "blanks_after_select_then_list", .head = "SELECT", .unit = " ",
       .tail = "b, a FROM t", .new_head = "SELECT", .new_tail = "a, b FROM t"},
      {.name = "blanks_inside_one_item", .head = "SELECT a", .unit = " ", .tail = "b"},
      {.name = "blanks_between_items", .build = blanks_between_items},
      {.name = "select_x_without_from", .unit = "SELECT x "},
      {.name = "select_x_then_from", .unit = "SELECT x ", .tail = "FROM t"},
      {.name = "select_x_then_from_on_next_line", .unit = "SELECT x ", .tail = "\nFROM t"},
      {.name = "selects_only", .unit = "SELECT "},
      {.name = "from_without_blank_after", .head = "SELECT a", .unit = " FROM("},
      {.name = "from_glued_to_words", .head = "SELECT a", .unit = " \tFROMx"},
      // Many lines: lists that span them, and SELECTs inside them.
      {.name = "failed_lists_then_statement", .unit = "SELECT a,\n", .tail = "SELECT b, a FROM t"},
      {.name = "many_lines", .head = "SELECT a,\n b FROM t,\n", .unit = "SELECT a,\n b FROM t,\n",
       .new_head = "SELECT a, b FROM t,\n"},
      {.name = "short_lines_then_statement", .unit = "x\n", .tail = "SELECT b, a FROM t"},
      // Huge lists.
      {.name = "reversed_list", .build = reversed_list},
      {.name = "wide_list", .build = wide_list},
      {.name = "many_quoted_items", .build = many_quoted_items},
      // The most items per byte: the most records per byte.
      {.name = "one_letter_items", .head = "SELECT c, ", .unit = "a, ", .tail = "b FROM t",
       .new_head = "SELECT ", .new_tail = "b, c FROM t"},
      {.name = "unspaced_one_letter_items", .build = unspaced_one_letter_items},
      {.name = "qualified_one_letter_items", .head = "SELECT t.c, ", .unit = "t.a, ",
       .tail = "t.b FROM t", .new_head = "SELECT ", .new_tail = "t.b, t.c FROM t"},
      // Beside one expression, every bare column's name is compared as a name.
      {.name = "one_letter_items_after_an_expression", .head = "SELECT c + 1, ", .unit = "a, ",
       .tail = "b FROM t", .new_head = "SELECT ", .new_tail = "b, c + 1 FROM t"},
      // More names per byte than their records have room for: left alone.
      {.name = "quoted_one_letter_items", .head = "SELECT \"c\", ", .unit = "\"a\", ",
       .tail = "\"b\" FROM t"},
      {.name = "aliases_without_as", .head = "SELECT ", .unit = "a b, ", .tail = "c FROM t"},
      {.name = "literal_items", .head = "SELECT ", .unit = "1, ", .tail = "2 FROM t"},
      // Deep nesting.
      {.name = "deep_parentheses", .build = deep_parentheses},
      {.name = "deep_parentheses_unclosed", .head = "SELECT b, ", .unit = "(", .tail = "a FROM t"},
      {.name = "alternating_brackets_unclosed", .head = "SELECT b, ", .unit = "({", .tail = "a FROM t"},
      {.name = "deep_brackets_mismatched", .build = deep_brackets_mismatched},
      {.name = "deep_parentheses_in_tail", .build = deep_parentheses_in_tail},
      // Long quoted text, comments and tails.
      {.name = "quote_never_closed", .head = "SELECT b, '", .unit = "x, ", .tail = "a FROM t"},
      {.name = "long_block_comment_before", .head = "/*", .unit = "x",
       .tail = "*/ SELECT b, a FROM t", .new_head = "/*", .new_tail = "*/ SELECT a, b FROM t"},
      {.name = "many_line_comments_before", .unit = "-- c\n", .tail = "SELECT b, a FROM t",
       .new_head = "", .new_tail = "SELECT a, b FROM t"},
      {.name = "long_tail_of_near_keywords", .head = "SELECT b, a FROM t WHERE ",
       .unit = "reunion = 1 AND ", .tail = "x", .new_head = "SELECT a, b FROM t WHERE ",
       .new_tail = "x"},
      {.name = "long_order_by_ending_in_ordinal", .head = "SELECT b, a FROM t ORDER BY ",
       .unit = "c, ", .tail = "1"},
      {.name = "long_tail_of_quoted_set_operators", .head = "SELECT b, a FROM t WHERE s IN (",
       .unit = "'union', ", .tail = "'x')", .new_head = "SELECT a, b FROM t WHERE s IN (",
       .new_tail = "'x')"},
      // The common shape of a big statement: a few columns, a long tail.
      {.name = "short_list_long_tail",
       .head = "SELECT o_totalprice, c_name, o_orderdate, o_orderkey FROM orders WHERE ",
       .unit = "o_custkey = 42 AND ", .tail = "true",
       .new_head = "SELECT c_name, o_orderdate, o_orderkey, o_totalprice FROM orders WHERE ",
       .new_tail = "true"},
      {.name = "long_in_list_tail",
       .head = "SELECT region, customer_id, amount FROM orders WHERE id IN (0",
       .unit = ", 1234567", .tail = ")",
       .new_head = "SELECT amount, customer_id, region FROM orders WHERE id IN (0",
       .new_tail = ")"},
  };
  return shapes;
}

inline const LongInputShape* find_long_input(std::string_view name) {
  for (const LongInputShape& s : long_input_shapes())
    if (s.name == name) return &s;
  return nullptr;
}

}  // namespace testkit
