#include "dravik/internal/item_model.h"

#include <array>
#include <limits>
#include <vector>

#include "dravik/internal/call_names.h"
#include "dravik/internal/ordinal_guard.h"
#include "dravik/internal/placeholder.h"
#include "dravik/internal/sql_tokens.h"
#include "dravik/internal/word_scan.h"

namespace dravik::detail {
namespace {

constexpr Offset kNoEntry = static_cast<Offset>(-1);
constexpr int kMostQualifiers = 8;  // dots in one name that the byte-level reader takes
// Names in one item that the byte-level reader takes; the token path reads
// longer items, holding their records to the budget name by name.
constexpr std::size_t kMostItemNames = 256;
constexpr Offset kOverBudget = static_cast<Offset>(-2);  // add_name(): the records passed the budget
constexpr long kNoDepth = -1;

// Open brackets, innermost last, two bits each: a list of alternating
// kinds ("({({") holds a quarter of a byte per bracket. The first 256 live
// in the object.
class BracketStack {
 public:
  bool empty() const { return size_ == 0; }

  void open(char closer) {
    const std::size_t word = size_ / kPerWord;
    if (word == kInline + spill_.size()) spill_.push_back(0);
    std::uint64_t& w = word < kInline ? inline_[word] : spill_[word - kInline];
    const unsigned shift = 2 * (size_ % kPerWord);
    // A word's first bracket writes it whole: no word is read before that.
    w = (shift == 0 ? 0 : w & ~(std::uint64_t{3} << shift)) | std::uint64_t{code(closer)} << shift;
    ++size_;
  }

  // False when `closer` does not close the innermost bracket.
  bool close(char closer) {
    if (size_ == 0) return false;
    const std::size_t k = size_ - 1;
    const std::size_t word = k / kPerWord;
    const std::uint64_t w = word < kInline ? inline_[word] : spill_[word - kInline];
    if ((w >> (2 * (k % kPerWord)) & 3) != code(closer)) return false;
    size_ = k;
    return true;
  }

 private:
  static unsigned code(char closer) { return closer == ')' ? 0 : closer == ']' ? 1 : 2; }

  static constexpr std::size_t kPerWord = 32;
  static constexpr std::size_t kInline = 8;
  std::uint64_t inline_[kInline];
  std::size_t size_ = 0;
  std::vector<std::uint64_t> spill_;  // words past the first kInline
};

char closer_of(char open) { return open == '(' ? ')' : open == '[' ? ']' : '}'; }

// A name an engine could give only by quoting it, so equal at most to an
// expression's text ("a + 1", "?column?", "count_star()").
bool odd_name(std::string_view name) {
  if (name.empty()) return true;
  for (char c : name)
    if (!is_ident(c)) return true;
  return false;
}

// PostgreSQL's derived names that an item's text may spell.
struct Spelled {
  std::string_view text;
  DerivedName name;
};
constexpr Spelled kSpellings[] = {
    {"bool", kNameBool},       {"int2", kNameInt2},         {"int4", kNameInt4},
    {"int8", kNameInt8},       {"float4", kNameFloat4},     {"float8", kNameFloat8},
    {"bpchar", kNameBpchar},   {"varbit", kNameVarbit},     {"numeric", kNameNumeric},
    {"varchar", kNameVarchar}, {"row", kNameRow},           {"timezone", kNameTimezone},
    {"timestamptz", kNameTimestamptz}};
// Most names share no first letter and length with a spelling.
constexpr WordLengths kSpelledLengths = [] {
  WordLengths t{};
  for (const Spelled& x : kSpellings) {
    const auto c = static_cast<unsigned char>(x.text[0]);
    t[c] = t[c - 32] = t[c] | std::uint32_t{1} << x.text.size();
  }
  return t;
}();

// The first letters and lengths of both the words that are values, never
// aliases (NULL, TRUE), and the spellings above.
constexpr WordLengths kValueOrSpelledLengths = [] {
  WordLengths t{};
  for (std::size_t c = 0; c < t.size(); ++c) t[c] = kSpelledLengths[c] | kNeverAliasLengths[c];
  return t;
}();

// derived_name_of() past its first-letter and length check.
[[gnu::noinline]] bool spelled_name_of(std::string_view text, DerivedName& out) {
  for (const Spelled& x : kSpellings)
    if (equals_folded(text, x.text)) {
      out = x.name;
      return true;
    }
  return false;
}
// PostgreSQL's derived name that `text` (any case) spells, if any. Inline:
// most names fail the first-letter and length check.
inline bool derived_name_of(std::string_view text, DerivedName& out) {
  return !text.empty() && may_be_listed(kSpelledLengths, text.data(), text.size()) &&
         spelled_name_of(text, out);
}

// s.nextval, s.currval: a call of a sequence, written as a column.
bool sequence_after_dot(std::string_view word) {
  return word.size() == 7 && (equals_folded(word, "nextval") || equals_folded(word, "currval"));
}

// NEXT VALUE FOR s, PREVIOUS VALUE FOR s: `word` after the word `before`
// (empty when the token before is none) reads a sequence. Inline: most
// names are passed on their length.
inline bool sequence_value(std::string_view before, std::string_view word) {
  return word.size() == 5 && !before.empty() && equals_folded(word, "value") &&
         (equals_folded(before, "next") || equals_folded(before, "previous"));
}

// The facts of one item, gathered token by token; finish() files them in
// the model. Bracket tokens come with the depth they stand at.
class ItemReader {
 public:
  ItemReader(std::string_view l, ListModel& m) : l_(l), m_(m) {}

  void begin(std::size_t item) {
    st_ = State{};
    st_.item = to_offset(item);
    st_.first_use = to_offset(m_.uses.size());
  }

  // A token of the item at bracket depth `depth` within it; `in_sub`:
  // inside a subquery. Returns kNone or a refusal.
  Reason token(const Token& t, long depth, bool in_sub) {
    State& s = st_;
    const bool opens_call = t.kind == Tok::kOpen && t.first(l_) == '(';
    const bool cast_type = s.cast_next;
    s.cast_next = false;
    Offset entry = kNoEntry;
    switch (t.kind) {
      case Tok::kWord:
      case Tok::kQuotedName:
        if (t.keyword == Keyword::kOver) s.window = true;
        if (!is_name(t)) break;
        entry = add_name(t, in_sub, cast_type);
        if (entry == kOverBudget) return Reason::kTooManyNames;
        if (const Reason r = word_effects(t); r != Reason::kNone) return r;
        break;
      case Tok::kDot:
        // A qualifier binds to a table, never to an item.
        if (s.prev.entry != kNoEntry) m_.uses[s.prev.entry].role = NameUse::kIgnored;
        break;
      case Tok::kOpen:
        if (opens_call && s.prev.kind == Tok::kWord && s.prev.entry != kNoEntry) {
          if (const Reason r = call(s.prev, depth); r != Reason::kNone) return r;
        }
        break;
      case Tok::kClose:
        if (s.agg_depth != kNoDepth && depth <= s.agg_depth) s.agg_depth = kNoDepth;
        break;
      case Tok::kOperator:
        // The second ':' of '::': a type name follows.
        if (t.first(l_) == ':' && t.begin > 0 && l_[t.begin - 1] == ':') s.cast_next = true;
        break;
      default:
        break;
    }
    if (depth == 0) top(t, entry);
    s.prev = {t.kind, t.keyword, entry, to_offset(t.begin), to_offset(t.end)};
    return Reason::kNone;
  }

