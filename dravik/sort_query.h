// dravik_sort_query: returns a SQL statement with the column list of its
// own SELECT (the one it opens with, after blanks, '(' and comments; the
// list runs to the FROM outside brackets) sorted case-insensitively (A-Z
// fold only, bytes compared
// unsigned; items equal under the fold by their raw bytes, so every order
// of the same items gives one output), or the statement unchanged when
// there is no such list or when reordering it might change what the
// statement does: a rewrite happens only when every token of the statement
// is of a form the token stream knows and no rule refuses.
//
// Only the bytes of the column list ever change. Runs in time linear in the
// input plus the sort of the items, with constant stack; throws nothing but
// std::bad_alloc. Working memory stays within about 8 bytes per input
// byte, the result aside: statements of 4 GiB or more, and lists that pack
// more names into their bytes than that leaves room for (megabytes of
// one- and two-letter names), come back unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dravik/internal/item_list.h"
#include "dravik/internal/reason.h"

#if defined(_WIN32)
#define DRAVIK_API
#else
#define DRAVIK_API __attribute__((visibility("default")))
#endif

namespace dravik {

// The rewrite of one statement, worked out but not yet written, so that a
// caller owning the output buffer (a Python str) builds the result once:
// size() bytes, filled by write(). Views `sql`, which must outlive it.
class SortedSelectList {
 public:
  explicit SortedSelectList(std::string_view sql);

  // True exactly when the result's bytes differ from `sql`.
  bool changes() const { return changes_; }
  // Why the result is `sql` itself (kRewritten when it is not).
  detail::Reason reason() const { return reason_; }
  std::size_t size() const;
  void write(char* out) const;

 private:
  detail::Reason plan();
  detail::Reason plan_list(std::size_t q);
  bool same_as_input(std::string_view rest) const;

  std::string_view sql_;
  detail::ItemList items_;         // sorted; offsets into items_at_
  const char* items_at_ = nullptr;  // the list after its DISTINCT/ALL
  std::size_t head_ = 0;            // bytes kept before the items
  std::size_t joined_ = 0;          // the items joined with ", "
  std::size_t tail_ = 0;            // where the kept rest starts in sql_
  bool changes_ = false;
  detail::Reason reason_ = detail::Reason::kRewritten;
};

std::string sort_select_list(std::string_view sql);

}  // namespace dravik

DRAVIK_API std::string dravik_sort_query(const std::string& sql);
