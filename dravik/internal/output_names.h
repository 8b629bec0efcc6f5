// The by-name rule: clients and later clauses find a column by its output
// name, DuckDB lets an item read an earlier item's alias, and MariaDB lets a
// scalar subquery in the list read an earlier item's name. So the items may
// move only when no two of them may get one output name on some engine, no
// item reads another's alias unqualified, and no subquery reads another
// item's derived name (or a qualified column's). The names each item may be
// called by come from the item model.
#pragma once

#include <cstddef>

#include "dravik/internal/item_model.h"

namespace dravik::detail {

// `names`: compare-ready text of the list from offset `base` on (A-Z
// lowered; with bytes >= 0x80 all alike when a name holds one, as MariaDB
// folds case beyond ASCII), which the uses index; `folded`: the list with
// A-Z lowered only, which `items` index, for telling whether two plain
// columns are one up to case (they do not clash). Uses before `base` are
// ignored. A few uses cost a comparison of each pair; up to 64, a look-up
// each in a small table; more, a sort of the outputs and a binary search
// per mention.
bool output_names_clash(const ListModel& model, const ItemList& items, const char* names,
                        const char* folded, std::size_t base);

}  // namespace dravik::detail
