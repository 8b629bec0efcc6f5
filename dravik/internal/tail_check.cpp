#include "dravik/internal/tail_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "dravik/internal/chunk_masks.h"
#include "dravik/internal/ordinal_guard.h"
#include "dravik/internal/sql_tokens.h"

namespace dravik::detail {
namespace {

// How the skim treats a byte while no BY list is open. The token stream must see
// every token that could refuse or open a list: the words listed below,
// quotes and the word glued to one, comment markers, '[' and every byte it
// would refuse. Brackets are counted as they pass, so that a set
// operator or a BY list is known to stand in a subquery or not. Blanks,
// operators, digits and other words pass: outside a BY
// list they change nothing.
enum Skim : std::uint8_t { kPass, kLook, kLetter, kQuoteByte, kDashByte, kSlashByte, kParen };

struct SkimTable {
  std::array<Skim, 256> skim{};
  WordLengths lengths{};
  // Most words of a listed first letter (WHERE, IS) differ in the second.
  WordSeconds seconds{};
};

// `flags`: the lexicon's words the tail reacts to (kTailWakes: BY opens a
// list, SELECT and WITH a subquery, INTO the token stream refuses, set
// operators refuse outside subqueries; with kLimits, after DISTINCT or
// beside a window, also FETCH, LIMIT, OFFSET), `words` their first letters
// and lengths, `seconds` their first and second letters.
constexpr SkimTable skim_table(const WordLengths& words, const WordSeconds& seconds) {
  SkimTable t;
  t.lengths = words;
  t.seconds = seconds;
  for (int c = 0; c < 256; ++c) t.skim[c] = kLook;
  for (int c : {'\t', '\n', '\r', ' '}) t.skim[c] = kPass;
  for (int c = '0'; c <= '9'; ++c) t.skim[c] = kPass;
  for (int c = 'a'; c <= 'z'; ++c) t.skim[c] = t.skim[c - 32] = t.lengths[c] != 0 ? kLetter : kPass;
  for (char c : std::string_view("_+*%<>=!~^&|:?@,.;"))
    t.skim[static_cast<unsigned char>(c)] = kPass;
  t.skim['{'] = t.skim['}'] = kPass;
  for (char c : std::string_view("()]")) t.skim[static_cast<unsigned char>(c)] = kParen;
  // Every byte the token stream opens a quote with.
  for (int c = 0; c < 256; ++c)
    if (tokens_impl::kLex[c] == tokens_impl::kLexQuote) t.skim[c] = kQuoteByte;
  t.skim['-'] = kDashByte;
  t.skim['/'] = kSlashByte;
  return t;
}
inline constexpr SkimTable kTailSkim = skim_table(kTailWakeLengths, kTailWakeSeconds);
inline constexpr SkimTable kDistinctTailSkim = skim_table(kTailLimitLengths, kTailLimitSeconds);

// The second-letter filter needs words of two letters or more, each a-z.
constexpr bool seconds_fit(const SkimTable& t, std::uint8_t flags) {
  for (const Word& w : kLexicon)
    if ((w.flags & flags) && (w.text.size() < 2 || w.text[1] < 'a' || w.text[1] > 'z')) return false;
  for (int c = 0; c < 256; ++c)
    if ((t.seconds[c] != 0) != (t.lengths[c] != 0)) return false;
  return true;
}
static_assert(seconds_fit(kTailSkim, kTailWakes) && seconds_fit(kDistinctTailSkim, kTailWakes | kLimits),
              "listed words have a second letter");

constexpr long kNoDepth = -1;

// Depth in parentheses and square brackets from the tail's start (a stray
// ']' closes a '(' for some reader; braces, ODBC escapes to some, hold no
// subquery), and the depth inside the bracket of the outermost subquery
// open (kNoDepth when none is).
struct Depth {
  long depth = 0;
  long sub = kNoDepth;

