// The items of a column list, in order, and the names they mention or may
// be called by. A statement's list has a handful of items, so they live in
// the object itself; only long lists reach the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "dravik/internal/record_pages.h"

namespace dravik::detail {

// Offsets into one statement: 32 bits keep the records small, so the sorter
// refuses statements of 4 GiB or more (kTooLong).
using Offset = std::uint32_t;
inline constexpr std::size_t kLongestStatement = std::size_t{0xffffffff} - 1;
constexpr Offset to_offset(std::size_t x) { return static_cast<Offset>(x); }

// 12 bytes: a list of one-letter items holds one per two or three bytes.
struct Item {
  Offset off;
  Offset len;
  // For the sort. Before it, from read_list(): a ColumnMark.
  std::uint32_t key;
};

// An item that is a column alone, unquoted, is its text up to blanks, so
// its names take no NameUse: a wide list of them would hold a record or
// two more per item than it needs.
enum ColumnMark : std::uint32_t {
  kNoMark,
  kPlainColumn,      // one name: the item's output name
  kQualifiedColumn,  // names joined by '.' with no blanks: the last names the output
};

// A name an item mentions or may be called by, for the by-name rule:
// [off, off + len) of the list, the quotes of a quoted name left out.
struct NameUse {
  enum Role : std::uint8_t {
    kMention,     // read unqualified by the item; binds to another item's alias
    kSubMention,  // read unqualified inside a subquery; MariaDB also binds it to
                  // another item's derived name
    kOutput,      // may become the item's output name on some engine
    kAlias,       // the item's explicit output name
    kIgnored,     // qualified, or a qualifier: binds to no item
  };
  Offset off;
  Offset len;
  Offset item;
  Role role;
  bool plain;      // the output of an item that is a plain column
  bool qualified;  // that column is written with its table (t.a)
  bool bare;       // read outside every aggregate call, and not called
};

// The records' share of a call's working memory: items and names, with the
// name check's 12-byte sort keys, may take this many bytes for a list
// read from `bytes` of a statement, which leaves room for the list's folded
// copies within 8 bytes per input byte. Lists of real names stay far below
// it; one that packs more names into its bytes, over megabytes, is left
// alone (kTooManyNames).
constexpr std::size_t record_budget(std::size_t bytes) { return 6 * bytes + (std::size_t{1} << 20); }

// Whether `items` items and `uses` names, with `keys` sort keys, pass
// `budget`. Under 2^14 of each they cannot, which costs a test or two.
inline bool over_budget(std::size_t items, std::size_t uses, std::size_t budget, std::size_t keys = 0) {
  if (((items | uses | keys) >> 14) == 0) return false;
  return 12 * items + 16 * uses + 12 * keys > budget;
}

template <class T, std::size_t kInline>
class SmallList {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  SmallList() = default;
  SmallList(const SmallList&) = delete;  // data_ may point into the object
  SmallList& operator=(const SmallList&) = delete;
  ~SmallList() {
    if (paged_) free_pages(data_, cap_ * sizeof(T));
  }

  void truncate(std::size_t n) {
    if (n < size_) size_ = n;
  }
  void push_back(const T& it) {
    if (size_ == cap_) regrow(2 * cap_);
    data_[size_++] = it;
  }
  void append(const T* from, std::size_t n) {
    std::size_t cap = cap_;
    while (cap - size_ < n) cap *= 2;
    if (cap != cap_) regrow(cap);
    std::memcpy(static_cast<void*>(data_ + size_), from, n * sizeof(T));
    size_ += n;
  }

  std::size_t size() const { return size_; }
  T& operator[](std::size_t k) { return data_[k]; }
  const T& operator[](std::size_t k) const { return data_[k]; }
  T& front() { return data_[0]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  // Past this many bytes the records live in mapped pages, so that a long
  // list holds about what it uses, even just after it doubled.
  static constexpr std::size_t kPagedFrom = std::size_t{1} << 20;

  // Rare (past the inline records), so kept out of every caller's code.
  [[gnu::noinline, gnu::cold]] void regrow(std::size_t cap) {
    const std::size_t bytes = cap * sizeof(T);
    if (bytes < kPagedFrom) {
      auto bigger = std::make_unique_for_overwrite<T[]>(cap);
      std::memcpy(static_cast<void*>(bigger.get()), data_, size_ * sizeof(T));
      heap_ = std::move(bigger);
      data_ = heap_.get();
    } else {
      void* const old = paged_ ? data_ : nullptr;
      void* const block = grow_pages(old, cap_ * sizeof(T), size_ * sizeof(T), bytes);
      if (old == nullptr) std::memcpy(block, static_cast<const void*>(data_), size_ * sizeof(T));
      data_ = static_cast<T*>(block);
      paged_ = true;
      heap_.reset();
    }
    cap_ = cap;
  }

  T inline_[kInline];
  T* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t cap_ = kInline;
  bool paged_ = false;  // data_ is a block of grow_pages()
  std::unique_ptr<T[]> heap_;
};

using ItemList = SmallList<Item, 32>;
using NameList = SmallList<NameUse, 32>;
static_assert(sizeof(Item) == 12 && sizeof(NameUse) == 16, "over_budget() counts these sizes");

}  // namespace dravik::detail