  // token() for a word that is no keyword.
  Reason plain_word(const Token& t, long depth, bool in_sub) {
    State& s = st_;
    const bool cast_type = s.cast_next;
    s.cast_next = false;
    const Offset entry = add_name(t, in_sub, cast_type);
    if (entry == kOverBudget) return Reason::kTooManyNames;
    const std::size_t len = t.end - t.begin;
    if (len == 7 || len == 5) {
      if (const Reason r = word_effects(t); r != Reason::kNone) return r;
    }
    if (depth == 0) top(t, entry);
    s.prev = {t.kind, t.keyword, entry, to_offset(t.begin), to_offset(t.end)};
    return Reason::kNone;
  }

  void finish() {
    name_outputs();
    if (st_.expands || st_.shape == kStar) ++m_.expansions;
    if (st_.unknown) ++m_.unknown_calls;
    if (st_.minmax) ++m_.minmax_items;
    if (st_.window) ++m_.windows;
  }

 private:
  struct Seen {
    Tok kind = Tok::kEnd;  // kEnd: no such token yet
    Keyword keyword = Keyword::kNone;
    Offset entry = kNoEntry;
    Offset begin = 0, end = 0;
  };
  // The shape of the item's tokens outside brackets.
  enum Shape : std::uint8_t {
    kEmpty,
    kName,     // a (qualified) name
    kNameDot,  // ... and a '.'
    kCalled,   // f(...), maybe with OVER, FILTER or WITHIN GROUP after it
    kGroup,    // ( ... ), maybe with .f, .* or ::t after it
    kLiteral,  // one number or string
    kStar,     // * or t.*
    kExpr,
  };
  // Where a leading call or group stands.
  enum Post : std::uint8_t { kInside, kAfter, kAfterOver, kBeforeGroup };

  struct State {
    Offset item = 0;
    Offset first_use = 0;
    Shape shape = kEmpty;
    Post post = kInside;
    bool dotted = false;
    bool field_next = false;
    bool cast_next = false;  // the last token was '::'
    bool cast_call = false;  // CAST(...), CONVERT(...)
    bool unknown = false;
    bool minmax = false;
    bool window = false;
    bool expands = false;
    long agg_depth = kNoDepth;  // depth of the aggregate call the tokens are inside
    Offset lead = kNoEntry;        // the leading name's last part
    Offset call_entry = kNoEntry;  // f of a leading f(...)
    Offset field = kNoEntry;       // f of (x).f
    Seen prev;                          // the last token, at any depth
    Seen last, before_last;             // the last two tokens outside brackets
  };

  // Every word but AS may name a column somewhere: keywords too (t.from,
  // a column called over in SQLite), so they count as names.
  static bool is_name(const Token& t) {
    return t.kind == Tok::kQuotedName || (t.kind == Tok::kWord && t.keyword != Keyword::kAs);
  }
  bool is(const Token& t, char c) const { return t.first(l_) == c; }
  std::string_view text(const Seen& x) const { return l_.substr(x.begin, x.end - x.begin); }

  Offset add_name(const Token& t, bool in_sub, bool cast_type) {
    std::size_t b = t.begin, e = t.end;
    if (t.kind == Tok::kQuotedName) ++b, --e;  // the text inside the quotes
    const std::string_view name = l_.substr(b, e - b);
    NameUse::Role role = in_sub ? NameUse::kSubMention : NameUse::kMention;
    if (st_.prev.kind == Tok::kDot) role = NameUse::kIgnored;
    if (cast_type) {  // x::int: PostgreSQL may name the output after the type
      role = NameUse::kOutput;
      derive_type(name);
    }
    const bool bare = !cast_type && st_.agg_depth == kNoDepth;
    m_.uses.push_back({to_offset(b), to_offset(e - b), to_offset(st_.item), role, false, false, bare});
    // One long item may hold any number of names.
    if (over_budget(st_.item, m_.uses.size(), m_.budget)) return kOverBudget;
    return to_offset(m_.uses.size() - 1);
  }

  void derive_type(std::string_view word) {
    if (equals_folded(word, "zone")) {  // AT TIME ZONE, TIMESTAMP WITH TIME ZONE
      m_.derive(kNameTimezone, st_.item);
      m_.derive(kNameTimestamptz, st_.item);
      return;
    }
    const std::string_view pg = pg_type_name(word);
    DerivedName d;
    if (!pg.empty() && derived_name_of(pg, d)) m_.derive(d, st_.item);
  }

  // NEXT VALUE FOR s, PREVIOUS VALUE FOR s, s.nextval: a sequence.
  Reason word_effects(const Token& t) const {
    const std::size_t len = t.end - t.begin;
    const Seen& p = st_.prev;
    if (p.kind == Tok::kDot && sequence_after_dot(l_.substr(t.begin, len))) return Reason::kSessionState;
    if (p.kind == Tok::kWord && sequence_value(text(p), l_.substr(t.begin, len))) return Reason::kSessionState;
    return Reason::kNone;
  }

  // `fn` is followed by '(' at `depth`.
  Reason call(const Seen& fn, long depth) {
    const std::uint8_t traits = word_traits(text(fn));
    if (traits & kState) return Reason::kSessionState;
    if (!(traits & kPure)) st_.unknown = true;
    if ((traits & kAggregate) && st_.agg_depth == kNoDepth) st_.agg_depth = depth;
    if (traits & kMinMax) st_.minmax = true;
    if (traits & kExpands) st_.expands = true;
    if (traits & kCast) st_.cast_call = true;
    // A function's name is no column: neither a mention nor bare.
    m_.uses[fn.entry].role = NameUse::kIgnored;
    m_.uses[fn.entry].bare = false;
    return Reason::kNone;
  }

  // A significant token outside the item's brackets.
  [[gnu::always_inline]] void top(const Token& t, Offset entry) {
    State& s = st_;
    const bool name = is_name(t);
    const bool paren = t.kind == Tok::kOpen && is(t, '(');
    const bool close = t.kind == Tok::kClose;
    switch (s.shape) {
      case kEmpty:
        if (name) {
          s.shape = kName;
          s.lead = entry;
        } else if (paren) {
          s.shape = kGroup;
        } else if (t.kind == Tok::kNumber || t.kind == Tok::kString) {
          s.shape = kLiteral;
        } else if (t.kind == Tok::kOperator && is(t, '*')) {
          s.shape = kStar;
        } else {
          s.shape = kExpr;
        }
        break;
      case kName:
        if (t.kind == Tok::kDot) {
          s.shape = kNameDot;
          s.dotted = true;
        } else if (paren) {
          s.shape = kCalled;
          s.post = kInside;
          s.call_entry = s.prev.entry;
        } else {
          s.shape = kExpr;
        }
        break;
      case kNameDot:
        if (name) {
          s.shape = kName;
          s.lead = entry;
        } else {
          s.shape = (t.kind == Tok::kOperator && is(t, '*')) ? kStar : kExpr;
        }
        break;
      case kCalled: {
        // f(...) OVER w, OVER (...), FILTER (...), WITHIN GROUP (...).
        const bool word = t.kind == Tok::kWord;
        const std::string_view w = l_.substr(t.begin, t.end - t.begin);
        if (s.post == kInside) {
          if (close) s.post = kAfter;
        } else if (s.post == kAfter && word && t.keyword == Keyword::kOver) {
          s.post = kAfterOver;
        } else if (s.post == kAfter && word &&
                   (equals_folded(w, "filter") || equals_folded(w, "within"))) {
          s.post = kBeforeGroup;
        } else if (s.post == kAfterOver && name) {
          s.post = kAfter;  // OVER w
        } else if ((s.post == kAfterOver || s.post == kBeforeGroup) && paren) {
          s.post = kInside;
        } else if (s.post == kBeforeGroup && word && equals_folded(w, "group")) {
        } else {
          s.shape = kExpr;  // or a bare alias after it: finish() asks alias() first
        }
        break;
      }
      case kGroup:
        if (s.post == kInside) {
          if (close) s.post = kAfter;
        } else if (t.kind == Tok::kDot) {
          s.field_next = true;  // (x).f
        } else if (s.field_next && name) {
          s.field_next = false;
          s.field = entry;
        } else if (s.field_next && t.kind == Tok::kOperator && is(t, '*')) {
          s.expands = true;  // (x).*
          s.field_next = false;
        } else if (!(t.kind == Tok::kOperator && is(t, ':')) && !(s.prev.kind == Tok::kOperator && name)) {
          s.shape = kExpr;
        }
        break;
      case kLiteral:
      case kStar:
        s.shape = kExpr;
        break;
      default:
        break;
    }
    s.before_last = s.last;
    s.last = {t.kind, t.keyword, entry, to_offset(t.begin), to_offset(t.end)};
  }

