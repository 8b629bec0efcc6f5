// Reads the matched column list on the token stream: decides whether its
// items may be reordered without changing the statement, cuts it into items
// at the commas outside brackets, and notes the names each item mentions.
#pragma once

#include <cstddef>
#include <string_view>

#include "dravik/internal/item_list.h"
#include "dravik/internal/reason.h"

namespace dravik::detail {

struct ListNames {
  NameList uses;              // every name, with its role
  std::size_t stars = 0;      // items that expand to columns (*, t.*)
  std::size_t unnamed = 0;    // expressions an engine may name alike (?column?)
  std::size_t string_aliases = 0;  // SQLite dequotes them like names: refused
};

// Appends the untrimmed items of `list` to `items` (a trailing empty one is
// dropped) and its names to `names`; returns kRewritten, or the reason to
// leave the statement alone: a refused token, a comment, ';', ':=', a
// positional placeholder, unbalanced brackets, a FROM the list ends at that
// belongs to an expression, or a BY/ON list with an ordinal. A leading
// DISTINCT, ALL or DISTINCT ON (...) names nothing.
Reason check_list(std::string_view list, ItemList& items, ListNames& names);

}  // namespace dravik::detail
