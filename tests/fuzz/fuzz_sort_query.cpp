// dravik_sort_query on arbitrary bytes.
//
// Whatever the input, the call returns, and either the statement comes back
// unchanged or only the column list of the first match changed: the head
// before it and the tail after it are byte-identical, the multiset of trimmed,
// non-empty items is the same, the items come out in column order joined
// by ", ", a leading DISTINCT / DISTINCT ON (...) / ALL stays in front, and
// sorting the output again gives the output.
// The list is located by a direct reading of the rule (the statement's own
// SELECT and its blanks, then everything up to the first \s+FROM\s outside
// brackets, quotes and block comments), not by the code under test.
//
// A rewrite is also refused where reordering might change what the statement
// does; those checks flag only what every reasonable reading of the rules
// agrees on (word boundaries taken broadly, ambiguous tails skipped), so a
// more cautious sorter never trips them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/sort_query.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::show;

bool is_ws(unsigned char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }
bool is_line_end(unsigned char c) { return c == '\n' || c == '\r'; }
bool is_trim(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
// Broad on purpose: a word boundary is only assumed where no dialect could
// see an identifier character.
bool is_ident(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '$' || c >= 0x80;
}

bool ieq_at(std::string_view s, std::size_t i, std::string_view word_lower) {
  if (i + word_lower.size() > s.size()) return false;
  for (std::size_t k = 0; k < word_lower.size(); ++k)
    if (fold(static_cast<unsigned char>(s[i + k])) != static_cast<unsigned char>(word_lower[k]))
      return false;
  return true;
}

bool word_at(std::string_view s, std::size_t i, std::string_view word_lower) {
  if (!ieq_at(s, i, word_lower)) return false;
  if (i > 0 && is_ident(static_cast<unsigned char>(s[i - 1]))) return false;
  const std::size_t e = i + word_lower.size();
  return e == s.size() || !is_ident(static_cast<unsigned char>(s[e]));
}

struct Match {
  std::size_t p, q, r;  // SELECT at p, column list [q, r)
};

// The search for the first list, (SELECT\s+)(.*?)(\s+FROM\s) on one line,
// with per-position tables so each (p, k) costs O(1). A list it finds in
// the head (a comment) makes the sorter leave the statement alone.
std::optional<std::size_t> first_search_match(std::string_view s) {
  const std::size_t n = s.size();
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  std::vector<std::size_t> ws_end(n + 1, n), next_from(n + 1, n + 1), next_eol(n + 1, n);
  for (std::size_t i = n; i-- > 0;) ws_end[i] = is_ws(at(i)) ? ws_end[i + 1] : i;
  for (std::size_t i = n; i-- > 0;) {
    bool starts_from = false;
    if (is_ws(at(i))) {
      const std::size_t j = ws_end[i];
      starts_from = j + 4 < n && ieq_at(s, j, "from") && is_ws(at(j + 4));
    }
    next_from[i] = starts_from ? i : next_from[i + 1];
    next_eol[i] = is_line_end(at(i)) ? i : next_eol[i + 1];
  }
  for (std::size_t p = 0; p + 6 <= n; ++p) {
    if (!ieq_at(s, p, "select")) continue;
    const std::size_t w = ws_end[p + 6] - (p + 6);
    for (std::size_t k = w; k >= 1; --k) {
      const std::size_t q = p + 6 + k;
      const std::size_t r = next_from[q];
      if (r <= n && r <= next_eol[q]) return p;
    }
  }
  return std::nullopt;
}

bool head_is_neutral(std::string_view h);

// "\s+FROM\s" at i.
bool from_at(std::string_view s, std::size_t i) {
  if (i >= s.size() || !is_ws(static_cast<unsigned char>(s[i]))) return false;
  while (i < s.size() && is_ws(static_cast<unsigned char>(s[i]))) ++i;
  return i + 4 < s.size() && ieq_at(s, i, "from") && is_ws(static_cast<unsigned char>(s[i + 4]));
}

// The statement's own SELECT (after a neutral head) and its list: from the
// end of SELECT's blanks to the first "\s+FROM\s" outside brackets, quotes
// and block comments, on any line. None when the search finds a list in the
// head, or a line comment or an unbalanced ')' comes first.
std::optional<Match> reference_search(std::string_view s) {
  const std::size_t n = s.size();
  const auto first = first_search_match(s);
  for (std::size_t p = 0; p + 7 <= n; ++p) {
    if (!ieq_at(s, p, "select") || !is_ws(static_cast<unsigned char>(s[p + 6]))) continue;
    if (!head_is_neutral(s.substr(0, p))) continue;
    if (first && *first < p) return std::nullopt;
    std::size_t q = p + 6;
    while (q < n && is_ws(static_cast<unsigned char>(s[q]))) ++q;
    long depth = 0;
    char quote = 0;
    for (std::size_t i = q; i < n; ++i) {
      if (!quote && depth == 0 && i > q && from_at(s, i)) return Match{p, q, i};
      const char c = s[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"' || c == '`') {
        quote = c;
      } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
        const std::size_t e = s.find("*/", i + 2);
        if (e == std::string_view::npos) return std::nullopt;
        i = e + 1;
      } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
        return std::nullopt;
      } else if (c == '(' || c == '[') {
        ++depth;
      } else if ((c == ')' || c == ']') && --depth < 0) {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Quote-aware walk of a piece of text: '...', "..." and `...` are opaque,
// ( and [ nest.
struct Scan {
  bool unclosed_quote = false;
  bool backslash_in_quote = false;
  bool comment = false;
  bool dollar_quote = false;
  bool semicolon = false;
  bool unbalanced = false;
  bool into = false;
  std::vector<std::string> items;  // split at top-level commas, untrimmed
};

bool dollar_opener_at(std::string_view s, std::size_t i) {
  if (s[i] != '$') return false;
  if (i > 0 && is_ident(static_cast<unsigned char>(s[i - 1]))) return false;
  std::size_t j = i + 1;
  if (j < s.size() && s[j] == '$') return true;
  auto c = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  if (j >= s.size() || !((c(j) >= 'a' && c(j) <= 'z') || (c(j) >= 'A' && c(j) <= 'Z') || c(j) == '_'))
    return false;
  while (j < s.size() && ((c(j) >= 'a' && c(j) <= 'z') || (c(j) >= 'A' && c(j) <= 'Z') ||
                          (c(j) >= '0' && c(j) <= '9') || c(j) == '_'))
    ++j;
  return j < s.size() && s[j] == '$';
}

// `braces`: whether { } nest as well; sorters may reasonably differ there
// (JDBC escapes), so the item checks accept either reading.
Scan scan(std::string_view s, bool braces = false) {
  Scan out;
  std::string cur;
  long depth = 0;
  char quote = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == '\\') out.backslash_in_quote = true;
      if (c == quote) quote = 0;
      cur += c;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '(' || c == '[' || (braces && c == '{')) {
      ++depth;
    } else if (c == ')' || c == ']' || (braces && c == '}')) {
      if (--depth < 0) out.unbalanced = true;
    } else if (c == ',' && depth == 0) {
      out.items.push_back(cur);
      cur.clear();
      continue;
    } else if (c == ';') {
      out.semicolon = true;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      out.comment = true;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      // A block comment is opaque; an optimizer hint must stay before the
      // first item.
      if (i + 2 < s.size() && s[i + 2] == '+' && !out.items.empty()) out.comment = true;
      const std::size_t e = s.find("*/", i + 2);
      if (e == std::string_view::npos) {
        out.comment = true;
      } else {
        cur.append(s.substr(i, e + 2 - i));
        i = e + 1;
        continue;
      }
    } else if (c == '$' && dollar_opener_at(s, i)) {
      out.dollar_quote = true;
    } else if (word_at(s, i, "into")) {
      out.into = true;
    }
    cur += c;
  }
  if (quote) out.unclosed_quote = true;
  if (depth != 0) out.unbalanced = true;
  if (!cur.empty()) out.items.push_back(cur);
  return out;
}