  // The item ends in an alias: [AS] name, or a bare name after a token that
  // ends an expression.
  bool alias() const {
    const Seen &last = st_.last, &before = st_.before_last;
    if (last.kind == Tok::kEnd || before.kind == Tok::kEnd) return false;
    if (before.kind == Tok::kWord && before.keyword == Keyword::kAs)
      return last.kind == Tok::kWord || last.kind == Tok::kQuotedName || last.kind == Tok::kString;
    if (last.entry == kNoEntry && last.kind != Tok::kString) return false;
    switch (before.kind) {
      case Tok::kClose:
      case Tok::kNumber:
      case Tok::kString:
      case Tok::kQuotedName:
        break;
      case Tok::kWord:
        if (before.entry == kNoEntry) return false;
        if (may_take_operand_or_end(text(before)) && (word_traits(text(before)) & kTakesOperand))
          return false;
        break;
      default:
        return false;
    }
    return !(last.kind == Tok::kWord && never_alias(text(last)));
  }

  void output(std::size_t entry, bool plain, bool qualified) {
    NameUse& u = m_.uses[entry];
    u.role = NameUse::kOutput;
    u.plain = plain;
    u.qualified = qualified;
    DerivedName d;
    if (derived_name_of(l_.substr(u.off, u.len), d)) m_.derive(d, st_.item);
  }

  // Every name the item may be called by, on some engine.
  void name_outputs() {
    State& s = st_;
    const std::size_t end = m_.uses.size();
    if (alias()) {
      if (s.last.kind == Tok::kString) {
        ++m_.string_aliases;
        return;
      }
      Offset e = s.last.entry;
      if (e == kNoEntry) {  // AS limit: a keyword as the alias
        m_.uses.push_back({to_offset(s.last.begin), to_offset(s.last.end - s.last.begin),
                           to_offset(s.item), NameUse::kAlias, false, false, false});
        e = to_offset(m_.uses.size() - 1);
      }
      NameUse& u = m_.uses[e];
      u.role = NameUse::kAlias;
      u.bare = false;
      const std::string_view name = l_.substr(u.off, u.len);
      if (s.last.kind == Tok::kQuotedName && odd_name(name)) ++m_.odd_names;
      DerivedName d;
      if (derived_name_of(name, d)) m_.derive(d, s.item);
      return;
    }
    if (s.expands || s.shape == kStar) return;  // counted as an expansion
    if (s.shape == kName) {
      const NameUse& u = m_.uses[s.lead];
      const std::string_view name = l_.substr(u.off, u.len);
      if (!s.dotted && s.last.kind == Tok::kWord && never_alias(name)) {
        // NULL, TRUE, CURRENT_DATE: a value, named like one.
        output(s.lead, false, false);
        derive_type(name);
        ++m_.unnamed;
        ++m_.text_named;
        return;
      }
      if (s.last.kind == Tok::kQuotedName && odd_name(name)) ++m_.odd_names;
      output(s.lead, true, s.dotted);
      return;
    }
    ++m_.text_named;  // SQLite, DuckDB and MariaDB name it by its text
    if (s.shape == kCalled) {
      if (s.call_entry != kNoEntry) output(s.call_entry, false, false);
      if (s.cast_call) outputs_from(s.first_use, end, true);
      return;
    }
    ++m_.unnamed;  // PostgreSQL's ?column?, unless one of the names below
    if (s.shape == kGroup) {
      outputs_from(s.first_use, end, false);
      m_.derive(kNameRow, s.item);
      return;
    }
    if (s.shape == kLiteral) {
      std::size_t b = s.last.begin, e = s.last.end;
      if (s.last.kind == Tok::kString) {  // the text inside the quotes, after any prefix
        b += is_ident(l_[b]) ? 2 : 1;
        --e;
      }
      m_.uses.push_back({to_offset(b), to_offset(e - b), to_offset(s.item), NameUse::kOutput, false,
                         false, false});
      return;
    }
    // An expression: PostgreSQL names x::t, x COLLATE c and x[1] after x,
    // CASE, ARRAY[...] and typed literals (DATE '...') after their word.
    if (s.lead != kNoEntry) output(s.lead, false, false);
    if (s.cast_call) outputs_from(s.first_use, end, true);
  }

  // Makes every name of [from, to) an output; `types` also derives the
  // PostgreSQL names of type words among them.
  void outputs_from(std::size_t from, std::size_t to, bool types) {
    for (std::size_t k = from; k < to; ++k) {
      if (m_.uses[k].role == NameUse::kOutput) continue;
      output(k, false, false);
      if (types) derive_type(l_.substr(m_.uses[k].off, m_.uses[k].len));
    }
  }

  std::string_view l_;
  ListModel& m_;
  State st_;
};

// @v := expr (MySQL) or @v = expr (T-SQL) at the placeholder `t`: an
// assignment, which runs in item order.
bool assigns(std::string_view s, const Token& t) {
  if (t.kind != Tok::kOperator || s[t.begin] != '@') return false;
  std::size_t i = t.begin + 1;
  while (i < s.size() && is_ident(s[i])) ++i;
  while (i < s.size() && is_space(s[i])) ++i;
  if (i + 1 < s.size() && s[i] == ':' && s[i + 1] == '=') return true;
  return i < s.size() && s[i] == '=' && (i + 1 == s.size() || s[i + 1] != '=');
}

// What a byte opens inside a call's arguments, for the byte-level reader:
// one look-up per byte, from the token stream's byte classes.
enum ArgByte : std::uint8_t {
  kArgOther,  // stops the byte reader
  kArgBlank,
  kArgName,
  kArgDigit,
  kArgString,
  kArgOpen,
  kArgClose,
  kArgOperator,     // marks nothing inside brackets
  kArgCommentByte,  // '-' and '/': an operator, unless a comment marker
};
inline constexpr std::array<ArgByte, 256> kArgBytes = [] {
  std::array<ArgByte, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (tokens_impl::kLex[c] == tokens_impl::kLexBlank) t[c] = kArgBlank;
    if (kClass[c] & kTagStart) t[c] = kArgName;
  }
  for (int c = '0'; c <= '9'; ++c) t[c] = kArgDigit;
  t['\''] = kArgString;
  t['('] = kArgOpen;
  t[')'] = kArgClose;
  // No placeholder (? % : @), cast (::) or comment opener of its own.
  for (char c : std::string_view(",+*=<>!~^&|")) t[static_cast<unsigned char>(c)] = kArgOperator;
  t['-'] = t['/'] = kArgCommentByte;
  return t;
}();

// Bytes that, right after a word's letters and digits, make the token
// stream read it otherwise: '$' and bytes >= 0x80 go on with it, and a
// quote after it makes a prefixed string or a refusal. One look-up per word.
inline constexpr std::array<bool, 256> kGluedToWord = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = (kClass[c] & kIdent) != 0 || tokens_impl::kLex[c] == tokens_impl::kLexQuote;
  return t;
}();

