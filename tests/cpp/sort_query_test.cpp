#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravik/internal/item_order.h"
#include "dravik/internal/select_scan.h"
#include "dravik/internal/sql_bytes.h"
#include "dravik/sort_query.h"
#include "testkit/cat.h"
#include "testkit/plain_rewrite.h"
#include "testkit/sorter_cases.h"

namespace {

using namespace std::string_literals;
using dravik::detail::Reason;
using R = Reason;
using testkit::cat;

// A statement for failure messages, in the case table's escapes.
std::string show(std::string_view s) { return cat("\"", testkit::escape(s), "\""); }

// The sorter gives `want` for `in`: itself, for the rule `why`, or a
// rewrite.
void expect_sorted(const std::string& in, const std::string& want, std::string_view why,
                   const std::string& where) {
  const std::string got = dravik::sort_select_list(in);
  const auto differ = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first;
  EXPECT_TRUE(got == want) << where << ": input " << show(in) << "\n  gave " << show(got)
                           << "\n  want " << show(want) << "\n  from byte " << differ - got.begin();
  const dravik::SortedSelectList plan(in);
  EXPECT_EQ(plan.changes(), want != in) << where << ": input " << show(in);
  const std::string_view rewritten = reason_name(R::kRewritten);
  EXPECT_EQ(std::string_view(reason_name(plan.reason())), want == in ? why : rewritten)
      << where << ": input " << show(in);
}

const std::vector<testkit::SorterCase>& table() {
  static const auto cases = testkit::read_sorter_cases(DRAVIK_SORTER_CASES);
  return cases;
}

// testkit/sorter_cases.tsv holds the cases; a failure names the row's line.
TEST(SorterCases, EveryRowOfTheTable) {
  for (const testkit::SorterCase& c : table()) {
    if (!c.shape.empty()) continue;
    const testkit::BuiltCase b = testkit::build(c);
    expect_sorted(b.sql, b.expected, c.reason, c.label());
  }
}

// The table's long inputs, built to make a backtracking search or a
// recursive lexer blow up: each returns, with the right result.
TEST(SorterCases, LongInputsReturn) {
  for (const testkit::SorterCase& c : table()) {
    if (c.shape.empty()) continue;
    const testkit::BuiltCase b = testkit::build(c);
    expect_sorted(b.sql, b.expected, c.reason, cat(c.label(), " @", c.shape));
  }
}

// What the table's reader refuses (sorter_cases.py refuses the same), and
// every escape it decodes.
TEST(SorterCases, TheReaderRefusesWhatItCannotReadTruly) {
  const std::pair<std::string, std::string> refused[] = {
      {"rewritten\tb a\tb a", "changes nothing"},
      {"rewritten\tb a", "2 cells"},
      {"in order\ta\ta", "3 cells"},
      {"rewritten b, a    a, b", "in lower-case words"},
      {"head\tx\nhead\tx", "twice"},
      {"head\tx\\q", "unknown escape"},
      {"head\tx\\x4", "two hex digits"},
      {"head\tx\\", "lone"},
      {"head\tx ", "ends in a space"},
      {"head\tx\ry", "raw control byte"},
      {"head\t\xff", "not UTF-8"},
      {"head\t@no_such_shape\tcrc32=00000000", "no shape"},
      {"no match\t@many_lines", "2 cells"},
      {"no match\t@many_lines\tcrc32=0000000", "crc32= and eight hex digits"},
      {"no match\t@many_lines\tcrc32=00000000", "builds crc32="},
  };
  for (const auto& [text, error] : refused) {
    try {
      for (const testkit::SorterCase& c : testkit::parse_sorter_cases(text)) testkit::build(c);
      ADD_FAILURE() << "read " << show(text);
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string_view(e.what()).find(error), std::string_view::npos) << e.what();
    }
  }
  const auto cases = testkit::parse_sorter_cases(
      "rewritten\t\\\\\\t\\n\\r\\v\\f\\0\\&\\x80\\u00e9\xc3\xa9 \\x20\tx");
  ASSERT_EQ(cases.size(), 1u);
  EXPECT_EQ(show(cases[0].sql), show("\\\t\n\r\v\f\0\x80\xc3\xa9\xc3\xa9  "s));
}

