#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/internal/select_scan.h"
#include "dravik/sort_query.h"

namespace {

using namespace std::string_literals;

// Printable form of a statement for failure messages.
std::string show(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out + "\"";
}

// Concatenation by appends (operator+ on a literal trips a GCC 12 false
// -Wrestrict warning).
template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string s;
  (s.append(std::string_view(parts)), ...);
  return s;
}

using dravik::detail::Reason;
using R = Reason;

struct Case {
  std::string in;
  std::string out;  // empty: the statement comes back unchanged
  Reason why = Reason::kRewritten;  // for an unchanged one: the rule that refused
};

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::string& want = c.out.empty() ? c.in : c.out;
    EXPECT_EQ(show(dravik::sort_select_list(c.in)), show(want)) << "input " << show(c.in);
    const dravik::SortedSelectList plan(c.in);
    const Reason why = c.out.empty() || c.out == c.in ? c.why : Reason::kRewritten;
    EXPECT_STREQ(reason_name(plan.reason()), reason_name(why)) << "input " << show(c.in);
  }
}

const std::string kSame;

TEST(SortQuery, SortsTheListAndKeepsEverythingElse) {
  expect_cases({
      {"SELECT salary, name, age FROM employees", "SELECT age, name, salary FROM employees"},
      {"select b, a from t", "select a, b from t"},
      {"SELECT * FROM t", kSame, R::kInOrder},
      {"SELECT a FROM t", kSame, R::kInOrder},
      {"SELECT b,a FROM t", "SELECT a, b FROM t"},
      {"SELECT b  ,  a FROM t", "SELECT a, b FROM t"},
      {"SELECT  b , a  FROM  t", "SELECT  a, b  FROM  t"},
      {"SELECT\tb,\ta\tFROM t", "SELECT\ta, b\tFROM t"},
      {"SELECT max(b, c), a FROM t", "SELECT a, max(b, c) FROM t"},
      {"SELECT max(b,c), a FROM t", "SELECT a, max(b,c) FROM t"},
      {"SELECT Zeta, alpha, Beta FROM t", "SELECT alpha, Beta, Zeta FROM t"},
      {"SELECT b, _id, A FROM t", "SELECT _id, A, b FROM t"},
      {"SELECT b, a, FROM t", kSame, R::kEmptyItem},
      {"SELECT a, , b FROM t", kSame, R::kEmptyItem},
      {"SELECT a,,b FROM t", kSame, R::kEmptyItem},
      {"SELECT ,a FROM t", kSame, R::kEmptyItem},
      {"SELECT b, a FROM (SELECT d, c FROM u) t", "SELECT a, b FROM (SELECT d, c FROM u) t"},
      {"SELECT b, a\nFROM t", "SELECT a, b\nFROM t"},
      {"SELECT\nb, a FROM t", "SELECT\na, b FROM t"},
      {"SELECT\r\nb, a \r\n FROM\rt", "SELECT\r\na, b \r\n FROM\rt"},
      {"SELECT\n  b,\n  a\nFROM t", kSame, R::kNoMatch},
      {"SELECT b, a FROM", kSame, R::kNoMatch},
      {"SELECT b, a FROM(t)", kSame, R::kNoMatch},
      {"SELECT b, a FROMAGE x FROM t", "SELECT a FROMAGE x, b FROM t"},
      {"SELECTED b, a FROM t", kSame, R::kHead},
      {"SELECT b,\va FROM t", kSame, R::kWhitespace},
      {"SELECT b,\fa\f FROM t", kSame, R::kWhitespace},
      {"SELECT \xc3\xa9, z FROM t", "SELECT z, \xc3\xa9 FROM t"},
      {"SELECT b, \xff, a FROM t", "SELECT a, b, \xff FROM t"},
      {"SELECT b, a\0c FROM t"s, kSame, R::kNul},
      {"", kSame, R::kHead},
      {"UPDATE t SET a = 1", kSame, R::kHead},
      // Only the first match counts: the empty list, or a later statement.
      {"SELECT  FROM a\nSELECT b, a FROM t", kSame, R::kNoMatch},
      {"SELECT b, a FROM t;\nSELECT d, c FROM u", "SELECT a, b FROM t;\nSELECT d, c FROM u"},
  });
}