// The commonest lists, read byte by byte into exactly the records the
// token path below makes of them: after an optional DISTINCT or ALL, items
// that are "*", a column name with its tables, or a call whose arguments
// are names, numbers and strings joined by operators, maybe with AS and an
// alias, such names and calls and numbers joined by operators with an
// alias, or a scalar subquery of those with an alias ("*, a, t.b AS c,
// count(*), sum(t.d * (1 - e)) AS f, sum(g) - h AS i, (SELECT max(u.j) FROM
// u WHERE u.k = t.k) AS l"). It stops at
// the first item holding anything else (a keyword, another call inside a
// call, a comment, a quoted name), which the token path reads from there.
class SimpleListReader {
 public:
  SimpleListReader(std::string_view s, ItemList& items, ListModel& m)
      : p_(s.data()), n_(s.size()), items_(items), m_(m) {}

  // Reads items from `from`: 0, the list's start, or just after a comma
  // outside brackets where the items before stand read. True when the
  // rest of the list was read. Else the items before the one it stopped in
  // stand read, with their records, and resume_at() is where that item
  // starts.
  bool read(std::size_t from) {
    item_ = {from, m_.uses.size()};
    i_ = from == 0 ? 0 : skip_blanks(from);
    text_ = i_;
    const bool whole = read_list(from == 0);
    if (!whole) {
      if (from == 0 && items_.size() == 0) {
        m_.distinct = false;
        item_.start = 0;
      }
      m_.uses.truncate(item_.uses);
    }
    return whole;
  }
  std::size_t resume_at() const { return item_.start; }
  // kTooManyNames when read() stopped at the records' budget, else kNone.
  Reason refused() const { return refused_; }

 private:
  // What stood read when an item began.
  struct Mark {
    std::size_t start = 0, uses = 0;
  };

  bool read_list(bool opening) {
    // DISTINCT and ALL name nothing; DISTINCT ON stops at ON, a keyword.
    // Most lists open with neither letter: one test passes them by.
    if (opening && n_ != 0 && ((p_[0] | 0x20) == 'd' || (p_[0] | 0x20) == 'a'))
      read_prefix();
    for (;;) {
      const Offset item = to_offset(items_.size());
      const std::size_t begin = i_;
      std::size_t end;
      const bool read = read_item(item, end);
      if (read && i_ < n_ && p_[i_] == ',') {
        if (!next_item(end)) return false;
        continue;
      }
      if (!read || !from_at(i_, end)) {
        // An item the common shapes leave unread, or read short of its
        // end, may be an expression.
        if ((end = read_expression(item, begin)) == 0) return false;
        if (p_[i_] == ',') {
          if (!next_item(end)) return false;
          continue;
        }
      }
      push_item(end);
      m_.list_len = end;
      return true;
    }
  }

  // Files the item read up to `end` and passes the ',' after it, and the
  // blanks after that; false when the records passed the budget.
  [[gnu::always_inline]] bool next_item(std::size_t end) {
    push_item(end);
    if (over_budget(items_.size(), m_.uses.size(), m_.budget)) [[unlikely]] {
      refused_ = Reason::kTooManyNames;
      return false;
    }
    item_ = {++i_, m_.uses.size()};
    i_ = skip_blanks(i_);
    text_ = i_;
    return true;
  }

  // A leading DISTINCT or ALL and the blanks after it.
  void read_prefix() {
    for (std::string_view w : {std::string_view("distinct"), std::string_view("all")}) {
      if (n_ - i_ > w.size() && equals_folded(std::string_view(p_, w.size()), w) && blank(w.size())) {
        m_.distinct = w.size() == 8;
        i_ = skip_blanks(w.size());
        return;
      }
    }
  }

  // The item read, up to `end`, with PostgreSQL's derived names among its
  // output names: filed once it is whole, in item order, as the token path
  // files them.
  void push_item(std::size_t end) {
    const Offset item = to_offset(items_.size());
    if (derived_ != kDerivedNames) m_.derive(derived_, item);
    items_.push_back({to_offset(text_), to_offset(end - text_), mark_});
    ++m_.marks[mark_];
    if (counted_ != 0) count_item();
  }

  // The model's counts an item is in, beside its records, counted once
  // it is filed, so that an item left to the token path leaves them as
  // they were.
  enum Counted : std::uint8_t {
    kCountedUnknown = 1,  // it calls a function of unknown effect
    kCountedMinMax = 2,
    kCountedTextNamed = 4,
  };
  void count_item() {
    if (counted_ & kCountedUnknown) ++m_.unknown_calls;
    if (counted_ & kCountedMinMax) ++m_.minmax_items;
    if (counted_ & kCountedTextNamed) ++m_.text_named;
  }

  // One item and the blanks after it; `end`: where its last token ends.
  bool read_item(Offset item, std::size_t& end) {
    mark_ = kNoMark;
    counted_ = 0;
    derived_ = kDerivedNames;
    bool dotted = false;
    const std::size_t first_use = m_.uses.size();
    std::size_t b = i_;
    if (!read_chain(item, true, dotted, b)) return read_star(end) || read_literal(item, end);
    std::size_t e = i_;
    const bool called = e < n_ && p_[e] == '(';
    if (called) {
      if (dotted || !read_call(item, b, e)) return false;
    } else {
      if (e < n_ && p_[e] != ',' && !blank(e)) return false;
      i_ = skip_blanks(e);
    }
    end = e;
    if (as_at(e)) {
      // AS alias: the alias names the output; a column is only read.
      if (!called)
        m_.uses.push_back({to_offset(b), to_offset(e - b), item,
                           dotted ? NameUse::kIgnored : NameUse::kMention, false, false, true});
      if (!read_alias(item, end)) return false;
    } else if (called) {
      // SQLite, DuckDB and MariaDB name it by its text, PostgreSQL by f.
      m_.uses[first_use].role = NameUse::kOutput;
      counted_ |= kCountedTextNamed;
      derive_from(m_.uses[first_use].off, m_.uses[first_use].len);
    } else {
      // NULL, TRUE, CURRENT_DATE: values, named like none.
      const std::string_view name(p_ + b, e - b);
      // Most columns share no first letter and length with either kind of
      // word: one look-up passes them by.
      const bool odd = may_be_listed(kValueOrSpelledLengths, name.data(), name.size());
      if (odd && !dotted && never_alias(name)) return false;
      m_.uses.truncate(first_use);  // its qualifiers: the mark says them
      mark_ = dotted ? kQualifiedColumn : kPlainColumn;
      if (odd) derive_from(b, e - b);
    }
    return true;
  }

