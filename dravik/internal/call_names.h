// What the sorter knows of a word, from its lexicon row (WordTrait): whether
// a call of it may change what another item returns (it reads or changes
// session state, or is not known to be free of side effects), whether it
// aggregates or expands to several columns, and whether a name after it can
// be an alias. Words compare with A-Z folded; a called name not listed is a
// user's function, of unknown effect. One hash and, mostly, one comparison
// per look-up.
#pragma once

#include <cstdint>
#include <string_view>

#include "dravik/internal/lexicon.h"

namespace dravik::detail {

// The traits of `word` (any case); 0 for one not listed. Inline: the
// reader looks up every called name.
inline std::uint8_t word_traits(std::string_view word) { return find_traits(word); }

// False when `word` certainly has neither kTakesOperand nor kNeverAlias:
// one look-up by first letter and length, before word_traits.
bool may_take_operand_or_end(std::string_view word);

// `word` ends an expression and is never a bare alias (NULL, TRUE,
// CURRENT_DATE, END): a look-up by first letter and length, then by hash.
inline bool never_alias(std::string_view word) {
  return !word.empty() && may_be_listed(kNeverAliasLengths, word.data(), word.size()) &&
         (word_traits(word) & kNeverAlias);
}

// PostgreSQL's internal name for the type word `word` (any case), which it
// gives a cast's output ("integer" is int4, TRUE is bool), or "" when the
// word has no other name.
std::string_view pg_type_name(std::string_view word);

}  // namespace dravik::detail
