// The text after the column list: it may not name a column by its ordinal
// or hold a placeholder in a BY list, nor combine the statement with another
// by a set operator, and every token of it must be one the token stream
// understands (which also keeps out INTO, unknown quotes and comments). A
// subquery's set operators and ordinals are its own.
#pragma once

#include <cstddef>
#include <string_view>

#include "dravik/internal/reason.h"

namespace dravik::detail {

// `distinct`: the list opens with DISTINCT, so LIMIT, OFFSET and FETCH
// anywhere refuse (PostgreSQL keeps the rows its de-duplicating sort by the
// list's order meets first); `windows`: an item has a window, which
// engines evaluate in list order (MariaDB even for one), so the same words
// refuse too, and so does the statement's ORDER BY (rows its keys tie on
// come in the order of the window evaluated last).
// Cost: linear, no allocation. Outside BY lists the tail is classified 64
// bytes at a time into bit masks (chunk_masks.h), under one instruction a
// byte where nothing needs a look, and only the bytes the masks name are
// read, the token stream woken for few of them. `readable_before`: how
// many bytes right before `tail` belong to the same text; the masks of a
// short last chunk may read them (never looking at them) instead of a copy.
Reason check_tail(std::string_view tail, bool distinct, bool windows, std::size_t readable_before = 0);

}  // namespace dravik::detail