  // The call of [b, e), whose '(' stands at e, up to the ')' that closes
  // it or the FILTER or WITHIN GROUP brackets after it, where `e` is left
  // and i_ past the blanks after it: a known function, of no session
  // state, that neither expands nor casts. Its name is no column.
  [[gnu::always_inline]] bool read_call(Offset item, std::size_t b, std::size_t& e) {
    const std::uint8_t traits = word_traits(std::string_view(p_ + b, e - b));
    if (traits & (kState | kExpands | kCast)) return false;
    if (!(traits & kPure)) counted_ |= kCountedUnknown;
    if (traits & kMinMax) counted_ |= kCountedMinMax;
    const bool aggregate = (traits & kAggregate) != 0;
    m_.uses.push_back({to_offset(b), to_offset(e - b), item, NameUse::kIgnored, false, false, false});
    i_ = skip_blanks(e + 1);
    // The brackets being read: the call's, then those of FILTER (...)
    // or WITHIN GROUP (...) after it, which the token path reads outside
    // the aggregate.
    enum Brackets : std::uint8_t { kCallBrackets, kFilterBrackets, kOrderBrackets };
    Brackets reading = kCallBrackets;
    for (;;) {
      if (reading == kOrderBrackets) {
        if (!read_order_by(item)) return false;
      } else if (i_ < n_ && p_[i_] == '*') {
        i_ = skip_blanks(i_ + 1);
      } else if (i_ < n_ && p_[i_] != ')') {
        // Both stop at the ')' that closes their brackets.
        if (!read_arguments(item, reading == kFilterBrackets || !aggregate)) return false;
      }
      if (i_ >= n_ || p_[i_] != ')') return false;
      e = ++i_;
      if (e < n_ && !blank(e) && p_[e] != ',' && !operator_at(e)) return false;
      const std::size_t k = i_ = skip_blanks(e);
      if (k == e) return true;
      // Most calls end their item: the first letter passes AS by.
      const char c = k < n_ ? static_cast<char>(p_[k] | 0x20) : '\0';
      if (c == 'f' && n_ - k > 6 && letters_at(p_ + k, "filter")) {
        // FILTER (WHERE ...): the token path calls FILTER, a pure function.
        const std::size_t open = skip_blanks(k + 6);
        if (open >= n_ || p_[open] != '(') return true;
        m_.uses.push_back({to_offset(k), 6, item, NameUse::kIgnored, false, false, false});
        i_ = skip_blanks(open + 1);
        reading = kFilterBrackets;
      } else if (c == 'w' && n_ - k > 6 && letters_at(p_ + k, "within") && blank(k + 6)) {
        // WITHIN GROUP (ORDER BY ...): WITHIN is a name to the token
        // path, and GROUP a pure function it calls.
        const std::size_t g = skip_blanks(k + 6);
        if (n_ - g <= 5 || !letters_at(p_ + g, "group")) return true;
        const std::size_t open = skip_blanks(g + 5);
        if (open >= n_ || p_[open] != '(') return true;
        m_.uses.push_back({to_offset(k), 6, item, NameUse::kMention, false, false, true});
        m_.uses.push_back({to_offset(g), 5, item, NameUse::kIgnored, false, false, false});
        i_ = skip_blanks(open + 1);
        reading = kOrderBrackets;
      } else {
        return true;
      }
    }
  }

  // A byte at `k` that joins two operands outside brackets: an operator
  // of the argument bytes but ',' and the openers of comments.
  bool operator_at(std::size_t k) const {
    const ArgByte a = kArgBytes[static_cast<unsigned char>(p_[k])];
    return (a == kArgOperator && p_[k] != ',') || (a == kArgCommentByte && !comment_at(k));
  }

  // The item read_item() began at `begin`, read again as names and
  // calls joined by operators outside brackets, with an alias, up to the
  // ',' or FROM after it: only an alias names it here, where without one
  // each engine names it its own way, which the token path works out. The
  // token path records only the names, each a mention but the qualified
  // ones, and bare, and the calls as at the item's front. Out of line: few
  // items are expressions, and they are read twice. Returns where the
  // item ends, or 0.
  [[gnu::noinline]] std::size_t read_expression(Offset item, std::size_t begin) {
    m_.uses.truncate(item_.uses);
    counted_ = 0;
    mark_ = kNoMark;
    derived_ = kDerivedNames;
    i_ = begin;
    if (i_ < n_ && p_[i_] == '(') return read_subquery(item);
    bool dotted = false;
    std::size_t b = i_;
    if (!read_chain(item, true, dotted, b)) return 0;
    std::size_t e = i_;
    if (e < n_ && p_[e] == '(') {
      if (dotted || !read_call(item, b, e)) return 0;
    } else {
      if (e < n_ && p_[e] != ',' && !blank(e) && !operator_at(e)) return 0;
      m_.uses.push_back({to_offset(b), to_offset(e - b), item,
                         dotted ? NameUse::kIgnored : NameUse::kMention, false, false, true});
    }
    i_ = skip_blanks(e);
    if (i_ >= n_ || !operator_at(i_) || !read_operations(item, e) || !as_at(e)) return 0;
    std::size_t end = e;
    if (!read_alias(item, end) || !((i_ < n_ && p_[i_] == ',') || from_at(i_, end))) return 0;
    return end;
  }

  // A scalar subquery at i_ with an alias, "(SELECT ... ) AS a", up to the
  // ',' or FROM after it; returns where it ends, or 0. Its SELECT is a
  // mention to the token path, and every word after it but AS a name read
  // inside the subquery, the qualified ones and the qualifiers ignored;
  // a name right before '(' is called, as at the item's front, and the
  // names inside an aggregate's brackets are not bare. It takes no BY list
  // (which the ordinal guard watches), no subquery inside, no OVER, set
  // operator, placeholder, comment, cast or quoted name, and a '(' right
  // after a name only: the token path reads the rest.
  std::size_t read_subquery(Offset item) {
    i_ = skip_blanks(i_ + 1);
    if (n_ - i_ <= 6 || !letters_at(p_ + i_, "select") || !blank(i_ + 6)) return 0;
    m_.uses.push_back({to_offset(i_), 6, item, NameUse::kMention, false, false, true});
    std::string_view word(p_ + i_, 6);  // the last token, where it is a name
    i_ = skip_blanks(i_ + 6);
    std::size_t depth = 0;
    std::size_t aggregate = 0;  // depth + 1 of the aggregate call the bytes are inside, or 0
    for (;;) {
      if (i_ >= n_) return 0;
      const ArgByte kind = kArgBytes[static_cast<unsigned char>(p_[i_])];
      if (kind == kArgBlank) {
        ++i_;
        continue;
      }
      if (kind == kArgName) {
        if (n_ - i_ > 2 && letters_at(p_ + i_, "as") && blank(i_ + 2)) {  // AS names nothing
          word = {};
          i_ += 2;
          continue;
        }
        bool dotted = false;
        std::size_t b = i_;
        const bool bare = aggregate == 0;
        if (!read_chain(item, bare, dotted, b, true)) return 0;
        if (!file_inner_name(item, b, word, dotted, bare, NameUse::kSubMention)) return 0;
        word = std::string_view(p_ + b, i_ - b);
        if (i_ < n_ && p_[i_] == '(') {
          // A call: its name is no column.
          if (dotted) return 0;
          const std::uint8_t traits = word_traits(word);
          if (traits & (kState | kExpands | kCast)) return 0;
          if (!(traits & kPure)) counted_ |= kCountedUnknown;
          if (traits & kMinMax) counted_ |= kCountedMinMax;
          if ((traits & kAggregate) && aggregate == 0) aggregate = depth + 1;
          NameUse& fn = m_.uses[m_.uses.size() - 1];
          fn.role = NameUse::kIgnored;
          fn.bare = false;
          word = {};
          ++depth;
          ++i_;
        }
        continue;
      }
      const bool after_name = !word.empty();
      word = {};
      switch (kind) {
        case kArgOpen:
          if (after_name) return 0;  // f (a): a call the token path reads
          ++depth;
          break;
        case kArgClose:
          if (depth == 0) {
            const std::size_t e = ++i_;
            if (e < n_ && !blank(e)) return 0;
            i_ = skip_blanks(e);
            std::size_t end = e;
            if (!as_at(e) || !read_alias(item, end) || !((i_ < n_ && p_[i_] == ',') || from_at(i_, end)))
              return 0;
            return end;
          }
          --depth;
          if (aggregate > depth) aggregate = 0;
          break;
        case kArgDigit: {
          const std::size_t e = number_end(i_);
          if (e < n_ && (is_ident(p_[e]) || p_[e] == '.' ||
                         tokens_impl::kLex[static_cast<unsigned char>(p_[e])] == tokens_impl::kLexQuote))
            return 0;
          i_ = e;
          continue;
        }
        case kArgString: {
          const std::size_t e = SqlTokens::quoted_end(std::string_view(p_, n_), i_);
          if (e == std::string_view::npos) return 0;
          i_ = e;
          continue;
        }
        case kArgCommentByte:
          if (comment_at(i_)) return 0;
          break;
        case kArgOperator:
          break;
        default:
          return 0;
      }
      ++i_;
    }
  }

