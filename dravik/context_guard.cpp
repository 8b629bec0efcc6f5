#include "dravik/context_guard.h"

#include <cstddef>
#include <cstdint>

#include "dravik/list_lexer.h"
#include "dravik/ordinal_guard.h"
#include "dravik/sql_bytes.h"

namespace dravik::detail {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Whether /* nests differs between dialects, and MySQL runs /*! ... */ as
// code, so either makes the extent of the comment uncertain.
bool comment_is_plain(std::string_view s, std::size_t i) {
  return !(i + 2 < s.size() && s[i + 2] == '!');
}

bool names_other_query(Keyword k) {
  switch (k) {
    case Keyword::kInto:
    case Keyword::kUnion:
    case Keyword::kIntersect:
    case Keyword::kExcept:
    case Keyword::kMinus:
      return true;
    default:
      return false;
  }
}

class TailLexer {
 public:
  explicit TailLexer(std::string_view t) : t_(t), n_(t.size()) {}

  bool run() {
    std::size_t i = 0;
    while (i < n_) {
      if (!code_.active() && !(forked_ && alt_.active())) {
        i = skim(i);
        if (i >= n_) return i == n_;  // npos: refused
      }
      i = step(i);
      if (i == npos) return false;
    }
    return true;
  }

 private:
  bool next_is(std::size_t i, char c) const { return i + 1 < n_ && t_[i + 1] == c; }

  // Passes over what cannot matter while no BY list is open: blanks,
  // operators, brackets, quoted text and words that are not keywords.
  // Returns the first position that needs step(), n at the end, or npos to
  // refuse.
  std::size_t skim(std::size_t i) const {
    const auto* p = reinterpret_cast<const unsigned char*>(t_.data());
    const std::size_t n = n_;
    while (i < n) {
      // Most bytes of a long tail pass: blanks, operators, and word bytes
      // other than a keyword's first letter at the start of a word. After
      // 32 of them in a row, eight at a time (kPass & kLetter and
      // kPass & kLook are 0), which pays off on numbers and punctuation.
      auto passes = [p](std::size_t j) {
        const Skim k = kTailSkim[p[j]];
        return k == kPass || (k == kLetter && j > 0 && (kClass[p[j - 1]] & kIdent));
      };
      for (;;) {
        const std::size_t stop = std::min(n, i + 32);
        while (i < stop && passes(i)) ++i;
        if (i == n) return n;
        if (i < stop) break;
        while (i + 8 <= n && (kTailSkim[p[i]] & kTailSkim[p[i + 1]] & kTailSkim[p[i + 2]] &
                              kTailSkim[p[i + 3]] & kTailSkim[p[i + 4]] & kTailSkim[p[i + 5]] &
                              kTailSkim[p[i + 6]] & kTailSkim[p[i + 7]]) == kPass)
          i += 8;
      }
      const Skim k = kTailSkim[p[i]];
      const char c = static_cast<char>(p[i]);
      if (k == kLetter) {
        const Word w = read_word(t_, i);
        if (w.keyword != Keyword::kNone || w.has_dollar) return i;
        i = w.end;
        continue;
      }
      switch (c) {
        case '\'':
        case '"':
        case '`':
          i = skip_quoted(t_, i);
          if (i == npos) return npos;
          continue;
        case '$':
          return word_start(t_, i);  // step() reads the whole word
        case '-':
          if (next_is(i, '-')) return i;
          break;
        case '/':
          if (next_is(i, '*') || next_is(i, '/')) return i;
          break;
        default:  // '#'
          return i;
      }
      ++i;
    }
    return n;
  }

  // Lexes the token at `i` in full; returns where lexing goes on, or npos
  // to refuse.
  std::size_t step(std::size_t i) {
    const Action a = action(t_[i]);
    if (a == kWordByte) {
      const Word w = read_word(t_, i);
      if (!word_anywhere(w) || !code_.word(t_, w) || (forked_ && !alt_.word(t_, w))) return npos;
      return w.end;
    }
    if (a == kQuote) {
      i = skip_quoted(t_, i);
      if (i != npos) both([](OrdinalGuard& g) { g.other(); });
      return i;
    }
    switch (a) {
      case kBlank:
        break;
      case kParenOpen:
        both([](OrdinalGuard& g) { g.open(true); });
        break;
      case kParenClose:
        both([](OrdinalGuard& g) { g.close(); });
        break;
      case kComma:
        both([](OrdinalGuard& g) { g.comma(); });
        break;
      case kSemicolon:
        both([](OrdinalGuard& g) { g.end_statement(); });
        break;
      case kHash:
        return dialect_comment(i + 1);
      case kDash:
        if (next_is(i, '-')) {
          // MySQL needs a blank after "--"; without one it is code there.
          const bool blank = i + 2 >= n_ || is_space(t_[i + 2]);
          return blank ? line_comment(i + 2) : dialect_comment(i + 2);
        }
        both([](OrdinalGuard& g) { g.other(); });
        break;
      case kSlash:
        if (next_is(i, '*')) return comment_is_plain(t_, i) ? block_comment(i + 2) : npos;
        if (next_is(i, '/')) return dialect_comment(i + 2);
        both([](OrdinalGuard& g) { g.other(); });
        break;
      default:
        both([](OrdinalGuard& g) { g.other(); });
        break;
    }
    return i + 1;
  }

