// What the sorter knows of a word: whether a call of it may change what
// another item returns (it reads or changes session state, or is not known
// to be free of side effects), whether it aggregates or expands to several
// columns, and whether a name after it can be an alias. Words compare with
// A-Z folded; a called name not listed is a user's function, of unknown
// effect. One hash and, mostly, one comparison per look-up.
#pragma once

#include <cstdint>
#include <string_view>

namespace dravik::detail {

enum WordTrait : std::uint8_t {
  kPure = 1,           // a function with no side effects that reads no session state
  kState = 2,          // reads or changes session state: sequences, seeds, locks, settings
  kAggregate = 4,      // an aggregate or window function
  kMinMax = 8,         // min or max: SQLite takes bare columns from its row
  kExpands = 16,       // returns several columns (DuckDB's unnest of a struct, COLUMNS)
  kCast = 32,          // PostgreSQL may name the output after the target type
  kTakesOperand = 64,  // a name right after it is its operand (NOT x, x COLLATE c)
  kNeverAlias = 128,   // ends an expression, never a bare alias (CASE ... END, IS NULL)
};

// The traits of `word` (any case); 0 for one not listed.
std::uint8_t word_traits(std::string_view word);

// False when `word` certainly has neither kTakesOperand nor kNeverAlias:
// one look-up by first letter and length, before word_traits.
bool may_take_operand_or_end(std::string_view word);

// PostgreSQL's internal name for the type word `word` (any case), which it
// gives a cast's output ("integer" is int4, TRUE is bool), or "" when the
// word has no other name.
std::string_view pg_type_name(std::string_view word);

}  // namespace dravik::detail