// Items equal under the fold ("a" and "A" are two PostgreSQL columns) go
// by their raw bytes, so every order of one list gives one output, and that
// output sorted again is itself.
void expect_one_output(std::vector<std::string> items, std::size_t shuffles) {
  auto statement = [](const std::vector<std::string>& v) {
    std::string s = "SELECT ";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + v[i];
    return s + " FROM t";
  };
  std::sort(items.begin(), items.end());
  const std::string first = dravik::sort_select_list(statement(items));
  EXPECT_STREQ(reason_name(dravik::SortedSelectList(first).reason()), "in order") << first;
  EXPECT_EQ(dravik::sort_select_list(first), first);
  std::mt19937 rng(14);
  std::size_t tried = 0;
  do {
    ASSERT_EQ(dravik::sort_select_list(statement(items)), first) << statement(items);
    if (shuffles) std::shuffle(items.begin(), items.end(), rng);
  } while (shuffles ? ++tried < shuffles : std::next_permutation(items.begin(), items.end()));
}

TEST(SortQuery, EveryOrderOfTheSameItemsGivesOneOutput) {
  // Short lists: every permutation.
  expect_one_output({"\"a\"", "\"A\"", "x", "\"Name\"", "\"NAME\"", "\"name\""}, 0);
  // Past the small-sort threshold (16), where the sort is no longer stable.
  std::vector<std::string> many = {"\"a\"", "\"A\"", "\"Name\"", "\"NAME\"", "\"name\"",
                                   "\"nAme\"", "'x'"};
  for (int i = 0; i < 15; ++i) many.push_back(cat("x", std::to_string(10 + i)));
  expect_one_output(many, 300);
  for (int i = 0; i < 40; ++i) many.push_back(cat("\"Y", std::to_string(i), "\""));
  for (int i = 0; i < 40; ++i) many.push_back(cat("\"y", std::to_string(i), "\""));
  expect_one_output(many, 300);
  EXPECT_EQ(dravik_sort_query("SELECT b, a FROM t"), "SELECT a, b FROM t");
}

// A long list sorts by 4-byte keys a level at a time and then by bytes, a
// short one by 8-byte heads and then by bytes: names that share prefixes
// of every length around those steps, with quoted ones equal under the
// fold, against the order written plainly (folded bytes, shorter first,
// then raw bytes).
TEST(SortQuery, ListsSortAsTheFoldedBytesOrder) {
  const auto fold = [](std::string t) {
    for (char& c : t) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    return t;
  };
  std::mt19937 rng(23);
  const std::string letters = "aAbBzZ_9";
  for (const std::size_t count : {12, 400}) {
    for (const std::size_t shared : {0, 3, 4, 5, 8, 11, 12, 13, 16, 17, 20, 24}) {
      std::string prefix = "q";
      while (prefix.size() < shared) prefix += letters[rng() % letters.size()];
      std::vector<std::string> items;
      std::set<std::string> seen;
      while (items.size() < count) {
        std::string name = prefix.substr(0, rng() % (prefix.size() + 1));
        for (std::size_t k = rng() % 7; k > 0; --k) name += letters[rng() % letters.size()];
        if (name.empty() || name[0] == '9' || name[0] == '_') name = cat("c", name);
        // Quoted, case tells names apart; the blank keeps them off the bare ones.
        const bool quoted = rng() % 4 == 0;
        if (quoted) name = cat("\"", name, " x\"");
        if (!seen.insert(quoted ? name : fold(name)).second) continue;
        items.push_back(name);
      }
      std::string in = "SELECT ";
      for (std::size_t i = 0; i < items.size(); ++i) in += (i ? ", " : "") + items[i];
      std::sort(items.begin(), items.end(), [&fold](const std::string& a, const std::string& b) {
        const std::string fa = fold(a), fb = fold(b);
        return fa != fb ? fa < fb : a < b;
      });
      std::string want = "SELECT ";
      for (std::size_t i = 0; i < items.size(); ++i) want += (i ? ", " : "") + items[i];
      EXPECT_EQ(dravik::sort_select_list(cat(in, " FROM t")), cat(want, " FROM t"))
          << count << " items, shared " << shared;
    }
  }
}

