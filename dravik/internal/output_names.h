// The by-name rule: clients and later clauses find a column by its output
// name, DuckDB lets an item read an earlier item's alias, and MariaDB lets a
// scalar subquery in the list read an earlier item's name. So the items may
// move only when no two of them may get one output name on some engine, no
// item reads another's alias unqualified, and no subquery reads another
// item's derived name (or a qualified column's). The names each item may be
// called by come from the item model.
#pragma once

#include <cstddef>
#include <string_view>

#include "dravik/internal/item_model.h"

namespace dravik::detail {

// kNames when the items clash by name, kTooManyNames when the sort of
// many names would take the records past the model's budget, else kNone.
// `names`: the list from offset `base` on, compare-ready (A-Z lowered, and
// names beyond ASCII keyed by key_wide_names), which the uses index;
// `folded`: the same with A-Z lowered only, which `items` index, for telling
// whether two plain columns are one up to case (they do not clash). Uses
// before `base` are ignored. A few uses cost a comparison of each pair; up
// to 64, a look-up each in a small table; more, a sort of 12-byte keys of
// the names.
Reason names_clash_of_uses(const ListModel& model, const ItemList& items, const char* names,
                           const char* folded, std::size_t base);

// names_clash_of_uses() past the cases one look at the model settles. Inline:
// most lists are plain columns alone, and two of those with one name are one
// column up to case, which never clashes.
inline Reason output_names_clash(const ListModel& model, const ItemList& items, const char* names,
                                 const char* folded, std::size_t base) {
  if (items.size() < 2) return Reason::kNone;
  if (model.expansions != 0 || model.unnamed >= 2 || model.string_aliases != 0 ||
      model.derived_twice || (model.odd_names != 0 && model.text_named != 0))
    return Reason::kNames;
  if (model.uses.size() == 0 && model.marks[kQualifiedColumn] == 0) return Reason::kNone;
  return names_clash_of_uses(model, items, names, folded, base);
}

// Rewrites each name of `model` (in the list `l`) that holds a byte >= 0x80
// as its name_key() in `text` (a copy of the list's folded bytes from
// offset `base` on), and shortens the use to the key.
void key_wide_names(ListModel& model, std::string_view l, std::size_t base, char* text);

}  // namespace dravik::detail