std::string trim(std::string_view t) {
  std::size_t b = 0, e = t.size();
  while (b < e && is_trim(static_cast<unsigned char>(t[b]))) ++b;
  while (e > b && is_trim(static_cast<unsigned char>(t[e - 1]))) --e;
  return std::string(t.substr(b, e - b));
}

bool column_less(std::string_view a, std::string_view b) {
  const std::size_t m = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < m; ++i) {
    const unsigned char x = fold(static_cast<unsigned char>(a[i]));
    const unsigned char y = fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// Only whitespace, '(' and complete comments may stand before the SELECT.
bool head_is_neutral(std::string_view h) {
  std::size_t i = 0;
  while (i < h.size()) {
    const unsigned char c = static_cast<unsigned char>(h[i]);
    if (is_ws(c) || c == '(') {
      ++i;
    } else if (h.substr(i, 2) == "/*") {
      const std::size_t e = h.find("*/", i + 2);
      if (e == std::string_view::npos) return false;
      i = e + 2;
    } else if (h.substr(i, 2) == "--") {
      std::size_t e = i + 2;
      while (e < h.size() && !is_line_end(static_cast<unsigned char>(h[e]))) ++e;
      if (e == h.size()) return false;
      i = e;
    } else {
      return false;
    }
  }
  return true;
}

// A set operator, or an ORDER BY / GROUP BY whose first item is a column
// ordinal, outside parentheses of its own. Inputs whose tail a dialect
// could lex differently (comments, backslashes, dollar signs, open quotes)
// are skipped.
bool tail_binds_by_position(std::string_view t) {
  if (t.find("--") != t.npos || t.find("/*") != t.npos || t.find('\\') != t.npos ||
      t.find('$') != t.npos || t.find('#') != t.npos)
    return false;
  char quote = 0;
  long depth = 0;
  bool found = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') { quote = c; continue; }
    if (c == '(' || c == '[') { ++depth; continue; }
    if (c == ')' || c == ']') { --depth; continue; }
    if (depth > 0) continue;
    for (std::string_view w : {"union", "intersect", "except", "minus"})
      if (word_at(t, i, w)) found = true;
    if (word_at(t, i, "order") || word_at(t, i, "group")) {
      std::size_t j = i + 5;
      const std::size_t ws1 = j;
      while (j < t.size() && is_ws(static_cast<unsigned char>(t[j]))) ++j;
      if (j == ws1 || !word_at(t, j, "by")) continue;
      j += 2;
      const std::size_t ws2 = j;
      while (j < t.size() && is_ws(static_cast<unsigned char>(t[j]))) ++j;
      if (j == ws2) continue;
      const std::size_t d = j;
      while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
      if (j > d && (j == t.size() || is_ws(static_cast<unsigned char>(t[j])) || t[j] == ',' ||
                    t[j] == ')' || t[j] == ';'))
        found = true;
    }
  }
  return found && quote == 0;
}

