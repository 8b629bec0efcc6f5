// Words at the front of the list that belong to the SELECT, not to its
// first item.
#pragma once

#include <cstddef>
#include <string_view>

namespace dravik::detail {

// Where the sortable items of the checked list `l` begin: after a leading
// DISTINCT or ALL, the comments around it (an optimizer hint must follow
// SELECT) and the blanks behind them, all of which stay in front.
std::size_t items_start(std::string_view l);

// The first item, at `i`, opens with a word that must stay first (TOP 5,
// MySQL's modifiers, Oracle's UNIQUE, Informix's FIRST 10, BigQuery's AS
// STRUCT).
bool leads_with_modifier(std::string_view l, std::size_t i);

}  // namespace dravik::detail