TEST(SortQuery, QuotesAndBracketsAreOpaque) {
  expect_cases({
      {"SELECT 'x,y' AS c, a FROM t", kSame, R::kInOrder},
      {"SELECT b, 'x,y' AS c FROM t", "SELECT 'x,y' AS c, b FROM t"},
      {"SELECT b, 'it''s, (ok' FROM t", "SELECT 'it''s, (ok', b FROM t"},
      {"SELECT c, \"a,b\" FROM t", "SELECT \"a,b\", c FROM t"},
      {"SELECT c, `a,b` FROM t", "SELECT `a,b`, c FROM t"},
      {"SELECT b, ARRAY[1,2] FROM t", "SELECT ARRAY[1,2], b FROM t"},
      {"SELECT {'k': 1, 'j': 2} AS s, a FROM t", "SELECT a, {'k': 1, 'j': 2} AS s FROM t"},
      {"SELECT b, f(a, [c, (d)]) FROM t", kSame, R::kInOrder},
      {"SELECT z, f(a, [c, (d)]) FROM t", "SELECT f(a, [c, (d)]), z FROM t"},
      {"SELECT b, $1 FROM t", "SELECT $1, b FROM t"},
      {"SELECT c, a$b$ FROM t", "SELECT a$b$, c FROM t"},
      {"SELECT into_x, b FROM t", "SELECT b, into_x FROM t"},
      // Unbalanced or crossed brackets: commas cannot be trusted.
      {"SELECT z), (b, a FROM t", kSame, R::kBrackets},
      {"SELECT x(, a FROM t", kSame, R::kExpressionFrom},
      {"SELECT b, (a] FROM t", kSame, R::kBrackets},
      {"SELECT b, a) FROM t", kSame, R::kBrackets},
      {"SELECT b, [a FROM t", kSame, R::kExpressionFrom},
      // The inner FROM ends the list inside the subquery or EXTRACT.
      {"SELECT b, (SELECT y, x FROM u) AS s FROM t", kSame, R::kExpressionFrom},
      {"SELECT b, EXTRACT(year FROM d) FROM t", kSame, R::kExpressionFrom},
  });
}

TEST(SortQuery, RefusesListsWhoseMeaningDependsOnOrder) {
  expect_cases({
      {"SELECT b, 'a FROM t", kSame, R::kQuote},
      {"SELECT b, 'a\\'c' FROM t", kSame, R::kQuote},
      {"SELECT b, \"a\\\" FROM t", kSame, R::kQuote},
      {"SELECT b, a -- c, d\nFROM t", kSame, R::kComment},
      {"SELECT b, a /* c */ FROM t", kSame, R::kComment},
      {"SELECT b, a # c\nFROM t", kSame, R::kComment},
      {"SELECT b, a // c\nFROM t", kSame, R::kComment},
      {"SELECT b, $$x, y$$ FROM t", kSame, R::kQuote},
      {"SELECT b, $q$x, y$q$ FROM t", kSame, R::kQuote},
      {"SELECT b, a; DELETE FROM t", kSame, R::kStatementEnd},
      {"SELECT b, a INTO x, y FROM t", kSame, R::kInto},
      {"SELECT b, a into\tx FROM t", kSame, R::kInto},
      {"SELECT @n := @n + 1, a FROM t", kSame, R::kAssignment},
      {"SELECT @y = b, @x = a FROM t", kSame, R::kAssignment},
      {"SELECT b, row_number() OVER (ORDER BY 1) FROM t", kSame, R::kOrdinal},
      {"SELECT b, row_number() OVER (ORDER BY x) FROM t", kSame, R::kInOrder},
      {"SELECT z, row_number() OVER (ORDER BY x) FROM t",
       "SELECT row_number() OVER (ORDER BY x), z FROM t"},
  });
}

