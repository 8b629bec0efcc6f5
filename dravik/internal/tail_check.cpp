#include "dravik/internal/tail_check.h"

#include <array>
#include <cstdint>

#include "dravik/internal/ordinal_guard.h"
#include "dravik/internal/sql_tokens.h"

namespace dravik::detail {
namespace {

// How the skim treats a byte while no BY list is open. The stream must see
// every token that could refuse or open a list: the words listed below,
// quotes and the word glued to one, comment markers, '[' and every byte it
// would refuse. Blanks, operators, brackets, digits and other words pass:
// outside a BY list they change nothing, and bracket depth counts only
// relative to the BY.
enum Skim : std::uint8_t { kPass, kLook, kLetter, kQuoteByte, kDashByte, kSlashByte };

// The words the tail reacts to: BY opens a list, the rest the stream
// refuses wherever they stand; after DISTINCT also FETCH, LIMIT, OFFSET.
constexpr std::string_view kTailWords[] = {"by", "except", "intersect", "into", "minus", "union"};
constexpr std::string_view kAfterDistinctWords[] = {"fetch", "limit", "offset"};

struct SkimTable {
  std::array<Skim, 256> skim{};
  WordLengths lengths{};
};

template <std::size_t... N>
constexpr SkimTable skim_table(const std::string_view (&... words)[N]) {
  SkimTable t;
  t.lengths = word_lengths(words...);
  for (int c = 0; c < 256; ++c) t.skim[c] = kLook;
  for (int c : {'\t', '\n', '\r', ' '}) t.skim[c] = kPass;
  for (int c = '0'; c <= '9'; ++c) t.skim[c] = kPass;
  for (int c = 'a'; c <= 'z'; ++c) t.skim[c] = t.skim[c - 32] = t.lengths[c] != 0 ? kLetter : kPass;
  for (char c : std::string_view("_+*%<>=!~^&|:?@,.(){}];"))
    t.skim[static_cast<unsigned char>(c)] = kPass;
  t.skim['\''] = t.skim['"'] = t.skim['`'] = kQuoteByte;
  t.skim['-'] = kDashByte;
  t.skim['/'] = kSlashByte;
  return t;
}
inline constexpr SkimTable kTailSkim = skim_table(kTailWords);
inline constexpr SkimTable kDistinctTailSkim = skim_table(kTailWords, kAfterDistinctWords);

// The first position from `i` at which the stream must lex, or n. `lo`
// is a token boundary no token of the result may start before.
std::size_t skim(const SkimTable& table, std::string_view s, std::size_t i, std::size_t lo) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  // The start of the identifier run holding `k`, not before `lo`.
  auto run_start = [&](std::size_t k) {
    while (k > lo && (kClass[p[k - 1]] & kIdent)) --k;
    return k;
  };
  for (;; ++i) {
    // Most bytes pass: the tight loop takes them, and a word that opens
    // with no keyword letter at once, to its first byte other than A-Z a-z
    // 0-9 _ (a '$', a byte >= 0x80 or a quote there stops the skim below).
    while (i < n) {
      const Skim k = table.skim[p[i]];
      if (k != kPass) break;
      if (kClass[p[i]] & kTagStart)
        while (++i < n && (kClass[p[i]] & kTagChar)) {
        }
      else
        ++i;
    }
    if (i == n) return n;
    switch (table.skim[p[i]]) {
      case kPass:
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

}  // namespace

Reason check_tail(std::string_view tail, bool distinct) {
  SqlTokens lex(tail);
  OrdinalGuard ordinals;
  const SkimTable& table = distinct ? kDistinctTailSkim : kTailSkim;
  for (;;) {
    if (!ordinals.active()) {
      const std::size_t at = lex.pos();
      const std::size_t next = skim(table, tail, at, at);
      if (next == tail.size()) return Reason::kRewritten;
      lex.seek(next);
    }
    const Token t = lex.next();
    if (t.kind == Tok::kEnd) return Reason::kRewritten;
    if (t.kind == Tok::kRefused) return t.reason;
    if (distinct && (t.keyword == Keyword::kLimit || t.keyword == Keyword::kOffset ||
                     t.keyword == Keyword::kFetch))
      return Reason::kDistinctLimit;
    if (!ordinals.token(tail, t)) return Reason::kOrdinal;
  }
}

}  // namespace dravik::detail