// Prefix lengths that a leading DISTINCT, DISTINCT ON (...) or ALL may take:
// {0} without such a keyword, the keyword's own length when it is there, and
// both where a dialect could read the next byte as part of the word.
// Blanks and complete block comments from `i` on.
std::size_t skip_comments(std::string_view l, std::size_t i) {
  for (;;) {
    while (i < l.size() && is_ws(static_cast<unsigned char>(l[i]))) ++i;
    if (l.substr(i, 2) != "/*") return i;
    const std::size_t e = l.find("*/", i + 2);
    if (e == std::string_view::npos) return i;
    i = e + 2;
  }
}

std::vector<std::size_t> keyword_prefixes_at(std::string_view l);

// Leading block comments stay in front with a keyword prefix, before and
// after it.
std::vector<std::size_t> keyword_prefixes(std::string_view l) {
  const std::size_t c = l.substr(0, 2) == "/*" ? skip_comments(l, 0) : 0;
  std::vector<std::size_t> out;
  for (std::size_t e : keyword_prefixes_at(l.substr(c))) {
    out.push_back(c + e);
    // The run of comments after the prefix, up to its last "*/": the blanks
    // after it may be kept or respaced like those after the prefix.
    std::size_t k = skip_comments(l, c + e);
    while (k > c + e && is_ws(static_cast<unsigned char>(l[k - 1]))) --k;
    if (e > 0 && k >= c + e + 4 && l.substr(k - 2, 2) == "*/") out.push_back(k);
  }
  return out;
}

