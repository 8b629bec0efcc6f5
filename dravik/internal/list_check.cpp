#include "dravik/internal/list_check.h"

#include <vector>

#include "dravik/internal/ordinal_guard.h"
#include "dravik/internal/sql_tokens.h"

namespace dravik::detail {
namespace {

constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

// Open brackets, innermost last, as runs of one kind: "((((" is one entry,
// so deep nesting of one kind costs no memory. The first runs live in the
// object: a list seldom switches bracket kinds more than a few times.
class BracketStack {
 public:
  bool empty() const { return size_ == 0; }

  void open(char closer) {
    if (size_ != 0 && top().closer == closer) {
      ++top().count;
      return;
    }
    if (size_ < kInline)
      inline_[size_] = {closer, 1};
    else
      spill_.push_back({closer, 1});
    ++size_;
  }

  // False when `closer` does not close the innermost bracket.
  bool close(char closer) {
    if (size_ == 0 || top().closer != closer) return false;
    if (--top().count == 0) {
      if (size_ > kInline) spill_.pop_back();
      --size_;
    }
    return true;
  }

 private:
  struct Run {
    char closer;
    std::size_t count;
  };
  Run& top() { return size_ > kInline ? spill_.back() : inline_[size_ - 1]; }

  static constexpr std::size_t kInline = 16;
  Run inline_[kInline];
  std::size_t size_ = 0;
  std::vector<Run> spill_;  // runs past the first kInline
};

char closer_of(char open) { return open == '(' ? ')' : open == '[' ? ']' : '}'; }

bool is_cast_word(std::string_view w) {
  return equals_folded(w, "cast") || equals_folded(w, "try_cast") ||
         equals_folded(w, "safe_cast") || equals_folded(w, "convert");
}

// The shape of one item, from its tokens outside brackets: enough to tell
// which of its names an engine may give the output column.
class ItemShape {
 public:
  // A significant token (no blank, no comment) at the item's top level;
  // `entry` is its name's index in the uses, or kNoEntry.
  void top(const Token& t, char c, std::size_t entry) {
    switch (t.kind) {
      case Tok::kWord:
      case Tok::kQuotedName:
        if (t.keyword == Keyword::kAs || t.keyword == Keyword::kDistinct ||
            t.keyword == Keyword::kAll) {
          shape_ = kExpr;
        } else if (shape_ == kEmpty) {
          shape_ = kName;
          single_ = true;
        } else if (shape_ == kNameDot) {
          shape_ = kName;
          single_ = false;
        } else {
          shape_ = kExpr;
        }
        break;
      case Tok::kDot:
        shape_ = shape_ == kName ? kNameDot : kExpr;
        break;
      case Tok::kOperator:
        if (c == '*' && (shape_ == kEmpty || shape_ == kNameDot)) star_ = true;
        shape_ = kExpr;
        break;
      case Tok::kOpen:
        shape_ = (shape_ == kName && single_ && c == '(') ? kCallOpen : kExpr;
        break;
      case Tok::kClose:
        shape_ = shape_ == kCallOpen ? kCall : kExpr;
        break;
      default:
        shape_ = kExpr;
        break;
    }
    prev_ = last_;
    last_ = {t.kind, entry};
  }

  // Gives the names of the item of `l` its roles; `first` is its first use.
  void finish(std::string_view l, ListNames& names, std::size_t first) {
    NameUse* u = names.uses.begin();
    const std::size_t end = names.uses.size();
    const bool last_is_name = last_.entry != kNoEntry;
    const bool alias =
        last_is_name &&
        (prev_.kind == Tok::kWord || prev_.kind == Tok::kQuotedName ||
         prev_.kind == Tok::kNumber || prev_.kind == Tok::kString || prev_.kind == Tok::kClose);
    if (star_) ++names.stars;
    if (alias) {
      for (std::size_t k = first; k < end; ++k) u[k].role = NameUse::kMention;
      u[last_.entry].role = NameUse::kAlias;
      if (last_.kind == Tok::kString) ++names.string_aliases;
    } else if (shape_ == kName) {
      for (std::size_t k = first; k < end; ++k) u[k].role = NameUse::kMention;
      u[last_.entry].role = NameUse::kOutput;
      u[last_.entry].plain = true;
    } else if (shape_ == kCall && !is_cast_word(l.substr(u[first].off, u[first].len))) {
      // PostgreSQL names f(x) after f, but CAST(x AS t) after x.
      for (std::size_t k = first + 1; k < end; ++k) u[k].role = NameUse::kMention;
    } else if (shape_ != kEmpty) {
      ++names.unnamed;  // outputs: every name in it
    }
    *this = ItemShape();
  }

  bool empty() const { return shape_ == kEmpty; }

