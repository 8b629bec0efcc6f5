// Reads the column list on the token stream into a small model of its
// items: where each item lies, the names it may be called by on each engine
// (its alias; a plain column's last part; a call's function name; a cast's
// type name; an expression's text), the names it reads and whether they are
// qualified or inside a subquery, and what its calls do. The rules that
// decide whether the items may move are questions to that model. Linear
// time, constant stack; memory grows with the items and names only.
#pragma once

#include <cstddef>
#include <string_view>

#include "dravik/internal/item_list.h"
#include "dravik/internal/reason.h"

namespace dravik::detail {

// Names PostgreSQL gives outputs that no item's text holds.
enum DerivedName : std::uint8_t {
  kNameBool, kNameInt2, kNameInt4, kNameInt8, kNameFloat4, kNameFloat8, kNameBpchar,
  kNameNumeric, kNameVarchar, kNameTimestamptz, kNameVarbit, kNameTimezone, kNameRow,
  kDerivedNames,
};

struct ListModel {
  std::size_t list_len = 0;      // the list's bytes, up to the blanks before its FROM
  NameList uses;                 // every name, with its role, but marked columns' (see ColumnMark)
  std::size_t expansions = 0;    // items that expand to columns (*, t.*, (x).*, unnest, COLUMNS)
  std::size_t unnamed = 0;       // items PostgreSQL may call ?column?
  std::size_t text_named = 0;    // items other engines name by their text
  std::size_t odd_names = 0;     // aliases or quoted names with bytes a word cannot hold
  std::size_t string_aliases = 0;  // SQLite dequotes them like names
  std::size_t unknown_calls = 0;   // items calling a function of unknown effect
  std::size_t state_calls = 0;     // calls that read or change session state
  std::size_t minmax_items = 0;    // items calling min or max
  std::size_t windows = 0;         // items with OVER
  // Marked items per ColumnMark, counted as they are filed, so the name
  // check needs no pass to count them (the token path marks none, nor
  // counts its unmarked items).
  std::size_t marks[3] = {};
  bool distinct = false;    // the list opens with DISTINCT
  // Per derived name, the first item given it, and whether another was.
  std::size_t derived_item[kDerivedNames];
  bool derived_twice = false;
  std::size_t budget = 0;  // bytes the records may take, set by read_list()

  ListModel() {
    for (std::size_t& k : derived_item) k = static_cast<std::size_t>(-1);
  }
  void derive(DerivedName n, std::size_t item) {
    if (derived_item[n] == static_cast<std::size_t>(-1))
      derived_item[n] = item;
    else if (derived_item[n] != item)
      derived_twice = true;
  }
};

// Reads the list that starts at the front of `s` (the statement after
// SELECT and its blanks) up to the FROM that ends it: the first FROM outside
// brackets that is not a name (after AS or '.'). Appends the items to
// `items`, without the blanks around them (a trailing empty one dropped;
// one of blanks alone has length 0) and fills `model`; returns
// kNone, or the reason to leave the statement alone: a refused token,
// ';', ':=', a placeholder, a set operator outside a subquery,
// unbalanced brackets, no such FROM, a FROM of an expression, a BY list with
// an ordinal, a call that touches session state, a line comment, an
// optimizer hint past the list's front, or records past
// record_budget(s.size()) (kTooManyNames). A leading DISTINCT or ALL names
// nothing.
// One pass over the list: items that are "*", names with their tables,
// aliases and calls of names, numbers and strings, such names, calls and
// numbers joined by operators with an alias, and scalar subqueries of
// those with an alias are read byte by byte,
// and the token stream reads each item of another shape, handing the list
// back after it.
Reason read_list(std::string_view s, ItemList& items, ListModel& model);

// read_list() on the token stream alone: what the byte-level pass must
// record exactly, wherever it takes a list.
Reason read_list_by_tokens(std::string_view s, ItemList& items, ListModel& model);

// The column of an item marked kPlainColumn or kQualifiedColumn, from its
// text: the last part between blanks (the first item holds a leading
// DISTINCT or ALL until the sorter cuts it off). Its name is the part after
// its last '.'.
std::string_view marked_column(std::string_view item_text);

// The rules over the read list `l` and its `items` that compare no names:
// calls of unknown effect in two items, and SQLite's bare columns beside
// several min/max.
Reason list_rules_of_calls(std::string_view l, const ListModel& model, const ItemList& items);

// list_rules_of_calls() where a rule may apply: inline, as most lists call
// too few functions for either.
inline Reason list_rules(std::string_view l, const ListModel& model, const ItemList& items) {
  if (items.size() < 2 || (model.unknown_calls < 2 && model.minmax_items < 2)) return Reason::kNone;
  return list_rules_of_calls(l, model, items);
}

}  // namespace dravik::detail