TEST(SortQuery, RefusesWhenTheSelectIsNotTheStatementsOwn) {
  expect_cases({
      {"/* app */ SELECT b, a FROM t", "/* app */ SELECT a, b FROM t"},
      {"-- app\n(\r\n(SELECT b, a FROM t))", "-- app\n(\r\n(SELECT a, b FROM t))"},
      {"-- app\r(\n(SELECT b, a FROM t))", kSame, R::kComment},
      {"/**/SELECT b, a FROM t", "/**/SELECT a, b FROM t"},
      {"xSELECT b, a FROM t", kSame, R::kHead},
      {"INSERT INTO t2 SELECT b, a FROM t", kSame, R::kHead},
      {"CREATE TABLE t2 AS SELECT b, a FROM t", kSame, R::kHead},
      {"WITH c AS (SELECT 1) SELECT b, a FROM c", kSame, R::kHead},
      {"SELECT a,\n b FROM (SELECT y, x FROM t)", kSame, R::kNoMatch},
      {"SELECT FROM a\nSELECT b, a FROM t", kSame, R::kNoMatch},
      {"-- app SELECT b, a FROM t", kSame, R::kHead},
      {"/* open SELECT b, a FROM t", kSame, R::kComment},
      {"/* a /* b */ */ SELECT b, a FROM t", kSame, R::kComment},
      {"/*!50000 INSERT INTO t2 */ SELECT b, a FROM t", kSame, R::kComment},
      {"'SELECT b, a FROM t'", kSame, R::kHead},
  });
}