  // The operators at i_ and the operands after them, up to the blanks
  // after the last operand, which ends at `e`.
  bool read_operations(Offset item, std::size_t& e) {
    for (;;) {
      while (i_ < n_ && operator_at(i_)) i_ = skip_blanks(i_ + 1);
      if (i_ >= n_) return false;
      if (p_[i_] >= '0' && p_[i_] <= '9') {
        e = number_end(i_);
      } else {
        bool dotted = false;
        std::size_t b = i_;
        if (!read_chain(item, true, dotted, b)) return false;
        e = i_;
        if (e < n_ && p_[e] == '(') {
          if (dotted || !read_call(item, b, e)) return false;
        } else if (!file_inner_name(item, b, {}, dotted, true)) {
          return false;
        }
      }
      // The next byte ends the operand, or stands in a token joined to it
      // (1e5, 2.x, t.*, 1'a').
      if (e < n_ && p_[e] != ',' && !blank(e) && !operator_at(e)) return false;
      // However many calls the item holds, its records stay few.
      if (m_.uses.size() - item_.uses > kMostItemNames) return false;
      i_ = skip_blanks(e);
      if (i_ >= n_ || !operator_at(i_)) return true;
    }
  }

  // The item's output name is [b, b + len): PostgreSQL's derived name it
  // spells, if any, is the item's.
  void derive_from(std::size_t b, std::size_t len) {
    DerivedName d;
    if (derived_name_of(std::string_view(p_ + b, len), d)) derived_ = d;
  }

  // AS and blanks stand at i_, after blanks from `end`.
  bool as_at(std::size_t end) const {
    return i_ != end && n_ - i_ > 2 && letters_at(p_ + i_, "as") && blank(i_ + 2);
  }

  // The alias after the AS at i_, and the blanks after it; `end`: where
  // it ends.
  [[gnu::always_inline]] bool read_alias(Offset item, std::size_t& end) {
    i_ = skip_blanks(i_ + 2);
    const std::size_t ab = i_;
    const std::size_t ae = word_end(i_);
    if (ae == 0 || (ae < n_ && p_[ae] != ',' && !blank(ae))) return false;
    m_.uses.push_back({to_offset(ab), to_offset(ae - ab), item, NameUse::kAlias, false, false, false});
    derive_from(ab, ae - ab);
    end = ae;
    i_ = skip_blanks(ae);
    return true;
  }

  // A string or number with AS and an alias, which names it: its text
  // holds no name. Without an alias PostgreSQL names it by that text, which
  // the token path records. Out of line, like the other rare shapes: the
  // common items' code stays tighter.
  [[gnu::noinline]] bool read_literal(Offset item, std::size_t& end) {
    if (i_ >= n_) return false;
    const char c = p_[i_];
    std::size_t e;
    if (c == '\'') {
      e = SqlTokens::quoted_end(std::string_view(p_, n_), i_);
      if (e == std::string_view::npos) return false;
    } else if (c >= '0' && c <= '9') {
      e = number_end(i_);
    } else {
      return false;
    }
    if (e >= n_ || !blank(e)) return false;
    i_ = skip_blanks(e);
    return as_at(e) && read_alias(item, end);
  }

  // "*", which expands to columns and is named like none. Only where the
  // list goes on or ends right after it, so that it stands read once
  // counted.
  [[gnu::noinline]] bool read_star(std::size_t& end) {
    if (i_ >= n_ || p_[i_] != '*') return false;
    end = i_ + 1;
    if (end < n_ && p_[end] != ',' && !blank(end)) return false;
    const std::size_t next = skip_blanks(end);
    if (!(next < n_ && p_[next] == ',') && !from_at(next, end)) return false;
    i_ = next;
    ++m_.expansions;
    return true;
  }

  // The FROM that ends the list stands at `k`, after blanks from `end`.
  bool from_at(std::size_t k, std::size_t end) const {
    return k != end && n_ - k >= 5 && letters_at(p_ + k, "from") && is_space(p_[k + 4]);
  }

  // A call's arguments up to its closing ')': names with their tables,
  // numbers, strings, operators, commas and brackets in any order. Inside
  // a call the token path records only the names, each a mention but the
  // qualified ones, keywords too where they do nothing more there; a '('
  // after a name calls it, and NEXT VALUE reads a sequence, so both stop
  // the byte reader, as do comments, casts, placeholders and quoted names.
  // `bare`: outside every aggregate.
  [[gnu::always_inline]] bool read_arguments(Offset item, bool bare) {
    std::size_t depth = 0;
    std::string_view word;  // the last token, where it is a name
    for (;;) {
      if (i_ >= n_) return false;
      const ArgByte kind = kArgBytes[static_cast<unsigned char>(p_[i_])];
      if (kind == kArgBlank) {
        ++i_;
        continue;
      }
      if (kind == kArgName) {
        bool dotted = false;
        std::size_t b = i_;
        if (!read_chain(item, bare, dotted, b, true)) return false;
        if (!file_inner_name(item, b, word, dotted, bare)) return false;
        word = std::string_view(p_ + b, i_ - b);
        continue;
      }
      const bool after_name = !word.empty();
      word = {};
      switch (kind) {
        case kArgOpen:
          if (after_name) return false;
          ++depth;
          break;
        case kArgClose:
          if (depth == 0) return true;
          --depth;
          break;
        case kArgDigit: {
          // A byte after the digits that could continue the number or
          // start a word would read otherwise there (1e5, 7a).
          const std::size_t e = number_end(i_);
          if (e < n_ && (is_ident(p_[e]) || p_[e] == '.' ||
                         tokens_impl::kLex[static_cast<unsigned char>(p_[e])] == tokens_impl::kLexQuote))
            return false;
          i_ = e;
          continue;
        }
        case kArgString: {
          const std::size_t e = SqlTokens::quoted_end(std::string_view(p_, n_), i_);
          if (e == std::string_view::npos) return false;
          i_ = e;
          continue;
        }
        case kArgCommentByte:
          if (comment_at(i_)) return false;
          break;
        case kArgOperator:
          break;
        default:
          return false;
      }
      ++i_;
    }
  }

  // ORDER BY and names, up to the ')' of WITHIN GROUP (...). BY opens a
  // list the token path watches for ordinals, which numbers, strings,
  // COLUMNS and more are there, so this takes names alone; ORDER, BY and
  // the names are mentions, outside every aggregate.
  [[gnu::noinline]] bool read_order_by(Offset item) {
    if (n_ - i_ <= 5 || !letters_at(p_ + i_, "order") || !blank(i_ + 5)) return false;
    m_.uses.push_back({to_offset(i_), 5, item, NameUse::kMention, false, false, true});
    i_ = skip_blanks(i_ + 5);
    if (n_ - i_ <= 2 || !letters_at(p_ + i_, "by") || !blank(i_ + 2)) return false;
    m_.uses.push_back({to_offset(i_), 2, item, NameUse::kMention, false, false, true});
    i_ = skip_blanks(i_ + 2);
    std::string_view word;  // the last token, where it is a name
    bool expect = true;     // a name must come next
    for (;;) {
      if (i_ >= n_) return false;
      if (p_[i_] == ')') return !expect;
      if (p_[i_] == ',') {
        if (expect) return false;
        expect = true;
        word = {};
        i_ = skip_blanks(i_ + 1);
        continue;
      }
      bool dotted = false;
      std::size_t b = i_;
      const std::size_t chain = i_;
      if (!read_chain(item, true, dotted, b)) return false;
      for (std::size_t q = chain, k = chain;; ++k)  // COLUMNS, qualifier or not
        if (k == i_ || p_[k] == '.') {
          if (equals_folded(std::string_view(p_ + q, k - q), "columns")) return false;
          if (k == i_) break;
          q = k + 1;
        }
      if (!file_inner_name(item, b, word, dotted, true)) return false;
      word = std::string_view(p_ + b, i_ - b);
      expect = false;
      i_ = skip_blanks(i_);
    }
  }

