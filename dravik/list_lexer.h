// Lexes the matched column list: decides whether its items may be reordered
// without changing the statement, and cuts it into items at the commas that
// stand outside quotes and brackets.
#pragma once

#include <cstddef>
#include <string_view>

#include "dravik/item_list.h"

namespace dravik::detail {

// Appends the untrimmed items of `list` to `items` (a trailing empty one is
// dropped) and returns true, or returns false when the list holds something
// whose meaning could change with the order: an open quote, a backslash in
// quotes, a comment, a dollar quote, ';', ':=', unbalanced brackets, INTO,
// or a BY/ON list with a column ordinal.
bool split_list(std::string_view list, ItemList& items);

// Skips the quoted text opening at `i` ('...', "..." or `...`). Returns the
// position after its closing quote, or npos when it does not close in `s`
// or holds a backslash (whose meaning depends on the dialect).
std::size_t skip_quoted(std::string_view s, std::size_t i);

}  // namespace dravik::detail
