// The lexicon's rows against every filter generated from them: a word is
// found in any case, the token stream gives each keyword its row's keyword,
// the tail skim wakes for the tail's words, the modifiers lead the list, and
// a call's traits are its row's.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dravik/internal/call_names.h"
#include "dravik/internal/leading_modifier.h"
#include "dravik/internal/lexicon.h"
#include "dravik/internal/sql_tokens.h"
#include "dravik/internal/tail_check.h"

namespace {

using namespace dravik::detail;

std::string upper(std::string_view w) {
  std::string s(w);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

TEST(Lexicon, EveryRowIsFoundInAnyCase) {
  for (const Word& w : kLexicon) {
    EXPECT_EQ(find_word(w.text), &w) << w.text;
    EXPECT_EQ(find_word(upper(w.text)), &w) << w.text;
    EXPECT_EQ(word_traits(upper(w.text)), w.traits) << w.text;
    EXPECT_EQ(pg_type_name(w.text), w.pg) << w.text;
  }
  for (std::string_view other : {"pivot", "unions", "selec", "x", "count_star"})
    EXPECT_EQ(find_word(other), nullptr) << other;
}

// A look-up folds the case of letters only: a byte one case bit away from
// a digit or '_' ("\x10" for '0', DEL for '_') is another word, as is a
// long word that differs only in its middle bytes or a word cut short.
TEST(Lexicon, OnlyLettersFold) {
  for (const Word& w : kLexicon) {
    for (std::size_t k = 0; k < w.text.size(); ++k) {
      std::string flipped(w.text);
      flipped[k] = static_cast<char>(flipped[k] ^ 0x20);
      const bool letter = w.text[k] >= 'a' && w.text[k] <= 'z';
      EXPECT_EQ(find_word(flipped) == &w, letter) << w.text << " at " << k;
      std::string other(w.text);
      other[k] = other[k] == 'q' ? 'x' : 'q';
      EXPECT_NE(find_word(other), &w) << w.text << " at " << k;
    }
    EXPECT_NE(find_word(w.text.substr(0, w.text.size() - 1)), &w) << w.text;
  }
}

TEST(Lexicon, TheTokenStreamReadsEachKeywordAsItsRow) {
  for (const Word& w : kLexicon) {
    const std::string text = upper(w.text);
    SqlTokens lex(text);
    const Token t = lex.next();
    if (w.flags & kRefused) {
      EXPECT_EQ(t.kind, Tok::kRefused) << w.text;
      EXPECT_EQ(t.reason, Reason::kInto) << w.text;
    } else {
      EXPECT_EQ(t.kind, Tok::kWord) << w.text;
      EXPECT_EQ(t.keyword, w.keyword) << w.text;
    }
  }
}

TEST(Lexicon, TheTailSkimWakesForTheTailsWords) {
  for (const Word& w : kLexicon) {
    if (!(w.flags & kTailWakes) || (w.keyword != Keyword::kSetOperator && !(w.flags & kRefused)))
      continue;
    const std::string tail = " FROM t WHERE x = 1 " + upper(w.text) + " y";
    EXPECT_NE(check_tail(tail, false, false), Reason::kNone) << w.text;
  }
  for (const Word& w : kLexicon) {
    if (!(w.flags & kLimits)) continue;
    const std::string tail = " FROM t " + upper(w.text) + " 2";
    EXPECT_EQ(check_tail(tail, false, false), Reason::kNone) << w.text;
    EXPECT_EQ(check_tail(tail, true, false), Reason::kDistinctLimit) << w.text;
  }
}

TEST(Lexicon, ModifiersLeadTheList) {
  for (const Word& w : kLexicon) {
    const std::string alone = upper(w.text), before_more = alone + " 10 x";
    EXPECT_EQ(leads_with_modifier(before_more, 0), (w.flags & (kModifier | kModifierBeforeMore)) != 0)
        << w.text;
    EXPECT_EQ(leads_with_modifier(alone, 0), (w.flags & kModifier) != 0) << w.text;
  }
}

// The first three bytes pass over most first items; a word that only
// opens like a modifier, or holds one, leads with none.
TEST(Lexicon, ModifiersLeadTheListAsWholeWords) {
  const struct {
    std::string_view list;
    bool leads;
  } cases[] = {
      {"DISTINCT(b)", true}, {"Top 5 x", true},   {"as struct", true}, {"sql_no_cache x", true},
      {"d_year", false},     {"status 1", false}, {"sku", false},      {"top10 x", false},
      {"as_x y", false},     {"a b", false},      {"distinct$x", false}, {"sq", false},
  };
  for (const auto& c : cases) EXPECT_EQ(leads_with_modifier(c.list, 0), c.leads) << c.list;
}

}  // namespace
