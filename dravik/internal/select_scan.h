// Locates the column list the way the search (SELECT\s+)(.*?)(\s+FROM\s)
// (ECMAScript, ignore-case, leftmost match) would, in one forward pass. The
// sorter asks it only whether that search would stop in a statement's head
// (a SELECT inside a comment there).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace dravik::detail {

struct SelectMatch {
  std::size_t p;  // the matched SELECT
  std::size_t q;  // column list [q, r); q == r for the empty list
  std::size_t r;
};

std::optional<SelectMatch> find_select_list(std::string_view s);

}  // namespace dravik::detail
