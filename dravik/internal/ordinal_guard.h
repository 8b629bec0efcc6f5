// Watches a token stream for a column ordinal: an item of a BY list that
// names a SELECT item by position (ORDER BY 1, GROUP BY a, 2, GROUPING SETS
// ((1))). Engines take more than bare digits: SQLite reads +1, - -1 and 0x1,
// DuckDB (1), ALL, *, t.* and COLUMNS(...), MariaDB TRUE, FALSE and ODBC
// escapes ({fn 1}), PostgreSQL GROUP BY DISTINCT 2; so every number, string,
// TRUE, FALSE, ALL or * that starts such an item, after any unary signs, '('
// and DISTINCT, counts, as does any '{', '.*' or COLUMNS in the list. A
// placeholder anywhere in a BY list is refused too: a client that pastes an
// integer in makes it an ordinal. A BY list of a subquery orders that
// subquery's own items, so only its placeholders count.
#pragma once

#include "dravik/internal/placeholder.h"
#include "dravik/internal/sql_tokens.h"
#include "dravik/internal/word_scan.h"

namespace dravik::detail {

class OrdinalGuard {
 public:
  // Inside a BY list: every token counts. Outside one, only a word that
  // opens one, and bracket depth only relative to it.
  bool active() const { return active_; }
  // Outside a BY list with no '.' pending: a fresh guard would read the
  // rest alike.
  bool idle() const { return !active_ && !after_dot_; }

  // What token() does with a plain word (no keyword) outside a BY list.
  void plain_word() {
    expect_ = after_dot_ = false;
    after_word_ = true;
  }

  // Inside a BY list, passes from `i` (a token boundary of `s`) the tokens
  // that decide nothing there: blanks, commas, '.' and plain names (t.x,
  // x DESC NULLS LAST), as token() would read them. Returns where the first
  // other token starts (a keyword, a number, a bracket, a word that runs on
  // into '$', a byte >= 0x80 or a quote...), for the token stream to read
  // it from there with the guard's state as it left it.
  std::size_t pass_names(std::string_view s, std::size_t i) {
    using namespace tokens_impl;
    const char* p = s.data();
    const std::size_t n = s.size();
    for (;;) {
      while (i < n && kLex[static_cast<unsigned char>(p[i])] == kLexBlank) ++i;
      if (i >= n) return i;
      const char c = p[i];
      if (c == ',') {
        expect_ = true;
        after_dot_ = after_word_ = false;
        ++i;
        continue;
      }
      if (c == '.') {
        if (i + 1 < n && p[i + 1] >= '0' && p[i + 1] <= '9') return i;  // a number
        after_dot_ = true;
        expect_ = after_word_ = false;
        ++i;
        continue;
      }
      const std::size_t j = plain_word_end(p, i, n);
      if (j == i) return i;
      const std::string_view w(p + i, j - i);
      if (may_be_keyword(w.data(), w.size())) {
        Reason refused = Reason::kNone;
        if (SqlTokens::classify(w, refused) != Keyword::kNone || refused != Reason::kNone) return i;
      }
      if (list_word(w) != ListWord::kName) return i;
      expect_ = after_dot_ = false;
      after_word_ = true;
      i = j;
    }
  }

  // At a BY that opens a list at `i` (a token's start in `s`), reads it as
  // token() would and returns its end; elsewhere returns `i`. `in_subquery`
  // as for token().
  std::size_t open_by(std::string_view s, std::size_t i, bool in_subquery) {
    const char* p = s.data();
    const std::size_t n = s.size();
    // t.by is a name.
    if (after_dot_) return i;
    const std::size_t j = plain_word_end(p, i, n);
    if (j == i) return i;
    const Word* row = find_keyword(std::string_view(p + i, j - i));
    if (row == nullptr || row->keyword != Keyword::kBy) return i;
    active_ = expect_ = true;
    after_dot_ = after_word_ = false;
    base_ = depth_;
    sub_list_ = in_subquery;
    return j;
  }

  // Feeds the token `t` of `s`; `in_subquery` says whether it stands inside
  // a subquery. Returns kNone, kOrdinal or kParameter.
  Reason token(std::string_view s, const Token& t, bool in_subquery = false) {
    if (active_ && is_placeholder(s, t)) return Reason::kParameter;
    const bool ordinal = check(s, t, in_subquery);
    return ordinal && !sub_list_ ? Reason::kOrdinal : Reason::kNone;
  }

