#include "dravik/list_lexer.h"

#include <cstring>
#include <vector>

#include "dravik/ordinal_guard.h"
#include "dravik/sql_bytes.h"

namespace dravik::detail {

std::size_t skip_quoted(std::string_view s, std::size_t i) {
  const char q = s[i];
  const char* body = s.data() + i + 1;
  const std::size_t left = s.size() - i - 1;
  // Most quoted texts are short: look at the first bytes one by one.
  for (std::size_t k = 0; k < left && k < 16; ++k) {
    if (body[k] == q) return i + 1 + k + 1;
    if (body[k] == '\\') return std::string_view::npos;
  }
  const void* close = left ? std::memchr(body, q, left) : nullptr;
  if (close == nullptr) return std::string_view::npos;
  const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(close) - body);
  if (len && std::memchr(body, '\\', len)) return std::string_view::npos;
  // A doubled quote ('it''s') reads as two adjacent quoted texts, which
  // leaves the same bytes opaque.
  return i + 1 + len + 1;
}

namespace {

// Open brackets, innermost last, as runs of one kind: "((((" is one entry,
// so deep nesting of one kind costs no memory. The first runs live in the
// object: a list seldom switches bracket kinds more than a few times.
class BracketStack {
 public:
  bool empty() const { return size_ == 0; }

  void open(char closer) {
    if (size_ != 0 && top().closer == closer) {
      ++top().count;
      return;
    }
    if (size_ < kInline)
      inline_[size_] = {closer, 1};
    else
      spill_.push_back({closer, 1});
    ++size_;
  }

  // False when `closer` does not close the innermost bracket.
  bool close(char closer) {
    if (size_ == 0 || top().closer != closer) return false;
    if (--top().count == 0) {
      if (size_ > kInline) spill_.pop_back();
      --size_;
    }
    return true;
  }

 private:
  struct Run {
    char closer;
    std::size_t count;
  };
  Run& top() { return size_ > kInline ? spill_.back() : inline_[size_ - 1]; }

  static constexpr std::size_t kInline = 16;
  Run inline_[kInline];
  std::size_t size_ = 0;
  std::vector<Run> spill_;  // runs past the first kInline
};

}  // namespace

bool split_list(std::string_view l, ItemList& items) {
  constexpr std::size_t npos = std::string_view::npos;
  BracketStack brackets;
  OrdinalGuard ordinals(/*starts_clause_on=*/true);
  std::size_t start = 0;
  const std::size_t n = l.size();
  auto next_is = [&](std::size_t i, char c) { return i + 1 < n && l[i + 1] == c; };
  std::size_t i = 0;
  while (i < n) {
    const char c = l[i];
    // Until a BY or ON opens a list of its own, blanks, operators and words
    // that cannot be keywords need no look. Words are always taken whole,
    // so `i` is at the start of one whenever l[i] is an identifier byte.
    if (!ordinals.active() && kListSkim[static_cast<unsigned char>(c)] == kPass) {
      if (!is_ident(c)) {
        ++i;
        continue;
      }
      // '$' or a byte >= 0x80 inside the word: the full read below.
      std::size_t j = i + 1;
      while (j < n && has(l[j], kTagChar)) ++j;
      if (j == n || !is_ident(l[j])) {
        i = j;
        continue;
      }
    }
    switch (action(c)) {
      case kBlank:
        break;
      case kWordByte: {
        const Word w = read_word(l, i);
        // SELECT ... INTO binds the items to targets by position.
        if (w.keyword == Keyword::kInto) return false;
        if (w.has_dollar && opens_dollar_quote(l.substr(i, w.size()))) return false;
        if (!ordinals.word(l, w)) return false;
        i = w.end;
        continue;
      }
      case kQuote:
        i = skip_quoted(l, i);
        if (i == npos) return false;
        ordinals.other();
        continue;
      case kParenOpen:
      case kBracketOpen:
        brackets.open(c == '(' ? ')' : c == '[' ? ']' : '}');
        ordinals.open(c == '(');
        break;
      case kParenClose:
      case kBracketClose:
        if (!brackets.close(c)) return false;
        ordinals.close();
        break;
      case kComma:
        if (brackets.empty()) {
          items.push_back({start, i - start, 0});
          start = i + 1;
        }
        ordinals.comma();
        break;
      // Comment openers of any dialect (MySQL '#', Snowflake '//'): the
      // rewrite could move items into or out of the comment.
      case kHash:
      case kSemicolon:
        return false;
      case kDash:
        if (next_is(i, '-')) return false;
        ordinals.other();
        break;
      case kSlash:
        if (next_is(i, '*') || next_is(i, '/')) return false;
        ordinals.other();
        break;
      // Assignments (@v := expr) run in item order.
      case kColon:
        if (next_is(i, '=')) return false;
        ordinals.other();
        break;
      case kOther:
        ordinals.other();
        break;
    }
    ++i;
  }
  if (!brackets.empty()) return false;
  if (start < n) items.push_back({start, n - start, 0});
  return true;
}

}  // namespace dravik::detail
