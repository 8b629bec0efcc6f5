// Checks of the text around the column list: whether the matched SELECT is
// the statement's own, and whether anything after the list refers to its
// items by position.
#pragma once

#include <cstddef>
#include <string_view>

namespace dravik::detail {

// End of the statement's neutral head: the blanks, '(' and complete
// comments it opens with. Only a SELECT that starts exactly there is the
// statement's own (not INSERT ... SELECT, a CTE, a cursor, a longer word, or
// text inside a comment or string).
std::size_t neutral_head_end(std::string_view s);

// The text after the list joins no other query by column position (UNION,
// INTERSECT, EXCEPT, MINUS), writes no INTO targets, names no column by its
// ordinal in a BY list, and lexes the same in every dialect as far as quotes
// go. Mentions inside comments count too.
bool tail_is_safe(std::string_view tail);

}  // namespace dravik::detail
