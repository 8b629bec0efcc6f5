// Watches a token stream for a column ordinal: a bare integer that starts an
// item of a BY list (ORDER BY 1, GROUP BY a, 2, GROUPING SETS ((1))). Such a
// number names a SELECT item by position, so the items may not move.
#pragma once

#include "dravik/sql_bytes.h"

namespace dravik::detail {

class OrdinalGuard {
 public:
  // `starts_clause_on`: also treat ON as opening such a list, for
  // DISTINCT ON (1), whose expressions follow the ORDER BY rules.
  explicit OrdinalGuard(bool starts_clause_on = false) : on_(starts_clause_on) {}

  // The word `w` of `s`. Returns false on an ordinal.
  bool word(std::string_view s, const Word& w) {
    if (!active_ && w.keyword == Keyword::kNone) return true;  // the common case
    if (w.keyword == Keyword::kBy || (on_ && w.keyword == Keyword::kOn)) {
      active_ = expect_ = true;
      base_ = depth_;
      on_list_ = w.keyword == Keyword::kOn;
      return true;
    }
    if (active_ && expect_ && is_integer(s, w)) return false;
    if (active_ && depth_ == base_ && ends_clause(w.keyword)) active_ = false;
    expect_ = false;
    return true;
  }

  bool active() const { return active_; }

  // '(' starts an item (ROLLUP(1), f(1)); other brackets only nest.
  void open(bool paren) {
    ++depth_;
    expect_ = active_ && paren;
  }
  void close() {
    --depth_;
    // DISTINCT ON's list is its parenthesis alone: the SELECT items after it
    // are no ordinals.
    if (active_ && (depth_ < base_ || (on_list_ && depth_ == base_))) active_ = false;
    expect_ = false;
  }
  void comma() { expect_ = active_; }
  void end_statement() { active_ = expect_ = false; }
  void other() { expect_ = false; }

 private:
  static bool ends_clause(Keyword k) {
    switch (k) {
      case Keyword::kFor:
      case Keyword::kLimit:
      case Keyword::kFetch:
      case Keyword::kOffset:
      case Keyword::kHaving:
      case Keyword::kWindow:
      case Keyword::kQualify:
        return true;
      default:
        return false;
    }
  }

  bool on_;
  bool active_ = false;  // inside a BY list
  bool on_list_ = false;  // that list was opened by ON
  bool expect_ = false;  // the next token starts one of its items
  long depth_ = 0;       // bracket depth, may go negative in a tail
  long base_ = 0;        // depth at the BY
};

}  // namespace dravik::detail