  // `code_` reads every comment as a comment. `alt_` exists once a comment
  // appears that some dialect reads as code ('#' as PostgreSQL's XOR, '//'
  // outside Snowflake, "--x" in MySQL); it reads those as code. Until then
  // both readings agree, so one guard serves.
  template <class F>
  void both(F f) {
    f(code_);
    if (forked_) f(alt_);
  }

  // Checks that hold in code and in comments alike.
  bool word_anywhere(const Word& w) const {
    if (names_other_query(w.keyword)) return false;
    return !w.has_dollar || !opens_dollar_quote(t_.substr(w.begin, w.size()));
  }

  std::size_t line_comment(std::size_t i) const {
    while (i < n_ && !is_line_end(t_[i])) {
      if (is_ident(t_[i])) {
        const Word w = read_word(t_, i);
        if (!word_anywhere(w)) return npos;
        i = w.end;
      } else {
        ++i;
      }
    }
    return i;
  }

  // A line comment that some dialect reads as code: its tokens go to `alt_`,
  // and a quote or block-comment marker in it is refused, since the two
  // readings would pair quotes differently.
  std::size_t dialect_comment(std::size_t i) {
    if (!forked_) {
      alt_ = code_;
      forked_ = true;
    }
    alt_.other();  // the marker itself is an operator in that reading
    while (i < n_ && !is_line_end(t_[i])) {
      const char c = t_[i];
      switch (action(c)) {
        case kWordByte: {
          const Word w = read_word(t_, i);
          if (!word_anywhere(w) || !alt_.word(t_, w)) return npos;
          i = w.end;
          continue;
        }
        case kQuote:
          return npos;
        case kSlash:
          if (next_is(i, '*')) return npos;
          alt_.other();
          break;
        case kParenOpen: alt_.open(true); break;
        case kParenClose: alt_.close(); break;
        case kComma: alt_.comma(); break;
        case kSemicolon: alt_.end_statement(); break;
        case kBlank: break;
        default:
          if (c == '*' && next_is(i, '/')) return npos;
          alt_.other();
          break;
      }
      ++i;
    }
    return i;
  }

  // Body of a block comment from `i`; returns the position after "*/", or
  // npos when it does not close or nests.
  std::size_t block_comment(std::size_t i) const {
    while (i < n_) {
      const char c = t_[i];
      if (is_ident(c)) {
        const Word w = read_word(t_, i);
        if (!word_anywhere(w)) return npos;
        i = w.end;
        continue;
      }
      if (c == '*' && next_is(i, '/')) return i + 2;
      if (c == '/' && next_is(i, '*')) return npos;
      ++i;
    }
    return npos;
  }

  std::string_view t_;
  std::size_t n_;
  OrdinalGuard code_;
  OrdinalGuard alt_;
  bool forked_ = false;
};

}  // namespace

std::size_t neutral_head_end(std::string_view h) {
  const std::size_t n = h.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = h[i];
    if (is_space(c) || c == '(') {
      ++i;
    } else if (c == '-' && i + 1 < n && h[i + 1] == '-') {
      std::size_t j = i + 2;
      while (j < n && !is_line_end(h[j])) ++j;
      if (j == n) return i;  // runs to the end: no SELECT after it
      i = j;
    } else if (c == '/' && i + 1 < n && h[i + 1] == '*') {
      if (!comment_is_plain(h, i)) return i;
      std::size_t j = i + 2;
      for (;;) {
        if (j + 1 >= n) return i;  // never closes
        if (h[j] == '*' && h[j + 1] == '/') break;
        if (h[j] == '/' && h[j + 1] == '*') return i;
        ++j;
      }
      i = j + 2;
    } else {
      return i;
    }
  }
  return n;
}

bool tail_is_safe(std::string_view tail) { return TailLexer(tail).run(); }

}  // namespace dravik::detail