// The byte helpers of the sort and of write() (the folded copy, its 8-byte
// heads, the short copy), at every length up to past their widest step,
// against a byte-by-byte reading.
TEST(ItemOrder, ByteHelpersAtEveryLength) {
  std::mt19937_64 rng(11);
  for (std::size_t n = 0; n <= 80; ++n) {
    for (int round = 0; round < 50; ++round) {
      std::string src(n, '\0');
      // Mostly ASCII letters and their neighbours, a byte >= 0x80 now and then.
      for (char& c : src)
        c = static_cast<char>(rng() % 8 == 0 ? 0x80 + rng() % 128 : '>' + rng() % 64);
      std::string want = src;
      bool wide = false;
      for (char& c : want) {
        wide |= static_cast<unsigned char>(c) >= 0x80;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      }
      std::string folded(n + dravik::detail::kFoldPad, 'x');
      EXPECT_EQ(dravik::detail::fold_copy(src.data(), n, folded.data()), wide) << n;
      EXPECT_EQ(folded, want + std::string(dravik::detail::kFoldPad, '\0')) << n;
      std::uint64_t head = 0;  // the first eight bytes, big-endian, zero past the text
      for (std::size_t k = 0; k < 8; ++k)
        head = head << 8 | (k < n ? static_cast<unsigned char>(want[k]) : 0u);
      std::string later = folded;  // bytes after the text do not count
      later.replace(n, dravik::detail::kFoldPad, dravik::detail::kFoldPad, '\xff');
      EXPECT_EQ(dravik::detail::folded_head(later.data(), n), head) << n;
      std::string copied(n + 2, '#');
      dravik::detail::copy_short(copied.data() + 1, src.data(), n);
      EXPECT_EQ(copied, "#" + src + "#") << n;
    }
  }
}

// letters_at() reads one to eight bytes in words of the sizes that fit:
// every byte counts, in either case, and only A-Z fold.
TEST(SqlBytes, LettersAtFoldsOnlyAToZ) {
  using dravik::detail::letters_at;
  const auto check = [](const std::string& text, bool a, bool as, bool sel, bool distinct,
                        bool collated) {
    const std::string padded = text + std::string(8, '\0');
    EXPECT_EQ(letters_at(padded.data(), "a"), a) << text;
    EXPECT_EQ(letters_at(padded.data(), "as"), as) << text;
    EXPECT_EQ(letters_at(padded.data(), "select"), sel) << text;
    EXPECT_EQ(letters_at(padded.data(), "distinct"), distinct) << text;
    EXPECT_EQ(letters_at(padded.data(), "collate"), collated) << text;
  };
  check("As", true, true, false, false, false);
  check("aS", true, true, false, false, false);
  check("A ", true, false, false, false, false);
  check("SELECT", false, false, true, false, false);
  check("SelecT", false, false, true, false, false);
  check("selecd", false, false, false, false, false);
  check("zelect", false, false, false, false, false);
  check("DISTINCT", false, false, false, true, false);
  check("DISTINCt", false, false, false, true, false);
  check("dISTINCS", false, false, false, false, false);
  check("COLLATE", false, false, false, false, true);
  check("coLlAtE", false, false, false, false, true);
  check("collatf", false, false, false, false, false);
  check("\x81", false, false, false, false, false);  // 0xa1 is no 'a'
}

// The name rule looks names up differently by how many a list holds (pairs,
// a table, a sort): at every width a clash far apart is found, and one
// column spelt twice up to case is none.
TEST(SortQuery, OutputNamesClashAtEveryListWidth) {
  const auto select = [](std::vector<std::string> items, bool sorted) {
    if (sorted)
      std::sort(items.begin(), items.end(), testkit::folded_less);
    std::string s = "SELECT ";
    for (const std::string& it : items) s += cat(&it == &items.front() ? "" : ", ", it);
    return cat(s, " FROM t");
  };
  for (int width : {3, 6, 12, 40, 150}) {
    std::vector<std::string> items;
    for (int i = width; i-- > 1;) items.push_back(cat("c", std::to_string(i)));
    auto with = [&](std::string front, std::string back) {
      std::vector<std::string> v = items;
      if (!front.empty()) v.insert(v.begin(), front);
      v.push_back(back);
      return v;
    };
    const std::string where = cat("width ", std::to_string(width));
    for (const auto& [front, back] : {std::pair{"", "c0"}, {"", "C1"}})
      expect_sorted(select(with(front, back), false), select(with(front, back), true), "", where);
    for (const auto& [front, back] :
         {std::pair{"", "t.C1"}, {"", "x c1"}, {"k + 1", "c0 + 2 AS k"}, {"c0 + 1 AS k", "k"}}) {
      const std::string in = select(with(front, back), false);
      expect_sorted(in, in, reason_name(R::kNames), where);
    }
  }
}

