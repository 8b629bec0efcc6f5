// read_list() takes lists of names, aliases, "*", literals with an alias,
// calls of names, numbers and strings, those joined by operators with an
// alias and scalar subqueries of them with an alias byte by byte,
// and where it meets anything else the token path reads the item it
// stopped in and hands the list back after it. Together they must leave the model the token path leaves
// alone, so this compares them over lists built from the shapes the byte
// reader takes and the words and bytes that stop it.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dravik/internal/item_model.h"

namespace dravik::detail {
namespace {

std::string describe(const std::string& list, Reason r, const ItemList& items, const ListModel& m) {
  std::ostringstream s;
  s << "reason " << static_cast<int>(r) << " len " << m.list_len << (m.distinct ? " distinct" : "")
    << " counts " << m.expansions << "," << m.unnamed << "," << m.text_named << "," << m.odd_names << ","
    << m.string_aliases << "," << m.unknown_calls << "," << m.state_calls << "," << m.minmax_items << ","
    << m.windows;
  if (r != Reason::kNone) return s.str();  // what a refused list left is never read
  s << " items";
  for (const Item& it : items) s << " " << it.off << "+" << it.len;
  // A marked column is printed as the uses the token path records for its
  // names, in its item's place.
  s << " uses";
  const auto print = [&](const NameUse& u) {
    s << " " << u.off << "+" << u.len << "@" << u.item << "/" << static_cast<int>(u.role)
      << (u.plain ? "p" : "") << (u.qualified ? "q" : "") << (u.bare ? "b" : "");
  };
  std::size_t next = 0;
  for (std::size_t k = 0; k < items.size(); ++k) {
    for (; next < m.uses.size() && m.uses[next].item <= k; ++next) print(m.uses[next]);
    if (items[k].key == kNoMark) continue;
    // Its qualifiers, then its name.
    const std::string_view column = marked_column(std::string_view(list).substr(items[k].off, items[k].len));
    std::size_t b = static_cast<std::size_t>(column.data() - list.data());
    const std::size_t end = b + column.size();
    for (std::size_t e = b; e <= end; ++e)
      if (e == end || list[e] == '.') {
        const bool name = e == end;
        print({to_offset(b), to_offset(e - b), to_offset(k), name ? NameUse::kOutput : NameUse::kIgnored, name,
               name && items[k].key == kQualifiedColumn, true});
        b = e + 1;
      }
  }
  for (; next < m.uses.size(); ++next) print(m.uses[next]);
  s << " derived";
  for (std::size_t k : m.derived_item) s << " " << static_cast<long>(k);
  s << (m.derived_twice ? " twice" : "");
  return s.str();
}

std::string both_ways(const std::string& list, std::string* by_tokens) {
  ItemList items, token_items;
  ListModel model, token_model;
  const Reason r = read_list(list, items, model);
  const Reason t = read_list_by_tokens(list, token_items, token_model);
  // The name check trusts the counts of marked items over the items.
  if (r == Reason::kNone) {
    std::size_t marks[3] = {};
    for (const Item& it : items) ++marks[it.key];
    for (const ColumnMark k : {kPlainColumn, kQualifiedColumn})
      EXPECT_EQ(model.marks[k], marks[k]) << list << " mark " << k;
  }
  *by_tokens = describe(list, t, token_items, token_model);
  return describe(list, r, items, model);
}

TEST(ListReader, ByteReaderRecordsWhatTheTokenPathRecords) {
  const std::vector<std::string> words = {
      "a", "B", "t", "id", "name", "_x", "x1", "int4", "row", "bool", "varchar", "timezone", "null",
      "TRUE", "current_date", "nextval", "currval", "NextVal", "value", "next", "from", "as", "select",
      "union", "distinct", "all", "on", "into", "by", "and", "not", "over", "count", "sum", "max", "min",
      "avg", "lower", "now", "myfn", "random", "setseed", "unnest", "cast", "coalesce", "\xc3\xa9",
      "$1", "a$b", "\"q\"", "'s'", "1", "*", "'a, b'", "0.5", "1e5", "2.", "'it''s'", "'x'y"};
  // A call's arguments: operands joined by operators, which the byte reader
  // takes, among numbers, strings and markers the token stream reads
  // otherwise or refuses.
  const std::vector<std::string> operands = {
      "a", "t.b", "B.c.d", "1", "0.5", "12.", ".5", "1e5", "2E-3", "0x1", "7a", "1'a'", "'s'", "'it''s'",
      "'a\\b'", "'open", "N'x'", "(a)", "((1))", "( b )", "f(a)", "x::int", "\"q\"", "$1", "?", ":n", "@v",
      "DISTINCT a", "next value", "s.nextval", "null", "TRUE", "from", "\xc3\xa9", "a.", "*", "t.from",
      "t.as", "ALL", "AS", "by", "ORDER BY a", "select", "over", "union", "into", "limit", "on", "CASE WHEN a",
      "THEN", "END", "g (a)", "DISTINCT (a)", "next", "previous", "value", "x.next", "1.5", "()", "%s",
      "%(n)s"};
  const std::vector<std::string> operators = {" + ", "-", " * ", "/", ", ", ",", " - -", "--", "-- ",
                                              "/*", "//", " % ", " || ", "*-", " ", "."};
  const std::vector<std::string> joins = {", ", ",", " , ", ",\n  ", ",\t", "  ,", " ", ".", " . "};
  const std::vector<std::string> calls = {"(", "( ", "(*)", "( * )", "()", "(DISTINCT "};
  const std::vector<std::string> closes = {")", " )", ")::int", ") OVER ()", ")x", ") ", ") FILTER (WHERE a > 1)",
                                           ") filter(where t.b = 'x' AND c)", ") FILTER (f(a))", ") FILTER ()",
                                           ") FILTER (WHERE", ") FILTER", ") filtered (a)", ") FILTER (a).",
                                           ") WITHIN GROUP (ORDER BY a)", ") within group (order by t.b DESC, c)",
                                           ") WITHIN GROUP (ORDER BY 1)", ") WITHIN GROUP (ORDER BY columns)",
                                           ") WITHIN GROUP (ORDER BY Columns.x)", ") WITHIN GROUP (ORDER BY f(a))",
                                           ") WITHIN GROUP (ORDER BY next value)", ") WITHIN GROUP (ORDER BY limit)",
                                           ") WITHIN GROUP (ORDER BY $1)", ") WITHIN GROUP (ORDER BY a) FILTER (WHERE b)",
                                           ") WITHIN GROUP (ORDER BY)", ") WITHIN GROUP (ORDER BY a,)",
                                           ") WITHIN GROUP (a)", ") WITHIN GROUP", ") WITHIN GROUPS (ORDER BY a)",
                                           ") WITHIN GROUP (ORDER BY a NULLS LAST, b)", ") WITHIN GROUP (ORDERBY a)"};
  const std::vector<std::string> aliases = {" AS ", " as ", "\tAS\n", " ", " AS  "};
  const std::vector<std::string> tails = {" FROM t", "  FROM\tt", " FROM", " FROMt", ", FROM t",
                                          " FROM\vt", " from t where a = 1", ""};
  const std::vector<std::string> fronts = {"", "", "", "DISTINCT ", "ALL ", "distinct\n", "DISTINCT ON "};
  std::mt19937 rng(20261219);
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  auto chance = [&](unsigned percent) { return rng() % 100 < percent; };
  // A name, maybe with its tables, or a call.
  auto operand = [&] {
    std::string item = pick(words);
    if (chance(30)) item.insert(0, pick(words) + ".");
    if (chance(10)) item.insert(0, pick(words) + ".");
    if (chance(30)) {
      const std::string open = pick(calls);
      if (chance(40)) {
        item = pick(operands);
        for (int more = static_cast<int>(rng() % 4); more > 0; --more) item += pick(operators) + pick(operands);
        if (chance(20)) item = "(" + item + ")";
      }
      item = pick(words) + open + (open.back() == ')' ? "" : item + pick(closes));
    }
    return item;
  };
  // A scalar subquery: inside, every word but AS is a name and calls may
  // stand anywhere, among the words and bytes only the token path reads.
  const std::vector<std::string> sub_opens = {"(SELECT ", "( select ", "(SELECT", "(WITH ", "(select\t"};
  const std::vector<std::string> sub_tokens = {
      "a", "t.b", "max(a)", "count(*)", "sum(t.b * 2)", "f(a, 1)", "FROM t", "o", "WHERE", "a = b", "AS x",
      "as", "1", "'s'", "+", ",", "(a)", "ORDER BY a", "GROUP BY 1", "(SELECT 1)", "OVER ()", "UNION SELECT 1",
      "$1", "?", "-- c", "/* c */", "x::int", "t.*", "\"q\"", "next value", "s.nextval", "null", "f (a)",
      "CASE WHEN a THEN 1 END", "DISTINCT", "unnest(a)", "random()", "min(a) + max(b)", ")", "(", "a.",
      "1e5", "t . b", "limit", "nextval('s')", "filter(a)", "lower(max(a))", "max(lower(a))", "in(1, 2)"};
  auto subquery = [&] {
    std::string sub = chance(80) ? sub_opens[0] : pick(sub_opens);
    for (int more = 1 + static_cast<int>(rng() % 5); more > 0; --more)
      sub += pick(sub_tokens) + (chance(70) ? " " : "");
    return sub + (chance(90) ? ")" : "");
  };
  int taken = 0;
  for (int n = 0; n < 200000; ++n) {
    std::string list = pick(fronts);
    const int items = 1 + static_cast<int>(rng() % 5);
    for (int k = 0; k < items; ++k) {
      const bool sub = chance(8);
      std::string item = sub ? subquery() : operand();
      // Operands joined by operators outside brackets, mostly named.
      const bool expression = !sub && chance(20);
      if (expression)
        for (int more = 1 + static_cast<int>(rng() % 3); more > 0; --more)
          item += pick(operators) + (chance(30) ? pick(operands) : operand());
      if (chance(expression || sub ? 70 : 25)) item += pick(aliases) + pick(words);
      list += item;
      if (k + 1 < items) list += chance(80) ? ", " : pick(joins);
    }
    list += pick(tails);
    std::string by_tokens;
    const std::string got = both_ways(list, &by_tokens);
    ASSERT_EQ(got, by_tokens) << "list: " << list;
    taken += got.rfind("reason 0 ", 0) == 0;
  }
  // Enough lists get through for the comparison to mean something.
  EXPECT_GT(taken, 20000);
}

}  // namespace
}  // namespace dravik::detail