  // Files the name [b, i_) read inside a call's or BY list's brackets, or
  // a subquery's, after the name `before` (empty when the token before is
  // none): `unqualified` (a mention, or one inside a subquery), or ignored
  // when qualified. False where the token path must read the item:
  // a sequence's NEXT VALUE, or more names than kMostItemNames.
  [[gnu::always_inline]] bool file_inner_name(Offset item, std::size_t b, std::string_view before, bool dotted,
                                              bool bare, NameUse::Role unqualified = NameUse::kMention) {
    const std::string_view w(p_ + b, i_ - b);
    if (sequence_value(before, w)) return false;
    m_.uses.push_back({to_offset(b), to_offset(w.size()), item,
                       dotted ? NameUse::kIgnored : unqualified, false, false, bare});
    return m_.uses.size() - item_.uses <= kMostItemNames;
  }

  // Keywords that inside a call's brackets the token path reads as names
  // and nothing more: not AS (no name), BY (opens a list the ordinal guard
  // watches), SELECT and WITH (a subquery), set operators or OVER.
  static bool inert_in_call(Keyword k) {
    switch (k) {
      case Keyword::kAs:
      case Keyword::kBy:
      case Keyword::kSelect:
      case Keyword::kWith:
      case Keyword::kSetOperator:
      case Keyword::kOver:
        return false;
      default:
        return true;
    }
  }

  // "--", "/*" or "//" at `k`: a comment, or a marker the token path refuses.
  bool comment_at(std::size_t k) const {
    if (k + 1 >= n_) return false;
    const char c = p_[k], d = p_[k + 1];
    return (c == '-' && d == '-') || (c == '/' && (d == '*' || d == '/'));
  }

  // Where the digits at `i`, maybe with a fraction, end. Where the token
  // stream reads more into the number (an exponent) or refuses it (a quote
  // after it), the byte there is neither an operator nor a blank, which
  // stops the byte reader.
  std::size_t number_end(std::size_t i) const {
    std::size_t j = i + 1;
    while (j < n_ && p_[j] >= '0' && p_[j] <= '9') ++j;
    if (j + 1 < n_ && p_[j] == '.' && p_[j + 1] >= '0' && p_[j + 1] <= '9') {
      j += 2;
      while (j < n_ && p_[j] >= '0' && p_[j] <= '9') ++j;
    }
    return j;
  }

  // name ('.' name)* with no blanks around the dots, up to its last part,
  // which stays unrecorded ([b, i_)); the qualifiers bind to tables, never
  // to an item. `bare`: read outside every aggregate. At most
  // kMostQualifiers dots.
  [[gnu::always_inline]] bool read_chain(Offset item, bool bare, bool& dotted, std::size_t& b, bool in_call = false) {
    const char* const p = p_;
    std::size_t i = i_;
    for (int parts = 0;; ++parts) {
      b = i;
      const std::size_t e = word_end(i, in_call);
      if (e == 0) return false;
      if (dotted && sequence_after_dot(std::string_view(p + b, e - b))) return false;
      if (e == n_ || p[e] != '.') {
        i_ = e;
        return true;
      }
      // Longer chains go to the token path, which keeps their records to the budget.
      if (parts == kMostQualifiers) return false;
      m_.uses.push_back({to_offset(b), to_offset(e - b), item, NameUse::kIgnored, false, false, bare});
      i = e + 1;
      dotted = true;
    }
  }

  // The end of a word at `i` that is no keyword, or 0; `in_call`: inside a
  // call's brackets, where the inert keywords are names.
  std::size_t word_end(std::size_t i, bool in_call = false) const {
    const char* const p = p_;
    const std::size_t n = n_;
    if (i >= n || !has(p[i], kTagStart)) return 0;
    const std::size_t e = tag_chars_end(p, i + 1, n);
    if (e < n && kGluedToWord[static_cast<unsigned char>(p[e])]) return 0;
    if (tokens_impl::may_be_keyword(p + i, e - i)) {
      Reason refused = Reason::kNone;
      const Keyword k = SqlTokens::classify(std::string_view(p + i, e - i), refused);
      if (refused != Reason::kNone || (k != Keyword::kNone && !(in_call && inert_in_call(k)))) return 0;
    }
    return e;
  }

  bool blank(std::size_t k) const {
    return tokens_impl::kLex[static_cast<unsigned char>(p_[k])] == tokens_impl::kLexBlank;
  }
  std::size_t skip_blanks(std::size_t k) const {
    // Most gaps are one blank or none: their bytes are looked at before
    // the loop.
    if (k >= n_ || !blank(k)) return k;
    if (++k >= n_ || !blank(k)) return k;
    do ++k;
    while (k < n_ && blank(k));
    return k;
  }

  const char* const p_;
  const std::size_t n_;
  std::size_t i_ = 0;
  Mark item_;  // the item being read
  std::size_t text_ = 0;  // where its text starts, past the blanks after the comma
  ColumnMark mark_ = kNoMark;  // its key
  std::uint8_t counted_ = 0;  // its Counted bits
  Reason refused_ = Reason::kNone;
  DerivedName derived_ = kDerivedNames;  // the derived name its output name spells
  ItemList& items_;
  ListModel& m_;
};

constexpr std::size_t kListRead = static_cast<std::size_t>(-1);

Reason read_by_tokens(std::string_view s, ItemList& items, ListModel& model, std::size_t start,
                      bool hand_back, std::size_t& next);

}  // namespace

// The two readers take turns: the token path reads the item the byte
// reader stopped in, and hands the list back after it.
Reason read_list(std::string_view s, ItemList& items, ListModel& model) {
  model.budget = record_budget(s.size());
  SimpleListReader simple(s, items, model);
  std::size_t next = 0;
  for (;;) {
    if (simple.read(next)) return Reason::kNone;
    if (simple.refused() != Reason::kNone) return simple.refused();
    const Reason r = read_by_tokens(s, items, model, simple.resume_at(), true, next);
    if (r != Reason::kNone || next == kListRead) return r;
  }
}

Reason read_list_by_tokens(std::string_view s, ItemList& items, ListModel& model) {
  model.budget = record_budget(s.size());
  std::size_t next;
  return read_by_tokens(s, items, model, 0, false, next);
}

