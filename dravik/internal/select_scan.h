// Locates the column list the way the search (SELECT\s+)(.*?)(\s+FROM\s)
// (ECMAScript, ignore-case, leftmost match) would, in one forward pass.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace dravik::detail {

struct SelectMatch {
  std::size_t p;  // the matched SELECT
  std::size_t q;  // column list [q, r); q == r for the empty list
  std::size_t r;
};

std::optional<SelectMatch> find_select_list(std::string_view s);

// The match at the SELECT that starts at `p`, for a caller who knows that no
// earlier SELECT of `s` matches: what find_select_list returns when its
// first match is at `p`. Reads no further than the first FROM after it.
std::optional<SelectMatch> match_select_at(std::string_view s, std::size_t p);

}  // namespace dravik::detail
