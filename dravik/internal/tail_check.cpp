#include "dravik/internal/tail_check.h"

#include <array>
#include <cstdint>

#include "dravik/internal/ordinal_guard.h"
#include "dravik/internal/sql_tokens.h"

namespace dravik::detail {
namespace {

// How the skim treats a byte while no BY list is open. The stream must see
// every token that could refuse or open a list: words that may be BY, a set
// operator or INTO, quotes and the word glued to one, comment markers, '['
// and every byte it would refuse. Blanks, operators, brackets, digits and
// other words pass: outside a BY list they change nothing, and bracket
// depth counts only relative to the BY.
enum Skim : std::uint8_t { kPass, kLook, kLetter, kQuoteByte, kDashByte, kSlashByte };

constexpr std::array<Skim, 256> skim_table(std::string_view letters) {
  std::array<Skim, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = kLook;
  for (int c : {'\t', '\n', '\r', ' '}) t[c] = kPass;
  for (int c = '0'; c <= '9'; ++c) t[c] = kPass;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 32] = kPass;
  for (char c : letters)
    t[static_cast<unsigned char>(c)] = t[static_cast<unsigned char>(c - 32)] = kLetter;
  for (char c : std::string_view("_+*%<>=!~^&|:?@,.(){}];"))
    t[static_cast<unsigned char>(c)] = kPass;
  t['\''] = t['"'] = t['`'] = kQuoteByte;
  t['-'] = kDashByte;
  t['/'] = kSlashByte;
  return t;
}
// BY, EXCEPT, INTERSECT, INTO, MINUS, UNION; after DISTINCT also FETCH,
// LIMIT, OFFSET. A word the stream refuses anywhere needs its first letter
// here, or a tail holding it is passed over.
inline constexpr std::array<Skim, 256> kTailSkim = skim_table("beimu");
inline constexpr std::array<Skim, 256> kDistinctTailSkim = skim_table("beimuflo");

// The first position from `i` at which the stream must lex, or n. `lo`
// is a token boundary no token of the result may start before.
std::size_t skim(const std::array<Skim, 256>& table, std::string_view s, std::size_t i,
                 std::size_t lo) {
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
      const Skim k = table[p[i]];
      if (k != kPass) break;
      if (kClass[p[i]] & kTagStart)
        while (++i < n && (kClass[p[i]] & kTagChar)) {
        }
      else
        ++i;
    }
    if (i == n) return n;
    switch (table[p[i]]) {
      case kPass:
        continue;
      case kLetter:
        if (i == lo) return i;
        // After a digit: 1UNION is a number and a word, x1union one word.
        return (kClass[p[i - 1]] & kIdent) ? run_start(i) : i;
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
              (j == n || (!(kClass[p[j]] & kIdent) && table[p[j]] != kQuoteByte))) {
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
  const auto& table = distinct ? kDistinctTailSkim : kTailSkim;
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
