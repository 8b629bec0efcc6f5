// The by-name rule: clients and later clauses find a column by its output
// name, and DuckDB lets an item use an earlier item's alias. So the items
// may move only when no two of them can get the same output name and none
// mentions another's alias. Output names are engine-specific (PostgreSQL
// calls every operator expression ?column?, others use its text), so an
// item's possible names are taken broadly: its alias if it has one, the last
// part of a plain name, a call's function name, and every name in any other
// expression; two such expressions, or a * beside other items, clash.
#pragma once

#include <cstddef>

#include "dravik/internal/list_check.h"

namespace dravik::detail {

// `folded`: the list from offset `base` on with A-Z lowered, which
// `items` index; uses before `base` are ignored. Names compare folded, quoted
// or not (SQLite and DuckDB match "K" and k as one), except that two items
// that are the same plain name up to case ("a" and "A", name and NAME) do
// not clash: they are one column, or two PostgreSQL columns with two
// names. A few uses cost a comparison of each pair; up to 64, a look-up
// each in a small table; more, a sort of those that may name an output and
// a binary search per mention.
bool output_names_clash(const ListNames& names, const ItemList& items, const char* folded,
                        std::size_t base);

}  // namespace dravik::detail