std::vector<std::size_t> keyword_prefixes_at(std::string_view l) {
  for (std::string_view kw : {"all", "distinct"}) {
    if (!ieq_at(l, 0, kw)) continue;
    const std::size_t e = kw.size();
    if (e < l.size() && (l[e] == '$' || static_cast<unsigned char>(l[e]) >= 0x80)) return {0, e};
    if (!word_at(l, 0, kw)) continue;
    if (kw == "all") return {e};
    std::size_t j = e;
    while (j < l.size() && is_ws(static_cast<unsigned char>(l[j]))) ++j;
    if (!word_at(l, j, "on")) return {e};
    j += 2;
    while (j < l.size() && is_ws(static_cast<unsigned char>(l[j]))) ++j;
    if (j >= l.size() || l[j] != '(') return {e};
    // DISTINCT ON (...) up to its closing parenthesis; an open one leaves the
    // list unbalanced, which is refused on its own.
    long depth = 0;
    char quote = 0;
    for (; j < l.size(); ++j) {
      const char c = l[j];
      if (quote) { if (c == quote) quote = 0; continue; }
      if (c == '\'' || c == '"' || c == '`') quote = c;
      else if (c == '(' || c == '[') ++depth;
      else if ((c == ')' || c == ']') && --depth == 0) return {j + 1};
    }
    return {e};
  }
  return {0};
}

std::size_t space_run(std::string_view s, std::size_t from, bool all_ws) {
  std::size_t i = from;
  while (i < s.size() && (all_ws ? is_ws(static_cast<unsigned char>(s[i]))
                                 : is_trim(static_cast<unsigned char>(s[i]))))
    ++i;
  return i - from;
}