  void paren(char c) {
    if (c == '(' || c == '[') {
      ++depth;
    } else if (--depth < sub) {
      sub = kNoDepth;
    }
  }
  bool in_subquery() const { return sub != kNoDepth && depth >= sub; }
};

// Per byte, what the chunk masks report: every byte the switch in skim()
// does not pass stops the scan, and the kLetter letters do where they open
// a word, but only where a letter that is some listed word's second letter
// follows (the switch passes the others too). A letter that ends a word
// (the alias in "t.x", "FROM t t") opens no listed word, all of two letters
// or more; a byte after it that needs a look is a stop of its own, which
// hands over the word glued to it. Built from the byte table, so a new
// listed word or quote byte reaches the masks with no edit here.
constexpr ChunkTable chunk_table_of(const SkimTable& t) {
  std::uint32_t seconds = 0;  // bit L - 'a': L is some listed word's second letter
  for (std::uint32_t s : t.seconds) seconds |= s;
  std::array<std::uint8_t, 256> cls{};
  for (int c = 0; c < 256; ++c) {
    if (t.skim[c] == kLetter) cls[c] |= kListedClass;
    else if (t.skim[c] != kPass) cls[c] |= kStopClass;
    if (kClass[c] & kTagStart) cls[c] |= kWordClass;
    if (kClass[c] & kTagChar) cls[c] |= kWordCharClass;
    const unsigned letter = static_cast<unsigned>(c | 0x20) - 'a';
    const bool is_letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    if ((is_letter && (seconds >> letter & 1)) || c >= 0x80) cls[c] |= kFollowClass;
  }
  return chunk_table(cls);
}
inline constexpr ChunkTable kTailChunks = chunk_table_of(kTailSkim);
inline constexpr ChunkTable kDistinctTailChunks = chunk_table_of(kDistinctTailSkim);
static_assert(high_bytes_only_stop(kTailChunks.cls) && high_bytes_only_stop(kDistinctTailChunks.cls),
              "the vector paths take bytes >= 0x80 for stops");
static_assert(kTailChunks.cls[' '] == 0 && kDistinctTailChunks.cls[' '] == 0,
              "the partial chunk's padding holds nothing");

// The tail's chunks (from multiples of 64 bytes), the masks of the last
// one looked at kept while the token stream reads a token inside it.
class TailChunks {
 public:
  TailChunks(std::string_view s, std::size_t readable_before, const ChunkTable& t)
      : p_(reinterpret_cast<const unsigned char*>(s.data())), n_(s.size()), before_(readable_before),
        table_(t), path_(path()) {}

  // The masks of the chunk at `base` (< the tail's size).
  const ChunkMasks& at(std::size_t base) {
    if (base == base_) return masks_;
    base_ = base;
    const std::size_t left = n_ - base;
    if (left >= kChunk) {
      masks_ = path_.classify(p_ + base, table_, after_word(base));
      return masks_;
    }
    // The last, partial chunk; under 32 bytes, half as many are classified.
    const bool half = left < kHalfChunk;
    const std::size_t width = half ? kHalfChunk : kChunk;
    const auto classify = half ? path_.classify_half : path_.classify;
    if (n_ + before_ >= width) {
      // The `width` bytes that end the tail, shifted down. They start
      // before `base`, so only a byte at the tail's start reads a byte
      // before it as the one before a word, and skim() reads a listed
      // letter there whatever the masks say.
      const std::size_t shift = width - left;
      const ChunkMasks m = classify(p_ + n_ - width, table_, false);
      masks_ = {m.events >> shift, m.listed >> shift, m.word_chars >> shift};
    } else {
      // Blanks after the end, which hold nothing.
      unsigned char pad[kChunk];
      std::memset(pad, ' ', width);
      std::memcpy(pad, p_ + base, left);
      masks_ = classify(pad, table_, after_word(base));
    }
    return masks_;
  }

  // The first chunk from `base` on that may hold an event, or the tail's size.
  std::size_t next(std::size_t base) {
    if (base >= n_) return n_;
    if (std::size_t whole = (n_ - base) / kChunk; whole != 0) {
      // The chunk right after one with events mostly has some too: its
      // masks at once, then the search past it.
      if (at(base).events != 0) return base;
      base += kChunk;
      if (--whole != 0) {
        const std::size_t k = path_.find(p_ + base, whole, table_, after_word(base));
        if (k < whole) return base + k * kChunk;
        base += whole * kChunk;
      }
    }
    return base < n_ && at(base).events != 0 ? base : n_;
  }