// The records of a list stay within a budget per statement byte: one that
// packs more names than that into megabytes is left alone, though the same
// list a thousand times shorter is sorted, while the densest lists of
// columns alone fit at any length. Brackets of alternating kinds, past the
// bracket stack's first words, still have to close in order.
TEST(SortQuery, RecordsStayWithinTheirBudget) {
  const auto select = [](std::string_view unit, std::size_t n, std::string_view last) {
    std::string s = "SELECT ";
    for (std::size_t k = 0; k < n; ++k) s += unit;
    return cat(s, last, " FROM t");
  };
  struct Case {
    std::string_view unit, last;
    Reason long_list;  // at 4 MiB
  };
  for (const Case& c : {Case{"\"b\", ", "\"a\"", R::kTooManyNames}, Case{"x.\"b\",", "x.\"a\"", R::kTooManyNames},
                        Case{"b,", "a", R::kRewritten}, Case{"t.b,", "t.a", R::kRewritten}}) {
    const std::size_t n = (std::size_t{4} << 20) / c.unit.size();
    const dravik::SortedSelectList brief(select(c.unit, n / 1000, c.last));
    EXPECT_EQ(reason_name(brief.reason()), reason_name(R::kRewritten)) << c.unit;
    const std::string in = select(c.unit, n, c.last);
    EXPECT_EQ(reason_name(dravik::SortedSelectList(in).reason()), reason_name(c.long_list)) << c.unit;
  }
  const auto nested = [](std::size_t depth, std::string_view innermost_close) {
    std::string s = "SELECT b, ";
    for (std::size_t k = 0; k < depth; ++k) s += "({";
    s += "x";
    s += innermost_close;
    for (std::size_t k = 1; k < depth; ++k) s += "})";
    return cat(s, " AS c FROM t");
  };
  for (std::size_t depth : {std::size_t{100}, std::size_t{5000}}) {
    EXPECT_EQ(reason_name(dravik::SortedSelectList(nested(depth, "})")).reason()), reason_name(R::kRewritten));
    EXPECT_EQ(reason_name(dravik::SortedSelectList(nested(depth, ")}")).reason()), reason_name(R::kBrackets));
  }
}

// --- the search against the regular expression it stands for -------------

std::string show(const std::optional<dravik::detail::SelectMatch>& m) {
  if (!m) return "no match";
  return cat("p=", std::to_string(m->p), " q=", std::to_string(m->q), " r=", std::to_string(m->r));
}

std::string show(const std::optional<testkit::ListMatch>& m) {
  return show(m ? std::optional(dravik::detail::SelectMatch{m->p, m->q, m->r}) : std::nullopt);
}

TEST(SelectScan, FindsWhatThePatternFinds) {
  struct ScanCase {
    std::string in;
    std::optional<dravik::detail::SelectMatch> want;
  };
  using M = dravik::detail::SelectMatch;
  const std::vector<ScanCase> cases = {
      {"SELECT b, a FROM t", M{0, 7, 11}},
      {"SELECTED b FROM t", std::nullopt},
      {"SELECT b FROM", std::nullopt},
      {"SELECT b FROM(t)", std::nullopt},
      {"SELECT   ", std::nullopt},
      {"SELECT b FROMAGE x FROM t", M{0, 7, 18}},
      {"SELECT b \n\t FROM\nt", M{0, 7, 8}},          // the run before FROM crosses lines
      {"SELECT b\n,a FROM t", std::nullopt},          // the list may not
      {"SELECT\v\vb\vFROM\vt", M{0, 8, 9}},
      {"SELECT a FROM t FROM u", M{0, 7, 8}},          // first FROM
      {"SELECT  FROM a\nSELECT b FROM t", M{0, 7, 7}},  // empty list
      {"SELECT\n\nFROM x", M{0, 7, 7}},
      {"SELECT FROM a\nSELECT b FROM t", M{14, 21, 22}},
      {"select\tFROM\tFROM t", M{0, 7, 11}},           // FROM as the list
      {"SELECT  FROM FROM t", M{0, 8, 12}},  // the whole blank run first, then the empty list
      {"xSELECT b FROM t", M{1, 8, 9}},
      {"SELECT SELECT x FROM t", M{0, 7, 15}},
      {"SELECT x SELECT y\nFROM t", M{0, 7, 17}},
  };
  for (const ScanCase& c : cases) {
    EXPECT_EQ(show(dravik::detail::find_select_list(c.in)), show(c.want)) << show(c.in);
    EXPECT_EQ(show(testkit::search_list(c.in)), show(c.want)) << "regex on " << show(c.in);
  }
}