 private:
  enum Shape : std::uint8_t { kEmpty, kName, kNameDot, kCallOpen, kCall, kExpr };
  struct Seen {
    Tok kind = Tok::kEnd;  // kEnd: no such token yet
    std::size_t entry = kNoEntry;
  };
  Shape shape_ = kEmpty;
  bool single_ = false;
  bool star_ = false;
  Seen last_, prev_;
};

}  // namespace

Reason check_list(std::string_view l, ItemList& items, ListNames& names) {
  SqlTokens lex(l);
  BracketStack brackets;
  OrdinalGuard ordinals(/*starts_clause_on=*/true);
  ItemShape shape;
  std::size_t start = 0, first_use = 0, depth = 0;
  const std::size_t n = l.size();
  // The leading DISTINCT / ALL / DISTINCT ON (...) of the first item.
  enum Prefix : std::uint8_t { kOpening, kAfterDistinct, kOnWord, kInOn, kDone };
  Prefix prefix = kOpening;
  std::size_t on_depth = 0;
  Tok last_kind = Tok::kEnd;  // the last token's, for IS DISTINCT FROM
  Keyword last_keyword = Keyword::kNone;
  auto next_is = [&](std::size_t i, char c) { return i + 1 < n && l[i + 1] == c; };
  // Notes the name [b, e) of the current item; returns its index.
  auto add_use = [&](std::size_t b, std::size_t e) {
    names.uses.push_back({b, e - b, items.size(), NameUse::kOutput, false});
    return names.uses.size() - 1;
  };
  for (;;) {
    const Token t = lex.next();
    // Most tokens are plain words after the list's opening: their own path.
    if (t.kind == Tok::kWord && t.keyword == Keyword::kNone && prefix == kDone) {
      if (!ordinals.token(l, t)) return Reason::kOrdinal;
      last_kind = Tok::kWord;
      last_keyword = Keyword::kNone;
      const std::size_t entry = add_use(t.begin, t.end);
      if (depth == 0) shape.top(t, 0, entry);
      continue;
    }
    if (t.kind == Tok::kEnd) break;
    char c = 0;
    switch (t.kind) {
      case Tok::kRefused:
        return t.reason;
      case Tok::kComment:  // items could move into or out of it
        return Reason::kComment;
      case Tok::kSemicolon:
        return Reason::kStatementEnd;
      case Tok::kOperator:
        c = t.first(l);
        if (c == ':' && next_is(t.begin, '=')) return Reason::kAssignment;  // @v := expr
        if (c == '?' || (c == '%' && (next_is(t.begin, 's') || next_is(t.begin, '('))))
          return Reason::kParameter;
        break;
      case Tok::kOpen:
        c = t.first(l);
        brackets.open(closer_of(c));
        break;
      case Tok::kClose:
        c = t.first(l);
        if (!brackets.close(c)) return Reason::kBrackets;
        break;
      case Tok::kComma:
        if (depth == 0) {
          if (ordinals.active() && !ordinals.token(l, t)) return Reason::kOrdinal;
          // IS [NOT] DISTINCT would take the FROM after the list.
          if (last_kind == Tok::kWord && last_keyword == Keyword::kDistinct)
            return Reason::kExpressionFrom;
          shape.finish(l, names, first_use);
          items.push_back({start, t.begin - start, 0});
          first_use = names.uses.size();
          start = t.end;
          prefix = kDone;
          last_kind = t.kind;
          continue;
        }
        break;
      default:
        break;
    }
    // Outside a BY/ON list only words and '.' matter to the guard; depth
    // counts relative to the list's start.
    if ((ordinals.active() || t.kind == Tok::kWord || t.kind == Tok::kDot) &&
        !ordinals.token(l, t))
      return Reason::kOrdinal;
    last_kind = t.kind;
    last_keyword = t.keyword;
    if (t.kind == Tok::kClose) --depth;
    if (prefix != kDone) {
      const Keyword k = t.kind == Tok::kWord ? t.keyword : Keyword::kNone;
      if (prefix == kOpening && (k == Keyword::kDistinct || k == Keyword::kAll)) {
        prefix = k == Keyword::kDistinct ? kAfterDistinct : kDone;
        continue;
      }
      if (prefix == kAfterDistinct && k == Keyword::kOn) {
        prefix = kOnWord;
        continue;
      }
      if (prefix == kOnWord && t.kind == Tok::kOpen) {
        prefix = kInOn;
        on_depth = depth;
      }
      if (prefix == kInOn) {
        if (t.kind == Tok::kOpen) ++depth;
        if (t.kind == Tok::kClose && depth == on_depth) prefix = kDone;
        continue;
      }
      prefix = kDone;
    }
    std::size_t entry = kNoEntry;
    // SQLite and DuckDB take a string after an expression as its alias.
    if ((t.kind == Tok::kWord && t.keyword != Keyword::kAs) || t.kind == Tok::kQuotedName ||
        t.kind == Tok::kString) {
      std::size_t b = t.begin, e = t.end;
      if (t.kind != Tok::kWord) {  // the text inside the quotes, after any prefix
        while (l[b] != '\'' && l[b] != '"' && l[b] != '`') ++b;
        ++b, --e;
      }
      entry = add_use(b, e);
    }
    if (depth == 0) shape.top(t, c, entry);
    if (t.kind == Tok::kOpen) ++depth;
  }
  // A FROM inside an open bracket (EXTRACT(x FROM d), SUBSTRING(a FROM 2))
  // or after IS [NOT] DISTINCT belongs to an expression, not the statement.
  if (!brackets.empty()) return Reason::kExpressionFrom;
  if (last_kind == Tok::kWord && last_keyword == Keyword::kDistinct)
    return Reason::kExpressionFrom;
  shape.finish(l, names, first_use);
  if (start < n) items.push_back({start, n - start, 0});
  return Reason::kRewritten;
}

}  // namespace dravik::detail
