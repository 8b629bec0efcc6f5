/*
 * Answers word questions from the lexicon tables, one without hashing.
 */
#include "dravik/internal/call_names.h"

#include "dravik/internal/lexicon.h"

namespace dravik::detail {

bool may_take_operand_or_end(std::string_view word) {
  // An empty word has no first letter to test, so it answers false.
  return !word.empty() && may_be_listed(kOperandOrEndLengths, word.data(), word.size());
}

std::string_view pg_type_name(std::string_view word) {
  const Word* row = find_word(word);
  return row != nullptr ? row->pg : std::string_view{};
}

}  // namespace dravik::detail