// Empty when `out_list` is a sound rewrite of `in_list` after the first
// `prefix` bytes (kept verbatim; with `loose`, the blanks after them may
// differ), else what is wrong with it.
std::string judge_items(std::string_view in_list, std::string_view out_list, std::size_t prefix,
                        bool loose, bool braces) {
  if (out_list.substr(0, prefix) != in_list.substr(0, prefix)) return "keyword prefix not kept";
  const std::string_view in_rest =
      in_list.substr(prefix + (loose ? space_run(in_list, prefix, false) : 0));
  const std::string_view out_rest =
      out_list.substr(prefix + (loose ? space_run(out_list, prefix, false) : 0));
  if (prefix > 0 && is_ident(static_cast<unsigned char>(out_list[prefix - 1])) &&
      out_rest.size() == out_list.size() - prefix && !out_rest.empty() &&
      is_ident(static_cast<unsigned char>(out_rest[0])))
    return "keyword prefix glued to the first item";

  std::vector<std::string> in_items, out_items, out_trimmed;
  for (const auto& t : scan(in_rest, braces).items) in_items.push_back(trim(t));
  for (const auto& t : scan(out_rest, braces).items) out_trimmed.push_back(trim(t));
  out_items = out_trimmed;

  if (!in_items.empty() && word_at(in_items.front(), 0, "top")) return "a TOP list was reordered";

  std::string joined;
  for (std::size_t i = 0; i < out_trimmed.size(); ++i) joined += (i ? ", " : "") + out_trimmed[i];
  if (joined != out_rest) return "items not joined by \", \": " + show(out_rest);

  for (std::size_t i = 1; i < out_trimmed.size(); ++i)
    if (column_less(out_trimmed[i], out_trimmed[i - 1]))
      return "items out of order: " + show(out_trimmed[i - 1]) + " before " + show(out_trimmed[i]);

  auto non_empty_sorted = [](std::vector<std::string> v) {
    v.erase(std::remove(v.begin(), v.end(), std::string()), v.end());
    std::sort(v.begin(), v.end());
    return v;
  };
  if (non_empty_sorted(in_items) != non_empty_sorted(out_items)) return "items not kept";
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const std::string out = dravik_sort_query(in);
  // changes() says exactly whether the bytes differ, and a reason comes
  // with every unchanged statement.
  const dravik::SortedSelectList plan(in);
  FUZZ_CHECK(plan.changes() == (out != in), "changes() disagrees with the output: " + show(in));
  FUZZ_CHECK((plan.reason() == dravik::detail::Reason::kRewritten) == plan.changes(),
             "reason disagrees with changes(): " + show(in));
  if (out == in) return 0;
  // The output is canonical: sorting it again gives itself.
  FUZZ_CHECK(dravik_sort_query(out) == out, "sorting the output again changed it: " + show(in) +
                                                " -> " + show(out));

  const auto m = reference_search(in);
  FUZZ_CHECK(m.has_value(), "changed a statement without a match: " + show(in) + " -> " + show(out));
  const std::size_t n = in.size(), q = m->q, r = m->r;
  const std::string_view head(in.data(), q), tail(in.data() + r, n - r);
  const std::string detail = show(in) + " -> " + show(out);

  FUZZ_CHECK(out.size() >= q + tail.size(), "output too short: " + detail);
  FUZZ_CHECK(std::string_view(out).substr(0, q) == head, "bytes before the list changed: " + detail);
  FUZZ_CHECK(std::string_view(out).substr(out.size() - tail.size()) == tail,
             "bytes after the list changed: " + detail);

  const std::string_view in_list(in.data() + q, r - q);
  const std::string_view out_list(out.data() + q, out.size() - q - tail.size());

  // Rewrites that could change what the statement does.
  const Scan s = scan(in_list);
  FUZZ_CHECK(!s.unclosed_quote, "rewrote a list with an open quote: " + detail);
  FUZZ_CHECK(!s.backslash_in_quote, "rewrote a list with a backslash in quotes: " + detail);
  FUZZ_CHECK(!s.comment, "rewrote a list holding a comment opener: " + detail);
  FUZZ_CHECK(!s.dollar_quote, "rewrote a list holding a dollar quote: " + detail);
  FUZZ_CHECK(!s.semicolon, "rewrote a list holding a semicolon: " + detail);
  FUZZ_CHECK(!s.unbalanced, "rewrote an unbalanced list: " + detail);
  FUZZ_CHECK(!s.into, "rewrote a SELECT ... INTO list: " + detail);
  FUZZ_CHECK(head_is_neutral(std::string_view(in.data(), m->p)),
             "rewrote a SELECT preceded by other text: " + detail);
  FUZZ_CHECK(!tail_binds_by_position(tail), "rewrote a list bound by position: " + detail);

  // The first reading of the list that the rewrite satisfies clears it; the
  // failure shown is that of the plainest reading.
  // A keyword prefix may be kept with exactly the whitespace run after it,
  // or with its blanks respaced.
  std::string why;
  for (std::size_t e : keyword_prefixes(in_list))
    for (int mode = 0; mode < 2; ++mode)
      for (bool braces : {false, true}) {
        if (e == 0 && mode == 1) continue;
        const std::size_t p = mode == 0 ? e : e + space_run(in_list, e, true);
        std::string w = judge_items(in_list, out_list, p, mode == 0 && e > 0, braces);
        if (w.empty()) return 0;
        if (why.empty()) why = w;
      }
  FUZZ_CHECK(why.empty(), why + ": " + detail);
  return 0;
}