TEST(SortQuery, RefusesTailsThatBindItemsByPosition) {
  expect_cases({
      {"SELECT b, a FROM t UNION SELECT d, c FROM u", kSame, R::kSetOperator},
      {"SELECT b, a FROM t\nintersect\nSELECT d, c FROM u", kSame, R::kSetOperator},
      {"SELECT b, a FROM t EXCEPT ALL SELECT d, c FROM u", kSame, R::kSetOperator},
      {"SELECT b, a FROM t MINUS SELECT d, c FROM u", kSame, R::kSetOperator},
      {"SELECT b, a FROM t -- UNION later\n", kSame, R::kSetOperator},
      {"SELECT b, a FROM t INTO @x, @y", kSame, R::kInto},
      {"SELECT b, a FROM t WHERE c = 'union'", "SELECT a, b FROM t WHERE c = 'union'"},
      {"SELECT b, a FROM t WHERE unions = 1", "SELECT a, b FROM t WHERE unions = 1"},
      {"SELECT b, a FROM t ORDER BY b", "SELECT a, b FROM t ORDER BY b"},
      {"SELECT b, a FROM t ORDER BY 1", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY b DESC, 2", kSame, R::kOrdinal},
      {"SELECT b, a FROM t GROUP BY 1, 2", kSame, R::kOrdinal},
      {"SELECT b, a FROM t GROUP BY ROLLUP (b, 2)", kSame, R::kOrdinal},
      {"SELECT b, a FROM t GROUP BY GROUPING SETS ((1), (b))", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER /* c */ BY /* d */ 1", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY -- c\n 1", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY a # b, 1", kSame, R::kComment},  // '#' is XOR in PostgreSQL
      {"SELECT b, a FROM t ORDER BY 1.5", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY b1", "SELECT a, b FROM t ORDER BY b1"},
      {"SELECT b, a FROM t ORDER BY b LIMIT 1, 2", "SELECT a, b FROM t ORDER BY b LIMIT 1, 2"},
      {"SELECT b, a FROM (SELECT x FROM u ORDER BY x) s, f(1, 2)",
       "SELECT a, b FROM (SELECT x FROM u ORDER BY x) s, f(1, 2)"},
      {"(SELECT b, a FROM t) ORDER BY 1", kSame, R::kOrdinal},
      {"SELECT DISTINCT ON (1) b, a FROM t", kSame, R::kOrdinal},
  });
}

TEST(SortQuery, RefusesTailsThatLexDifferentlyAcrossDialects) {
  expect_cases({
      {"SELECT b, a FROM t -- don't\n", "SELECT a, b FROM t -- don't\n"},
      {"SELECT b, a FROM t /* don't */", "SELECT a, b FROM t /* don't */"},
      {"SELECT b, a FROM t WHERE c = 'x", kSame, R::kQuote},
      {"SELECT b, a FROM t WHERE c = 'x\\'y'", kSame, R::kQuote},
      {"SELECT b, a FROM t WHERE c = $$x$$", kSame, R::kQuote},
      {"SELECT b, a FROM t WHERE c = $f$x$f$", kSame, R::kQuote},
      {"SELECT b, a FROM t /* open", kSame, R::kComment},
      {"SELECT b, a FROM t /* a /* b */ */", kSame, R::kComment},
      {"SELECT b, a FROM t /*! x */", kSame, R::kComment},
      {"SELECT b, a FROM t WHERE c = x #'y'", kSame, R::kComment},
      {"SELECT b, a FROM t WHERE c = 1--'x\n'", kSame, R::kComment},
      {"SELECT b, a FROM t // it's\n", kSame, R::kComment},
      {"SELECT b, a FROM t WHERE a$b$ = 1", "SELECT a, b FROM t WHERE a$b$ = 1"},
  });
}

TEST(SortQuery, LeadingModifiersStayInFront) {
  expect_cases({
      {"SELECT DISTINCT b, a FROM t", "SELECT DISTINCT a, b FROM t"},
      {"SELECT distinct\t\vb, a FROM t", kSame, R::kWhitespace},
      {"SELECT DISTINCT ON (x, y) b, a FROM t", "SELECT DISTINCT ON (x, y) a, b FROM t"},
      {"SELECT DISTINCT ON (x) b, 1 FROM t", "SELECT DISTINCT ON (x) 1, b FROM t"},
      {"SELECT DISTINCT ON(x)b, a FROM t", "SELECT DISTINCT ON(x)a, b FROM t"},
      {"SELECT DISTINCT(b), a FROM t", kSame, R::kInOrder},
      {"SELECT DISTINCT(c), (b) AS x FROM t", "SELECT DISTINCT(b) AS x, (c) FROM t"},
      {"SELECT DISTINCT(z), a FROM t", kSame, R::kInOrder},  // "DISTINCTa" would be one word
      {"SELECT ALL:x, $a FROM t", kSame, R::kModifier},
      {"SELECT ALL b, a FROM t", "SELECT ALL a, b FROM t"},
      {"SELECT DISTINCT FROM t", kSame, R::kExpressionFrom},
      {"SELECT DISTINCT ON b, a FROM t", kSame, R::kModifier},
      {"SELECT DISTINCT x, ON (y) z FROM t", kSame, R::kModifier},  // would read DISTINCT ON (y)
      {"SELECT distinctive, a FROM t", "SELECT a, distinctive FROM t"},
      {"SELECT TOP 5 b, a FROM t", kSame, R::kModifier},
      {"SELECT top(5) b, a FROM t", kSame, R::kModifier},
      {"SELECT DISTINCT TOP 5 b, a FROM t", kSame, R::kModifier},
      {"SELECT ALL DISTINCT b, a FROM t", kSame, R::kModifier},
      {"SELECT SQL_NO_CACHE b, a FROM t", kSame, R::kModifier},
      {"SELECT DISTINCT straight_join b, a FROM t", kSame, R::kModifier},
      {"SELECT DISTINCTROW b, a FROM t", kSame, R::kModifier},
      {"SELECT UNIQUE b, a FROM t", kSame, R::kModifier},
      {"SELECT FIRST 10 b, a FROM t", kSame, R::kModifier},
      {"SELECT AS STRUCT b, a FROM t", kSame, R::kModifier},
      {"SELECT top_n, a FROM t", "SELECT a, top_n FROM t"},
      {"SELECT last, first FROM t", "SELECT first, last FROM t"},
      {"SELECT first, a FROM t", "SELECT a, first FROM t"},
  });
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
  expect_cases({
      {"SELECT \"a\", \"A\" FROM t", "SELECT \"A\", \"a\" FROM t"},
      {"SELECT \"b\", \"A\", \"a\", \"B\" FROM t", "SELECT \"A\", \"a\", \"B\", \"b\" FROM t"},
      // The fold decides whenever it can: raw bytes would put Z first.
      {"SELECT Zed, apple FROM t", "SELECT apple, Zed FROM t"},
      {"SELECT \"Zed\", \"apple\", \"APPLE\" FROM t", "SELECT \"APPLE\", \"apple\", \"Zed\" FROM t"},
      // Bare names equal under the fold are one column.
      {"SELECT b, B, a FROM t", "SELECT a, B, b FROM t"},
      {"SELECT B, b, a FROM t", "SELECT a, B, b FROM t"},
      {"SELECT t.b, T.B FROM t", "SELECT T.B, t.b FROM t"},
  });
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

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The sorter's order, written plainly: bytes unsigned under the A-Z fold,
// ties under the fold by the raw bytes.
bool folded_less(const std::string& a, const std::string& b) {
  std::string fa(a), fb(b);
  std::transform(fa.begin(), fa.end(), fa.begin(), fold);
  std::transform(fb.begin(), fb.end(), fb.begin(), fold);
  auto less = [](const std::string& x, const std::string& y) {
    return std::lexicographical_compare(
        x.begin(), x.end(), y.begin(), y.end(), [](char c, char d) {
          return static_cast<unsigned char>(c) < static_cast<unsigned char>(d);
        });
  };
  return less(fa, fb) || (fa == fb && less(a, b));
}

// The name rule looks names up differently by how many a list holds (pairs,
// a table, a sort): at every width a clash far apart is found, and one
// column spelt twice up to case is none.
TEST(SortQuery, OutputNamesClashAtEveryListWidth) {
  const auto select = [](std::vector<std::string> items, bool sorted) {
    if (sorted)
      std::sort(items.begin(), items.end(), folded_less);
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
    expect_cases({
        {select(with("", "c0"), false), select(with("", "c0"), true)},
        {select(with("", "C1"), false), select(with("", "C1"), true)},
        {select(with("", "t.C1"), false), kSame, R::kNames},
        {select(with("", "x c1"), false), kSame, R::kNames},
        {select(with("k + 1", "c0 + 2 AS k"), false), kSame, R::kNames},
        {select(with("c0 + 1 AS k", "k"), false), kSame, R::kNames},
    });
  }
}

// Families that changed results or broke statements on SQLite, DuckDB or
// PostgreSQL when run beside their rewrite; each stays unchanged, for the
// rule named.
TEST(SortQuery, RefusesWhatRealEnginesReadDifferently) {
  expect_cases({
      // A set operator inside the list, when the first arm has no FROM.
      {"SELECT 9, 1 UNION SELECT 5, 0 FROM t", kSame, R::kSetOperator},
      {"SELECT 5, '' INTERSECT SELECT a, b FROM t", kSame, R::kSetOperator},
      {"SELECT 9, 1UNION SELECT 5, 0 FROM t", kSame, R::kSetOperator},
      {"SELECT b, 5EXCEPT SELECT a, b FROM t", kSame, R::kSetOperator},
      {"SELECT b, ''UNION SELECT 5, 0 FROM t", kSame, R::kSetOperator},
      {"SELECT 1, 0 UNION BY NAME SELECT a FROM t", kSame, R::kSetOperator},
      {"/* union */ SELECT b, a FROM t", kSame, R::kSetOperator},
      // A FROM that belongs to an expression ends the match.
      {"SELECT z, a IS DISTINCT FROM d FROM t", kSame, R::kExpressionFrom},
      {"SELECT z, a IS NOT DISTINCT FROM d FROM t", kSame, R::kExpressionFrom},
      {"SELECT z, SUBSTRING(a FROM 2) FROM t", kSame, R::kExpressionFrom},
      {"SELECT z, TRIM(BOTH 'x' FROM a) FROM t", kSame, R::kExpressionFrom},
      {"SELECT z, OVERLAY(a PLACING 'x' FROM 2) FROM t", kSame, R::kExpressionFrom},
      // A name that is also a keyword does not end the BY list.
      {"SELECT b, a FROM t ORDER BY t.limit, 1", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY limit, 1", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY \"order\", 1", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY x LIMIT 1, 2", "SELECT a, b FROM t ORDER BY x LIMIT 1, 2"},
      // Positional BY lists.
      {"SELECT b, a FROM t ORDER BY ALL", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY ALL LIMIT 3", kSame, R::kOrdinal},
      {"SELECT y, b FROM t GROUP BY ALL", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY *", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY #1", kSame, R::kComment},
      // Every spelling of an integer.
      {"SELECT b, a FROM t ORDER BY +1", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY x, +1", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY x, 0x1", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY - -1", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY -(-1)", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY +(1)", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY ((1))", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY 01", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY 1e0", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY 1_0", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY .5", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY ' 1'", kSame, R::kOrdinal},
      {"SELECT y, count(*) AS n FROM t GROUP BY +1", kSame, R::kOrdinal},
      {"SELECT b, a FROM t ORDER BY x + 1", "SELECT a, b FROM t ORDER BY x + 1"},
      // Bytes some engine reads as whitespace and the scanner would not.
      {"SELECT b, a FROM t ORDER BY\u00a01", kSame, R::kWhitespace},
      {"SELECT b, a FROM t ORDER BY\u20051", kSame, R::kWhitespace},
      {"SELECT b, a FROM t ORDER BY\ufeff1", kSame, R::kWhitespace},
      {"SELECT b, a FROM t\u3000UNION SELECT 1, 2", kSame, R::kWhitespace},
      {"SELECT DISTINCT\u00a0b, a FROM t", kSame, R::kWhitespace},
      {"SELECT DISTINCT\u205fb, a FROM t", kSame, R::kWhitespace},
      {"SELECT b, a\u200b FROM t", kSame, R::kWhitespace},
      {"SELECT b, a\u0085 FROM t", kSame, R::kWhitespace},
      {"SELECT b, a\xa0 FROM t", kSame, R::kWhitespace},  // Latin-1 NBSP
      {"SELECT b, a FROM t WHERE x = 1\v", kSame, R::kWhitespace},
      {"SELECT '''',\v\"\" FROM t", kSame, R::kWhitespace},
      {"SELECT \xc3\xa0, b FROM t", "SELECT b, \xc3\xa0 FROM t"},  // U+00E0 is a letter
      // Two items with one output name, or an item reading another's alias.
      {"SELECT x, a x FROM t", kSame, R::kNames},
      {"SELECT b, a AS b FROM t ORDER BY b", kSame, R::kNames},
      {"SELECT a, '' a FROM t", kSame, R::kNames},
      {"SELECT 5, 0 FROM t", kSame, R::kNames},
      {"SELECT b || 'x', a + 1 FROM t", kSame, R::kNames},
      {"SELECT t.a, u.a FROM t, u", kSame, R::kNames},
      {"SELECT count(a), count(b) FROM t", kSame, R::kNames},
      {"SELECT CAST(a AS int), a FROM t", kSame, R::kNames},
      {"SELECT *, a FROM t", kSame, R::kNames},
      {"SELECT k, a k FROM t", kSame, R::kNames},
      {"SELECT z k, k FROM t", kSame, R::kNames},
      {"SELECT k + 1, a k FROM t", kSame, R::kNames},
      {"SELECT k, []k FROM t", kSame, R::kNames},
      {"SELECT t.b, t.a FROM t", "SELECT t.a, t.b FROM t"},
      {"SELECT sum(b), count(a) FROM t", "SELECT count(a), sum(b) FROM t"},
      {"SELECT b, a + 1 AS c FROM t", "SELECT a + 1 AS c, b FROM t"},
      // Empty items: dropping or moving them turns an error into a statement.
      {"SELECT a, FROM t", kSame, R::kEmptyItem},
      {"SELECT , FROM t", kSame, R::kEmptyItem},
      // NUL: engines read up to it.
      {"SELECT b,\0 FROM "s, kSame, R::kNul},
      {"SELECT 5\0,'' FROM "s, kSame, R::kNul},
      {"SELECT b, a FROM t WHERE s = 'x\0'"s, kSame, R::kNul},
      // Quote and comment forms the engines do not share.
      {"SELECT b, a FROM t WHERE s = E'\\'' ORDER BY 1 --'", kSame, R::kQuote},
      {"SELECT b, a FROM t WHERE s = q'[it's]'", kSame, R::kQuote},
      {"SELECT b, a FROM t WHERE s = _utf8'x'", kSame, R::kQuote},
      {"SELECT b, a FROM t WHERE s = N'x'", "SELECT a, b FROM t WHERE s = N'x'"},
      {"SELECT b, a FROM t WHERE [it's] = 1 UNION SELECT 1, 2 --'", kSame, R::kQuote},
      {"SELECT b, a FROM t WHERE x = [a]", "SELECT a, b FROM t WHERE x = [a]"},
      {"SELECT b, a FROM t --x\n ORDER BY 1", kSame, R::kComment},
      {"SELECT b, a FROM t -- x\r 'y\n ORDER BY 1 --'", kSame, R::kComment},
      {"SELECT b, a FROM t /*M! UNION SELECT 1, 2 */", kSame, R::kComment},
      {"SELECT b, a FROM t WHERE x = 1 \\", kSame, R::kUnknownByte},
      // An item other than the last that ends in a word taking FROM.
      {"SELECT a IS DISTINCT, [a] FROM A FROM t", kSame, R::kExpressionFrom},
      {"SELECT a IS DISTINCT, FROM d FROM t", kSame, R::kExpressionFrom},
      // DISTINCT or ALL opening a later item would become the quantifier.
      {"SELECT z, DISTINCT y FROM t", kSame, R::kModifier},
      {"SELECT z, ALL y FROM t", kSame, R::kModifier},
      {"SELECT N'', DISTINCT y FROM t", kSame, R::kModifier},
      {"SELECT z, TOP 5 y FROM t", kSame, R::kModifier},
      // A string after an expression is its alias; names match up to case,
      // quoted or not.
      {"SELECT b AS 'k', a k FROM t", kSame, R::kNames},
      {"SELECT b \"K\", a k FROM t ORDER BY k", kSame, R::kNames},
      {"SELECT b X, a x FROM t ORDER BY x", kSame, R::kNames},
      {"SELECT k + 1, a \"K\" FROM t", kSame, R::kNames},
      {"SELECT \"n\"b, \"B\" FROM t", kSame, R::kNames},
      {"SELECT \"union\"b, \"B\" FROM t", kSame, R::kNames},
      // DISTINCT keeps the rows its sort by the list meets first.
      {"SELECT DISTINCT y, b FROM t LIMIT 3", kSame, R::kDistinctLimit},
      {"SELECT DISTINCT y, b FROM t OFFSET 2", kSame, R::kDistinctLimit},
      {"SELECT DISTINCT y, b FROM t ORDER BY y LIMIT 3", kSame, R::kDistinctLimit},
      {"SELECT DISTINCT y, b FROM t FETCH FIRST 3 ROWS ONLY", kSame, R::kDistinctLimit},
      {"SELECT DISTINCT B, a FROM t LIMIT-(-1)", kSame, R::kDistinctLimit},
      {"SELECT DISTINCT(s), \"union\" FROM t LIMIT 1", kSame, R::kDistinctLimit},
      {"SELECT y, b FROM t LIMIT 3", "SELECT b, y FROM t LIMIT 3"},
      // Set operators glued to a number.
      {"SELECT '', 5EXCEPT SELECT DISTINCT ON(x) '' st, 1 s FROM t", kSame, R::kSetOperator},
      {"SELECT NULL, 1INTERSECT SELECT b, \"order\" FROM t", kSame, R::kSetOperator},
      {"SELECT b, a FROM t WHERE x = 1e5", "SELECT a, b FROM t WHERE x = 1e5"},
      // An item opening or ending with FROM would end the output's list.
      {"SELECT FROM x, a FROM t", kSame, R::kNoMatch},
      {"SELECT ab,   aB FROM, a FROM$\r\nFROM u", kSame, R::kNoMatch},
      {"SELECT b, a FROMAGE x FROM t", "SELECT a FROMAGE x, b FROM t"},
      // PostgreSQL calls every literal ?column?, prefixed or with doubled
      // quotes too.
      {"SELECT 't''', 'a' FROM t", kSame, R::kNames},
      {"SELECT B'', 'a' FROM t", kSame, R::kNames},
      {"SELECT E't', '' FROM t", kSame, R::kNames},
      {"SELECT b, E't', '', POSITION('' IN s) FROM t", kSame, R::kNames},
      {"(SELECT 't''', 'b' FROM t)", kSame, R::kNames},
      // Implicit aliases: a string or letters right after an expression or
      // a number; SQLite dequotes a string alias like a name.
      {"SELECT b, a 'b' FROM t", kSame, R::kNames},
      {"SELECT b, 0b FROM t", kSame, R::kNames},
      {"SELECT b, 1x FROM t", "SELECT 1x, b FROM t"},
      {"SELECT a '\"''\"', \"'\", b FROM t ORDER BY b", kSame, R::kNames},
      {"SELECT b, a AS 'z' FROM t", kSame, R::kNames},
      // Positional placeholders bind in item order.
      {"SELECT b + ?, a + ? FROM t", kSame, R::kParameter},
      {"SELECT %s, a FROM t", kSame, R::kParameter},
      {"SELECT b, $2, $1 FROM t", "SELECT $1, $2, b FROM t"},
  });
}

// --- the scanner against the regular expression it stands for -------------

const std::regex& pattern() {
  static const std::regex re("(SELECT\\s+)(.*?)(\\s+FROM\\s)",
                             std::regex::ECMAScript | std::regex::icase);
  return re;
}

std::optional<dravik::detail::SelectMatch> regex_search_list(const std::string& s) {
  std::smatch m;
  if (!std::regex_search(s, m, pattern())) return std::nullopt;
  const auto p = static_cast<std::size_t>(m.position(0));
  const auto q = static_cast<std::size_t>(m.position(2));
  return dravik::detail::SelectMatch{p, q, q + static_cast<std::size_t>(m.length(2))};
}

std::string show(const std::optional<dravik::detail::SelectMatch>& m) {
  if (!m) return "no match";
  return cat("p=", std::to_string(m->p), " q=", std::to_string(m->q), " r=", std::to_string(m->r));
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
    EXPECT_EQ(show(regex_search_list(c.in)), show(c.want)) << "regex on " << show(c.in);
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

// The plain rewrite (split at depth-0 commas, trim, sort, join) on the match
// the regular expression finds, refusing only what the generator can reach.
std::string reference_rewrite(const std::string& s) {
  const auto m = regex_search_list(s);
  if (!m || m->q == m->r) return s;
  for (std::size_t i = 0; i < m->p; ++i)
    if (std::string_view(" \t\n\v\f\r(").find(s[i]) == std::string_view::npos) return s;
  const std::string list = s.substr(m->q, m->r - m->q);
  std::vector<std::string> tokens;
  std::string cur;
  long depth = 0;
  for (char c : list) {
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return s;
    if (c == ',' && depth == 0) {
      tokens.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (depth != 0) return s;
  if (!cur.empty()) tokens.push_back(cur);
  for (std::string& t : tokens) {
    const auto keep = t.find_first_not_of(" \t\n\r");
    t = keep == std::string::npos ? "" : t.substr(keep, t.find_last_not_of(" \t\n\r") - keep + 1);
  }
  std::sort(tokens.begin(), tokens.end(), folded_less);
  std::string out = s.substr(0, m->q);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i) out += ", ";
    out += tokens[i];
  }
  return out + s.substr(m->r);
}

TEST(SelectScan, AgreesWithTheRegexOnRandomStatements) {
  std::mt19937 rng(20240611);
  int rewritten = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::string s = random_statement(rng);
    ASSERT_EQ(show(dravik::detail::find_select_list(s)), show(regex_search_list(s))) << show(s);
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

// --- inputs built to make a backtracking search or a recursive lexer blow up

TEST(SortQuery, AdversarialInputsReturn) {
  constexpr std::size_t kBig = 4 << 20;
  const std::string blanks(kBig, ' ');
  EXPECT_EQ(dravik::sort_select_list(cat("SELECT", blanks)).size(), 6 + kBig);
  EXPECT_EQ(dravik::sort_select_list(cat("SELECT", blanks, "b, a FROM t")),
            cat("SELECT", blanks, "a, b FROM t"));
  const std::string no_line_from = cat("SELECT b,", blanks, "a", blanks);
  EXPECT_EQ(dravik::sort_select_list(no_line_from), no_line_from);

  std::string no_from;
  while (no_from.size() < kBig) no_from += "SELECT x ";
  EXPECT_EQ(dravik::sort_select_list(no_from), no_from);
  EXPECT_EQ(dravik::sort_select_list(cat(no_from, "FROM t")), cat(no_from, "FROM t"));

  std::string lines;
  while (lines.size() < kBig) lines += "SELECT a,\n b FROM t,\n";
  EXPECT_EQ(dravik::sort_select_list(lines), lines);

  // One huge list, written in reverse order.
  std::vector<std::string> names;
  for (int i = 0; i < 300000; ++i) names.push_back(cat("c", std::to_string(1000000 + i)));
  std::string list, sorted;
  for (std::size_t i = names.size(); i-- > 0;) {
    list += names[i];
    if (i) list += ",";
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) sorted += ", ";
    sorted += names[i];
  }
  EXPECT_EQ(dravik::sort_select_list(cat("SELECT ", list, " FROM t")),
            cat("SELECT ", sorted, " FROM t"));

  const std::string open(kBig / 2, '('), close(kBig / 2, ')');
  EXPECT_EQ(dravik::sort_select_list(cat("SELECT b, ", open, "a", close, " FROM t")),
            cat("SELECT ", open, "a", close, ", b FROM t"));
  const std::string unclosed = cat("SELECT b, ", open, "a FROM t");
  EXPECT_EQ(dravik::sort_select_list(unclosed), unclosed);
  EXPECT_EQ(dravik::sort_select_list(cat("SELECT b, a FROM t WHERE ", open, "1", close)),
            cat("SELECT a, b FROM t WHERE ", open, "1", close));
}

}  // namespace