 private:
  // True on an ordinal.
  bool check(std::string_view s, const Token& t, bool in_subquery) {
    switch (t.kind) {
      case Tok::kComment:
        return false;
      case Tok::kWord:
        return word(s, t, in_subquery);
      case Tok::kNumber:
      case Tok::kString:
        if (active_ && expect_) return true;
        break;
      case Tok::kQuotedName:
        break;
      case Tok::kOpen: {
        ++depth_;
        const char c = t.first(s);
        if (active_ && c == '{') return true;
        // '(' starts an item (ROLLUP(1), (1)), unless it opens a call's
        // arguments (count(*)); other brackets only nest.
        expect_ = active_ && c == '(' && !after_word_;
        after_dot_ = after_word_ = false;
        return false;
      }
      case Tok::kClose:
        --depth_;
        if (active_ && depth_ < base_) active_ = false;
        break;
      case Tok::kComma:
        expect_ = active_;
        after_dot_ = after_word_ = false;
        return false;
      case Tok::kSemicolon:
        active_ = false;
        break;
      case Tok::kDot:
        after_dot_ = true;
        expect_ = after_word_ = false;
        return false;
      case Tok::kOperator: {
        const char c = t.first(s);
        if (active_ && c == '*' && (expect_ || after_dot_)) return true;  // ORDER BY *, t.*
        if (active_ && expect_ && (c == '+' || c == '-' || c == '~' || c == '!'))
          return false;  // unary: still expecting
        break;
      }
      default:
        break;
    }
    expect_ = after_dot_ = after_word_ = false;
    return false;
  }

  bool word(std::string_view s, const Token& t, bool in_subquery) {
    const Keyword k = t.keyword;
    const bool after_dot = after_dot_;
    after_dot_ = false;
    after_word_ = true;
    if (active_) {
      switch (list_word(s.substr(t.begin, t.end - t.begin))) {
        case ListWord::kColumns:
          return true;
        case ListWord::kHoldsItems:
          after_word_ = false;
          break;
        case ListWord::kName:
          break;
      }
    }
    // t.limit: a name after '.' is never a keyword.
    if (after_dot || k == Keyword::kNone) {
      expect_ = false;
      return false;
    }
    if (k == Keyword::kBy) {
      active_ = expect_ = true;
      after_word_ = false;
      base_ = depth_;
      sub_list_ = in_subquery;
      return false;
    }
    if (active_ && expect_) {
      if (k == Keyword::kAll || k == Keyword::kTrue || k == Keyword::kFalse) return true;
      if (k == Keyword::kDistinct) return false;  // GROUP BY DISTINCT 2: still expecting
    }
    // A keyword where an item starts is a column's name (ORDER BY limit, 1).
    if (active_ && !expect_ && depth_ == base_ && ends_clause(k)) active_ = false;
    expect_ = false;
    return false;
  }

  // The end of the word token that starts at p[i] where the token stream
  // reads it as a plain word or keyword (not one running on into '$' or a
  // byte >= 0x80, nor one glued to a quote), else `i`.
  static std::size_t plain_word_end(const char* p, std::size_t i, std::size_t n) {
    using namespace tokens_impl;
    if (i >= n || !has(p[i], kTagStart)) return i;
    const std::size_t j = tag_chars_end(p, i + 1, n);
    if (j < n && (is_ident(p[j]) || kLex[static_cast<unsigned char>(p[j])] == kLexQuote)) return i;
    return j;
  }

  enum class ListWord : std::uint8_t { kName, kColumns, kHoldsItems };

  // What a word means inside a BY list, keyword or not. ROLLUP(1), CUBE(1)
  // and GROUPING SETS ((1)) hold items, not arguments.
  static ListWord list_word(std::string_view w) {
    switch (w.size()) {
      case 7:
        if (equals_folded(w, "columns")) return ListWord::kColumns;
        break;
      case 6:
        if (equals_folded(w, "rollup")) return ListWord::kHoldsItems;
        break;
      case 4:
        if (equals_folded(w, "cube") || equals_folded(w, "sets")) return ListWord::kHoldsItems;
        break;
      default:
        break;
    }
    return ListWord::kName;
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
      case Keyword::kFrom:
      case Keyword::kSetOperator:
        return true;
      default:
        return false;
    }
  }

  bool active_ = false;      // inside a BY list
  bool sub_list_ = false;    // that list belongs to a subquery
  bool expect_ = false;      // the next token starts one of its items
  bool after_dot_ = false;   // the last token was '.'
  bool after_word_ = false;  // the last token was a word: a '(' opens a call
  long depth_ = 0;           // bracket depth, may go negative in a tail
  long base_ = 0;            // depth at the BY
};

}  // namespace dravik::detail
