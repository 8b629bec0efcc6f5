// The text after the column list: it may not name a column by its ordinal
// in a BY list, and every token of it must be one the stream understands
// (which also keeps out set operators, INTO, unknown quotes and comments).
#pragma once

#include <string_view>

#include "dravik/internal/reason.h"

namespace dravik::detail {

// `distinct`: the list opens with DISTINCT, so LIMIT, OFFSET and FETCH
// anywhere refuse too (PostgreSQL keeps the rows its de-duplicating sort
// by the list's order meets first).
Reason check_tail(std::string_view tail, bool distinct);

}  // namespace dravik::detail
