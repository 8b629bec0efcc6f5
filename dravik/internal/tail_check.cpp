#include "dravik/internal/tail_check.h"

#include <array>
#include <cstdint>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  std::array<char, 26> letters{};  // the kLetter letters, lower case
  int letter_count = 0;
};

// `words`: the first letters and lengths of the lexicon's words the tail
// reacts to (kTailWakes: BY opens a list, SELECT and WITH a subquery, INTO
// the token stream refuses, set operators refuse outside subqueries; with
// kLimits, after DISTINCT or beside a window, also FETCH, LIMIT, OFFSET).
constexpr SkimTable skim_table(const WordLengths& words) {
  SkimTable t;
  t.lengths = words;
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
  for (int c = 'a'; c <= 'z'; ++c)
    if (t.skim[c] == kLetter) t.letters[t.letter_count++] = static_cast<char>(c);
  return t;
}
inline constexpr SkimTable kTailSkim = skim_table(kTailWakeLengths);
inline constexpr SkimTable kDistinctTailSkim = skim_table(kTailLimitLengths);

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

// The bytes the block skim below stops at, besides the kLetter letters:
// exactly those the table does not pass (checked at compile time).
constexpr bool stops_block(unsigned c) {
  if (c < 0x20) return c != '\t' && c != '\n' && c != '\r';
  if (c >= 0x7f) return true;
  return std::string_view("\"'`#$()-/[\\]").find(static_cast<char>(c)) != std::string_view::npos;
}

constexpr bool blocks_agree(const SkimTable& t) {
  for (unsigned c = 0; c < 256; ++c) {
    const bool looked = t.skim[c] != kPass && t.skim[c] != kLetter;
    if (looked != stops_block(c)) return false;
  }
  return true;
}
static_assert(blocks_agree(kTailSkim) && blocks_agree(kDistinctTailSkim),
              "the block skim stops where the byte table looks");

#if defined(__SSE2__)
// From `i`, passes whole 16-byte blocks that hold nothing the byte loop
// would look at: no byte stops_block() names, and no kLetter letter that
// starts a word (one inside a word of other letters stays in it). Returns
// the first byte to look at, or where fewer than 16 bytes are left.
struct BlockLetters {
  explicit BlockLetters(const SkimTable& t) : count(t.letter_count) {
    for (int k = 0; k < count; ++k) v[k] = _mm_set1_epi8(t.letters[k]);
  }
  __m128i v[26];
  int count;
};

