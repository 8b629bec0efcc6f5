// The items of a column list, in order, and the names they mention or may
// be called by. A statement's list has a handful of items, so they live in
// the object itself; only long lists reach the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dravik::detail {

// Offsets into one statement: 32 bits keep the records small, so the sorter
// refuses statements of 4 GiB or more (kTooLong).
using Offset = std::uint32_t;
inline constexpr std::size_t kLongestStatement = std::size_t{0xffffffff} - 1;
constexpr Offset to_offset(std::size_t x) { return static_cast<Offset>(x); }

struct Item {
  Offset off;
  Offset len;
  std::uint64_t key;  // for the sort; read_list() sets it to 0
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

template <class T, std::size_t kInline>
class SmallList {
 public:
  SmallList() = default;
  SmallList(const SmallList&) = delete;  // data_ may point into the object
  SmallList& operator=(const SmallList&) = delete;

  void reserve(std::size_t n) {
    if (n > cap_) regrow(n);
  }
  void truncate(std::size_t n) {
    if (n < size_) size_ = n;
  }
  void push_back(const T& it) {
    if (size_ == cap_) regrow(2 * cap_);
    data_[size_++] = it;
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
  void regrow(std::size_t cap) {
    auto bigger = std::make_unique_for_overwrite<T[]>(cap);
    for (std::size_t k = 0; k < size_; ++k) bigger[k] = data_[k];
    heap_ = std::move(bigger);
    data_ = heap_.get();
    cap_ = cap;
  }

  T inline_[kInline];
  T* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t cap_ = kInline;
  std::unique_ptr<T[]> heap_;
};

using ItemList = SmallList<Item, 32>;
using NameList = SmallList<NameUse, 32>;

}  // namespace dravik::detail