// Random statements over the bytes that steer the search and the split;
// none of them can form a word or mark that the safety rules look at, so
// the only refusals left are a busy prefix and unbalanced parentheses. Half
// are token soup, half are shaped like a statement so that most reach the
// rewrite.
std::string random_statement(std::mt19937& rng) {
  static const std::vector<std::string> kSelect = {"SELECT", "select", "SeLeCt"};
  static const std::vector<std::string> kFrom = {"FROM", "from", "fRoM"};
  static const std::vector<std::string> kBlank = {" ", " ", "  ", "\t", "\n", "\r", "\v", "\f"};
  static const std::vector<std::string> kWord = {
      "a", "b", "B", "x1", "_", "\xc3\xa9", "\xff", "\x80", "\0"s, "(", ")", "FROMAGE", "()"};
  static const std::vector<std::string> kSep = {",", ", ", " ,", ",\t", ",,", ", ,", ",\v"};
  auto any = [&rng](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  std::string s;
  if (rng() % 2) {
    std::vector<const std::vector<std::string>*> all = {&kSelect, &kFrom, &kBlank, &kBlank,
                                                        &kWord,   &kWord, &kSep};
    for (std::size_t k = rng() % 25; k > 0; --k) s += any(*all[rng() % all.size()]);
    return s;
  }
  // Statement-shaped: blanks every engine agrees on, and items that each
  // name a column of their own, so that most of them reach the rewrite.
  static const std::vector<std::string> kPlainBlank = {" ", " ", "  ", "\t", "\n", "\r"};
  static const std::vector<std::string> kName = {"a", "b", "B", "x1", "_", "\xc3\xa9", "\xff",
                                                 "\x80", "FROMAGE", "Zed", "apple", "(", ")", "()"};
  static const std::vector<std::string> kPlainSep = {",", ", ", " ,", ",\t"};
  if (rng() % 4 == 0) s += rng() % 2 ? "( " : "x ";
  s += any(kSelect);
  for (std::size_t k = 1 + rng() % 2; k > 0; --k) s += any(kPlainBlank);
  for (std::size_t items = 1 + rng() % 5; items > 0; --items) {
    s += any(kName);
    s += cat("c", std::to_string(items));
    if (rng() % 4 == 0) s += any(kName);
    if (items > 1) s += any(kPlainSep);
  }
  for (std::size_t k = 1 + rng() % 2; k > 0; --k) s += any(kPlainBlank);
  s += any(kFrom);
  s += any(kBlank);
  for (std::size_t k = rng() % 5; k > 0; --k) s += rng() % 2 ? any(kWord) : any(kBlank);
  return s;
}

// The plain rewrite on the match the regular expression finds, refusing
// only what the generator can reach besides the sorter's own extra
// refusals: text other than blanks and '(' before SELECT, and parentheses
// that do not balance in the list.
std::string reference_rewrite(const std::string& s) {
  const auto m = testkit::search_list(s);
  if (!m) return s;
  if (s.find_first_not_of(" \t\n\v\f\r(") < m->p) return s;
  long depth = 0;
  for (char c : std::string_view(s).substr(m->q, m->r - m->q)) {
    depth += (c == '(') - (c == ')');
    if (depth < 0) return s;
  }
  return depth == 0 ? testkit::rewrite_list(s, *m) : s;
}

TEST(SelectScan, AgreesWithTheRegexOnRandomStatements) {
  std::mt19937 rng(20240611);
  int rewritten = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::string s = random_statement(rng);
    ASSERT_EQ(show(dravik::detail::find_select_list(s)), show(testkit::search_list(s))) << show(s);
    const std::string want = reference_rewrite(s);
    const std::string got = dravik::sort_select_list(s);
    // Beyond the reference's refusals the sorter refuses only what the
    // generator reaches: VT, FF, NUL, empty items, and items that may
    // share a name.
    const Reason why = dravik::SortedSelectList(s).reason();
    if (got == s && want != s)
      ASSERT_TRUE(why == R::kWhitespace || why == R::kNul || why == R::kNames ||
                  why == R::kEmptyItem)
          << show(s) << " refused for " << reason_name(why);
    else
      ASSERT_EQ(show(got), show(want)) << show(s);
    rewritten += got != s;
  }
  // The generator must keep reaching the rewrite, not only the refusals.
  EXPECT_GT(rewritten, 400);
}

}  // namespace