std::size_t skip_blocks(const BlockLetters& letters, const unsigned char* p, std::size_t n,
                        std::size_t i, std::size_t lo) {
  const auto eq = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    // Letters and '_': a letter after one of them is inside a word.
    const __m128i letter = _mm_cmplt_epi8(_mm_xor_si128(_mm_sub_epi8(lower, _mm_set1_epi8('a')), flip),
                                          _mm_set1_epi8(static_cast<char>(26 ^ 0x80)));
    __m128i after_word = _mm_slli_si128(_mm_or_si128(letter, eq(v, '_')), 1);
    if (i != lo && (kClass[p[i - 1]] & kTagStart))
      after_word = _mm_or_si128(after_word, _mm_cvtsi32_si128(0xff));
    __m128i listed = _mm_setzero_si128();
    for (int k = 0; k < letters.count; ++k)
      listed = _mm_or_si128(listed, _mm_cmpeq_epi8(lower, letters.v[k]));
    // Control bytes but HT LF CR, and (signed, below 0x20 too) bytes >= 0x80.
    const __m128i blank = _mm_or_si128(_mm_or_si128(eq(v, '\t'), eq(v, '\n')), eq(v, '\r'));
    __m128i look = _mm_andnot_si128(blank, _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
    // DEL, " # $, ' ( ), [ \ ], and - / `.
    const auto in = [&](char from, char to) {
      return _mm_cmplt_epi8(_mm_xor_si128(_mm_sub_epi8(v, _mm_set1_epi8(from)), flip),
                            _mm_set1_epi8(static_cast<char>((to - from + 1) ^ 0x80)));
    };
    look = _mm_or_si128(look, _mm_or_si128(eq(v, 0x7f), in('"', '$')));
    look = _mm_or_si128(look, _mm_or_si128(in('\'', ')'), in('[', ']')));
    look = _mm_or_si128(look, eq(v, '-'));
    look = _mm_or_si128(look, _mm_or_si128(eq(v, '/'), eq(v, '`')));
    const int m = _mm_movemask_epi8(_mm_or_si128(look, _mm_andnot_si128(after_word, listed)));
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
  return i;
}
#endif

// The first position from `i` at which the token stream must read, or n; counts
// the parentheses it passes in `d`. `lo` is a token boundary no token of
// the result may start before.
#if !defined(__SSE2__)
struct BlockLetters {};
#endif

// `letters`: where not null, whole blocks pass at a time.
std::size_t skim(const SkimTable& table, std::string_view s, std::size_t i, std::size_t lo,
                 Depth& d, [[maybe_unused]] const BlockLetters* letters) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  // The start of the identifier run holding `k`, not before `lo`.
  auto run_start = [&](std::size_t k) {
    while (k > lo && (kClass[p[k - 1]] & kIdent)) --k;
    return k;
  };
  for (;; ++i) {
#if defined(__SSE2__)
    if (letters != nullptr && n - i >= 16) i = skip_blocks(*letters, p, n, i, lo);
#endif
    // Most bytes pass: the tight loop takes them, and a word that opens
    // with no keyword letter at once, to its first byte other than A-Z a-z
    // 0-9 _ (a '$', a byte >= 0x80 or a quote there stops the skim below).
    while (i < n) {
      if (table.skim[p[i]] != kPass) break;
      if (kClass[p[i]] & kTagStart)
        while (++i < n && (kClass[p[i]] & kTagChar)) {
        }
      else
        ++i;
    }
    if (i == n) return n;
    switch (table.skim[p[i]]) {
      case kPass:  // taken by the tight loop
        continue;
      case kParen:
        d.paren(static_cast<char>(p[i]));
        continue;
      case kLetter: {
        // After a digit: 1UNION is a number and a word, x1union one word.
        if (i != lo && (kClass[p[i - 1]] & kIdent)) return run_start(i);
        // A word of a listed word's first letter and length goes to the
        // stream, as does one glued to a quote or running on into '$' or a
        // byte >= 0x80; any other is a plain word, as the tight loop's are.
        std::size_t j = i + 1;
        while (j < n && (kClass[p[j]] & kTagChar)) ++j;
        if (may_be_listed(table.lengths, reinterpret_cast<const char*>(p + i), j - i)) return i;
        if (j < n && ((kClass[p[j]] & kIdent) || table.skim[p[j]] == kQuoteByte)) return i;
        i = j - 1;
        continue;
      }
      case kDashByte:
        if (i + 1 < n && p[i + 1] == '-') return i;
        continue;
      case kSlashByte:
        if (i + 1 < n && (p[i + 1] == '*' || p[i + 1] == '/')) return i;
        continue;
      case kLook:
        // $1, a parameter standing alone, is a word that changes nothing.
        if (p[i] == '$' && (i == lo || !(kClass[p[i - 1]] & kIdent))) {
          std::size_t j = i + 1;
          while (j < n && p[j] >= '0' && p[j] <= '9') ++j;
          if (j > i + 1 &&
              (j == n || (!(kClass[p[j]] & kIdent) && table.skim[p[j]] != kQuoteByte))) {
            i = j - 1;
            continue;
          }
        }
        [[fallthrough]];
      case kQuoteByte:
        // With the word it may be glued to (E'', q'', a$b, a word with
        // bytes >= 0x80).
        return i > lo ? run_start(i) : i;
    }
  }
}

// The word before the BY at `by` is ORDER.
bool ordered_by(std::string_view s, std::size_t by) {
  std::size_t e = by;
  while (e > 0 && is_space(s[e - 1])) --e;
  return e >= 5 && equals_folded(s.substr(e - 5, 5), "order") && (e == 5 || !is_ident(s[e - 6]));
}

}  // namespace

Reason check_tail(std::string_view tail, bool distinct, bool windows) {
  SqlTokens lex(tail);
  OrdinalGuard ordinals;
  Depth d;
  const bool limits = distinct || windows;
  const SkimTable& table = limits ? kDistinctTailSkim : kTailSkim;
  // Blocks pay off on long tails; a short one is cheaper byte by byte.
  constexpr std::size_t kBlocksFrom = 256;
  std::optional<BlockLetters> letters;
#if defined(__SSE2__)
  if (tail.size() >= kBlocksFrom) letters.emplace(table);
#endif
  const BlockLetters* blocks = letters ? &*letters : nullptr;
  for (;;) {
    if (!ordinals.active()) {
      const std::size_t at = lex.pos();
      const std::size_t next = skim(table, tail, at, at, d, blocks);
      if (next == tail.size()) return Reason::kNone;
      lex.seek(next);
    }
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
    if (const Reason r = ordinals.token(tail, t, d.in_subquery()); r != Reason::kNone)
      return r;
    if ((t.kind == Tok::kOpen || t.kind == Tok::kClose) && t.first(tail) != '{' &&
        t.first(tail) != '}')
      d.paren(t.first(tail));
  }
}

}  // namespace dravik::detail
