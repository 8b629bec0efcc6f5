// Watches a token stream for a column ordinal: an item of a BY list that
// names a SELECT item by position (ORDER BY 1, GROUP BY a, 2, GROUPING SETS
// ((1))). Engines take more than bare digits: SQLite reads +1, - -1 and 0x1,
// DuckDB (1), ALL and *, so every number, string, ALL or * that starts such
// an item, after any unary signs and '(', counts. Such items may not move.
#pragma once

#include "dravik/internal/sql_tokens.h"

namespace dravik::detail {

class OrdinalGuard {
 public:
  // `starts_clause_on`: also treat ON as opening such a list, for
  // DISTINCT ON (1), whose expressions follow the ORDER BY rules.
  explicit OrdinalGuard(bool starts_clause_on = false) : on_(starts_clause_on) {}

  // Inside a BY list: every token counts. Outside one, only a word that
  // opens one, and bracket depth only relative to it.
  bool active() const { return active_; }

  // Feeds the token `t` of `s`. Returns false on an ordinal.
  bool token(std::string_view s, const Token& t) {
    switch (t.kind) {
      case Tok::kComment:
        return true;
      case Tok::kWord:
        return word(t.keyword);
      case Tok::kNumber:
      case Tok::kString:
        if (active_ && expect_) return false;
        break;
      case Tok::kOpen:
        ++depth_;
        // '(' starts an item (ROLLUP(1), (1)); other brackets only nest.
        expect_ = active_ && t.first(s) == '(';
        after_dot_ = false;
        return true;
      case Tok::kClose:
        --depth_;
        // DISTINCT ON's list is its parenthesis alone: the SELECT items
        // after it are no ordinals.
        if (active_ && (depth_ < base_ || (on_list_ && depth_ == base_))) active_ = false;
        break;
      case Tok::kComma:
        expect_ = active_;
        after_dot_ = false;
        return true;
      case Tok::kSemicolon:
        active_ = false;
        break;
      case Tok::kDot:
        after_dot_ = true;
        expect_ = false;
        return true;
      case Tok::kOperator: {
        const char c = t.first(s);
        if (active_ && expect_) {
          if (c == '*') return false;  // DuckDB: ORDER BY * is every column by position
          if (c == '+' || c == '-' || c == '~' || c == '!') return true;  // unary: still expecting
        }
        break;
      }
      default:
        break;
    }
    expect_ = after_dot_ = false;
    return true;
  }

 private:
  bool word(Keyword k) {
    // t.limit: a name after '.' is never a keyword.
    if (after_dot_ || k == Keyword::kNone) {
      expect_ = after_dot_ = false;
      return true;
    }
    if (k == Keyword::kBy || (on_ && k == Keyword::kOn)) {
      active_ = expect_ = true;
      base_ = depth_;
      on_list_ = k == Keyword::kOn;
      return true;
    }
    if (active_ && expect_ && k == Keyword::kAll) return false;  // BY ALL
    // A keyword where an item starts is a column's name (ORDER BY limit, 1).
    if (active_ && !expect_ && depth_ == base_ && ends_clause(k)) active_ = false;
    expect_ = false;
    return true;
  }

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
  bool active_ = false;     // inside a BY list
  bool on_list_ = false;    // that list was opened by ON
  bool expect_ = false;     // the next token starts one of its items
  bool after_dot_ = false;  // the last token was '.'
  long depth_ = 0;          // bracket depth, may go negative in a tail
  long base_ = 0;           // depth at the BY
};

}  // namespace dravik::detail