namespace {

// The item [b, e) of `s` without the blanks around it, as items are filed.
Item trimmed_item(std::string_view s, std::size_t b, std::size_t e) {
  while (b < e && is_trim(s[b])) ++b;
  while (b < e && is_trim(s[e - 1])) --e;
  return {to_offset(b), to_offset(e - b), kNoMark};
}

// The token path from `start`: 0, or the start of an item after a comma
// outside brackets, where the items before it stand read. There the
// stream's state is the same whatever those items held: no bracket open,
// no BY list, the list's opening passed. With `hand_back`, it returns at
// the first such comma after an item it read, with `next` just after it;
// else, and at the list's end, `next` is kListRead.
Reason read_by_tokens(std::string_view s, ItemList& items, ListModel& model, std::size_t start,
                      bool hand_back, std::size_t& next) {
  next = kListRead;
  SqlTokens lex(s);
  lex.seek(start);
  BracketStack brackets;
  OrdinalGuard ordinals;
  ItemReader reader(s, model);
  long depth = 0;
  // Depth inside the '(' of the outermost open subquery; with none, deeper
  // than any bracket, so that one comparison says whether a token is inside.
  constexpr long kNoSubquery = std::numeric_limits<long>::max();
  long sub_depth = kNoSubquery;
  // The leading DISTINCT / ALL of the first item.
  enum Prefix : std::uint8_t { kOpening, kAfterDistinct, kDone };
  Prefix prefix = start == 0 ? kOpening : kDone;
  Tok last_kind = start == 0 ? Tok::kEnd : Tok::kComma;  // for IS DISTINCT FROM, AS from
  Keyword last_keyword = Keyword::kNone;
  std::size_t last_end = start;
  auto next_is = [&](std::size_t i, char c) { return i + 1 < s.size() && s[i + 1] == c; };
  reader.begin(items.size());
  for (;;) {
    const Token t = lex.next();
    const bool in_sub = depth >= sub_depth;
    // Most tokens are plain words past the list's opening: their own path.
    if (t.kind == Tok::kWord && t.keyword == Keyword::kNone && prefix == kDone) {
      if (is_placeholder(s, t)) return Reason::kParameter;  // $1
      if (ordinals.active()) {
        if (const Reason r = ordinals.token(s, t, in_sub); r != Reason::kNone) return r;
      } else {
        ordinals.plain_word();
      }
      if (const Reason r = reader.plain_word(t, depth, in_sub); r != Reason::kNone) return r;
      last_kind = Tok::kWord;
      last_keyword = Keyword::kNone;
      last_end = t.end;
      continue;
    }
    switch (t.kind) {
      case Tok::kEnd:  // no FROM ends the list
        return brackets.empty() ? Reason::kNoMatch : Reason::kBrackets;
      case Tok::kRefused:
        return t.reason;
      case Tok::kComment:
        // A line comment would swallow the items moved behind it, and an
        // optimizer hint (/*+ ... */) is one only right after SELECT; a
        // plain block comment moves with its item, or stays in front. One
        // that opens an item would land in front (and stay there).
        if (s[t.begin] == '-' || last_kind == Tok::kComma ||
            (s[t.begin + 2] == '+' && (items.size() != 0 || prefix == kDone)))
          return Reason::kComment;
        last_end = t.end;
        continue;
      case Tok::kSemicolon:
        return Reason::kStatementEnd;
      case Tok::kOperator:
        if (t.first(s) == ':' && next_is(t.begin, '=')) return Reason::kAssignment;  // @v := expr
        break;
      case Tok::kOpen:
        brackets.open(closer_of(t.first(s)));
        break;
      case Tok::kClose:
        if (!brackets.close(t.first(s))) return Reason::kBrackets;
        break;
      case Tok::kWord:
        if (t.keyword == Keyword::kFrom && depth == 0 && last_kind != Tok::kDot &&
            last_keyword != Keyword::kAs) {
          // IS [NOT] DISTINCT FROM: the FROM of an expression.
          if (last_kind == Tok::kWord && last_keyword == Keyword::kDistinct)
            return Reason::kExpressionFrom;
          if (last_kind == Tok::kEnd || !is_space(s[t.begin - 1]) || t.end == s.size() ||
              !is_space(s[t.end]))
            return Reason::kNoMatch;
          reader.finish();
          if (start < last_end) items.push_back(trimmed_item(s, start, last_end));
          model.list_len = last_end;
          return Reason::kNone;
        }
        // FROM as a name (a AS from, t . from) where a search for the
        // list's end would stop: readers of the text disagree on the list.
        if (t.keyword == Keyword::kFrom && depth == 0 && is_space(s[t.begin - 1]) &&
            t.end < s.size() && is_space(s[t.end]))
          return Reason::kNoMatch;
        if (t.keyword == Keyword::kSetOperator && !in_sub) return Reason::kSetOperator;
        if ((t.keyword == Keyword::kSelect || t.keyword == Keyword::kWith) &&
            last_kind == Tok::kOpen && sub_depth == kNoSubquery)
          sub_depth = depth;
        break;
      default:
        break;
    }
    if (is_placeholder(s, t)) return assigns(s, t) ? Reason::kAssignment : Reason::kParameter;
    if (t.kind == Tok::kComma && depth == 0) {
      if (ordinals.active()) {
        if (const Reason r = ordinals.token(s, t, in_sub); r != Reason::kNone) return r;
      }
      // IS [NOT] DISTINCT would take the FROM after the list.
      if (last_kind == Tok::kWord && last_keyword == Keyword::kDistinct)
        return Reason::kExpressionFrom;
      // Moved last, an item ending in '.' or AS would take FROM as a name.
      if (last_kind == Tok::kDot || last_keyword == Keyword::kAs) return Reason::kNoMatch;
      reader.finish();
      items.push_back(trimmed_item(s, start, t.begin));
      if (over_budget(items.size(), model.uses.size(), model.budget)) return Reason::kTooManyNames;
      if (hand_back && ordinals.idle()) {
        next = t.end;
        return Reason::kNone;
      }
      reader.begin(items.size());
      start = t.end;
      prefix = kDone;
      last_kind = t.kind;
      last_keyword = Keyword::kNone;
      last_end = t.end;
      continue;
    }
    // Outside a BY list only words and '.' matter to the guard.
    if (ordinals.active() || t.kind == Tok::kWord || t.kind == Tok::kDot) {
      if (const Reason r = ordinals.token(s, t, in_sub); r != Reason::kNone) return r;
    }
    last_kind = t.kind;
    last_keyword = t.keyword;
    last_end = t.end;
    if (prefix != kDone) {
      const Keyword k = t.kind == Tok::kWord ? t.keyword : Keyword::kNone;
      if (prefix == kOpening && (k == Keyword::kDistinct || k == Keyword::kAll)) {
        prefix = k == Keyword::kDistinct ? kAfterDistinct : kDone;
        model.distinct = k == Keyword::kDistinct;
        continue;
      }
      if (prefix == kAfterDistinct && k == Keyword::kOn) return Reason::kDistinctOn;
      prefix = kDone;
    }
    // A bracket is read at the depth it stands at.
    if (t.kind == Tok::kClose) {
      --depth;
      if (depth < sub_depth) sub_depth = kNoSubquery;
    }
    if (const Reason r = reader.token(t, depth, in_sub); r != Reason::kNone) return r;
    if (t.kind == Tok::kOpen) ++depth;
  }
}

}  // namespace

std::string_view marked_column(std::string_view text) {
  while (!text.empty() && is_trim(text.back())) text.remove_suffix(1);
  std::size_t b = text.size();
  while (b > 0 && !is_trim(text[b - 1])) --b;
  return text.substr(b);
}

Reason list_rules_of_calls(std::string_view l, const ListModel& m, const ItemList& items) {
  if (items.size() < 2) return Reason::kNone;
  if (m.unknown_calls >= 2) return Reason::kCallOrder;
  if (m.minmax_items >= 2) {
    // A column read outside the aggregates; keywords (NOT, IS NULL) are none.
    const auto column = [&](std::size_t off, std::size_t len) {
      return !(word_traits(l.substr(off, len)) & (kTakesOperand | kNeverAlias));
    };
    for (const NameUse& u : m.uses)
      if (u.bare && column(u.off, u.len)) return Reason::kBareColumn;
    // A marked column's names, its qualifiers too, are all bare.
    for (const Item& it : items) {
      if (it.key == kNoMark) continue;
      const std::string_view text = marked_column(l.substr(it.off, it.len));
      std::size_t b = static_cast<std::size_t>(text.data() - l.data());
      const std::size_t end = b + text.size();
      for (std::size_t e = b; e <= end; ++e)
        if (e == end || l[e] == '.') {
          if (column(b, e - b)) return Reason::kBareColumn;
          b = e + 1;
        }
    }
  }
  return Reason::kNone;
}

}  // namespace dravik::detail