 private:
  // chunk_path() once, not a call per tail.
  static const ChunkPath& path() {
    static const ChunkPath& chosen = chunk_path();
    return chosen;
  }

  bool after_word(std::size_t base) const {
    return base != 0 && (table_.cls[p_[base - 1]] & kWordClass);
  }

  const unsigned char* p_;
  std::size_t n_;
  std::size_t before_;
  const ChunkTable& table_;
  const ChunkPath& path_;
  std::size_t base_ = static_cast<std::size_t>(-1);
  ChunkMasks masks_{};
};

// The first position from `lo` at which the token stream must read, or n;
// counts the parentheses it passes in `d`. `lo` is a token boundary no
// token of the result may start before. Visits only the bytes the chunk
// masks name; passing one of them, the switch says where the next may be.
// Inlined in both callers, which keep the masks in registers.
[[gnu::always_inline]] inline std::size_t skim(const SkimTable& table, TailChunks& chunks,
                                               std::string_view s, std::size_t lo, Depth& d) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  // The start of the identifier run holding `k`, not before `lo`.
  auto run_start = [&](std::size_t k) {
    while (k > lo && (kClass[p[k - 1]] & kIdent)) --k;
    return k;
  };
  if (lo >= n) return n;
  std::size_t base = lo & ~(kChunk - 1);
  const ChunkMasks* masks = &chunks.at(base);
  // A listed letter at `lo` opens a word whatever stands before it.
  const std::uint64_t from = std::uint64_t{1} << (lo - base);
  std::uint64_t m = (masks->events | (masks->listed & from)) & ~(from - 1);
  std::size_t i = lo;  // the bytes before i are passed
  for (;;) {
    for (; m != 0; m &= m - 1) {
      const std::size_t k = base + static_cast<std::size_t>(__builtin_ctzll(m));
      if (k < i) continue;  // inside a word or parameter passed whole
      i = k + 1;
      switch (table.skim[p[k]]) {
        case kPass:  // not in the masks
          continue;
        case kParen:
          d.paren(static_cast<char>(p[k]));
          continue;
        case kLetter: {
          // After a digit: 1UNION is a number and a word, x1union one word.
          if (k != lo && (kClass[p[k - 1]] & kIdent)) return run_start(k);
          // Another second letter: no listed word. Its other letters are no
          // events; a digit among them makes the rest wake the stream, which
          // reads the word as the plain word it is.
          if (k + 1 < n && !second_may_be_listed(table.seconds, static_cast<char>(p[k]),
                                                  static_cast<char>(p[k + 1])))
            continue;
          // A word of a listed word's first letter and length goes to the
          // stream; any other is a plain word, passed whole. One glued to a
          // quote or running on into '$' or a byte >= 0x80 goes there too:
          // that byte is an event, which hands over the whole run.
          const std::size_t after = k + 1 - base;
          const std::uint64_t rest = after < kChunk ? ~masks->word_chars >> after : 0;
          std::size_t j = base + kChunk;  // the word's end
          if (rest != 0)
            j = k + 1 + static_cast<std::size_t>(__builtin_ctzll(rest));
          else
            while (j < n && (kClass[p[j]] & kTagChar)) ++j;
          if (may_be_listed(table.lengths, reinterpret_cast<const char*>(p + k), j - k)) return k;
          i = j;
          continue;
        }
        case kDashByte:
          if (k + 1 < n && p[k + 1] == '-') return k;
          continue;
        case kSlashByte:
          if (k + 1 < n && (p[k + 1] == '*' || p[k + 1] == '/')) return k;
          continue;
        case kQuoteByte:
          // A string standing alone changes nothing outside a BY list (not
          // even the ordinal guard's state, which a BY resets) and is
          // passed whole; one the stream refuses goes to it, as does one
          // glued to a word (E'', q'', _utf8'').
          if (k == lo || !(kClass[p[k - 1]] & kIdent)) {
            const std::size_t e = SqlTokens::quoted_end(s, k);
            if (e == std::string_view::npos) return k;
            i = e;
            continue;
          }
          return run_start(k);
        case kLook:
          // $1, a parameter standing alone, is a word that changes nothing.
          if (p[k] == '$' && (k == lo || !(kClass[p[k - 1]] & kIdent))) {
            std::size_t j = k + 1;
            while (j < n && p[j] >= '0' && p[j] <= '9') ++j;
            if (j > k + 1 &&
                (j == n || (!(kClass[p[j]] & kIdent) && table.skim[p[j]] != kQuoteByte))) {
              i = j;
              continue;
            }
          }
          // With the word it may be glued to (a$b, a word with bytes >= 0x80).
          return k > lo ? run_start(k) : k;
      }
    }
    // A string passed may end chunks further on.
    base = chunks.next(std::max(base + kChunk, i & ~(kChunk - 1)));
    if (base >= n) return n;
    masks = &chunks.at(base);
    m = masks->events;
  }
}

// The word before the BY at `by` is ORDER.
bool ordered_by(std::string_view s, std::size_t by) {
  std::size_t e = by;
  while (e > 0 && is_space(s[e - 1])) --e;
  return e >= 5 && equals_folded(s.substr(e - 5, 5), "order") && (e == 5 || !is_ident(s[e - 6]));
}

// The tokens from `first`, where the skim woke the stream, to the verdict.
// Out of line: the tails the skim passes whole, most, set none of it up.
[[gnu::noinline]] Reason read_tokens(const SkimTable& table, TailChunks& chunks, std::string_view tail,
                                     std::size_t first, Depth& d, bool distinct, bool windows) {
  const bool limits = distinct || windows;
  SqlTokens lex(tail);
  OrdinalGuard ordinals;
  // The skim mostly wakes at a BY, whose list is read here without tokens;
  // beside a window the token reads whether it is the statement's ORDER BY.
  if (std::size_t e; !windows && (e = ordinals.open_by(tail, first, d.in_subquery())) != first) {
    first = ordinals.pass_names(tail, e);
    if (first == tail.size()) return Reason::kNone;
  }
  lex.seek(first);
  for (;;) {
    const Token t = lex.next();
    if (t.kind == Tok::kEnd) return Reason::kNone;
    if (t.kind == Tok::kRefused) return t.reason;
    switch (t.keyword) {
      case Keyword::kLimit:
      case Keyword::kOffset:
      case Keyword::kFetch:
        if (limits) return distinct ? Reason::kDistinctLimit : Reason::kWindowLimit;
        break;
      case Keyword::kSetOperator:
        if (d.depth <= 0) return Reason::kSetOperator;
        break;
      case Keyword::kBy:
        // The statement's ORDER BY beside a window: rows its keys tie on
        // come in the order of the window engines evaluate last.
        if (windows && d.depth <= 0 && ordered_by(tail, t.begin)) return Reason::kWindowLimit;
        break;
      case Keyword::kSelect:
      case Keyword::kWith:
        if (d.depth > 0 && d.sub == kNoDepth) d.sub = d.depth;
        break;
      default:
        break;
    }
    // Only a BY reads whether it stands in a subquery.
    if (const Reason r = ordinals.token(tail, t, t.keyword == Keyword::kBy && d.in_subquery());
        r != Reason::kNone)
      return r;
    if ((t.kind == Tok::kOpen || t.kind == Tok::kClose) && t.first(tail) != '{' &&
        t.first(tail) != '}')
      d.paren(t.first(tail));
    // Most of a BY list is names and commas, passed without tokens.
    const std::size_t next =
        ordinals.active() ? ordinals.pass_names(tail, lex.pos()) : skim(table, chunks, tail, lex.pos(), d);
    if (next == tail.size()) return Reason::kNone;
    lex.seek(next);
  }
}

}  // namespace

Reason check_tail(std::string_view tail, bool distinct, bool windows, std::size_t readable_before) {
  const bool limits = distinct || windows;
  const SkimTable& table = limits ? kDistinctTailSkim : kTailSkim;
  TailChunks chunks(tail, readable_before, limits ? kDistinctTailChunks : kTailChunks);
  Depth d;
  const std::size_t first = skim(table, chunks, tail, 0, d);
  if (first == tail.size()) return Reason::kNone;
  return read_tokens(table, chunks, tail, first, d, distinct, windows);
}

}  // namespace dravik::detail
