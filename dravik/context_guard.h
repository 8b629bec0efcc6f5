// Checks of the text around the column list: whether the matched SELECT is
// the statement's own, and whether anything after the list refers to its
// items by position.
#pragma once

#include <string_view>

namespace dravik::detail {

// The text before SELECT holds only blanks, '(' and complete comments, so
// the SELECT starts the statement (not INSERT ... SELECT, a CTE, a cursor,
// a longer word, or text inside a comment or string).
bool head_is_neutral(std::string_view head);

// The text after the list joins no other query by column position (UNION,
// INTERSECT, EXCEPT, MINUS), writes no INTO targets, names no column by its
// ordinal in a BY list, and lexes the same in every dialect as far as quotes
// go. Mentions inside comments count too.
bool tail_is_safe(std::string_view tail);

}  // namespace dravik::detail
