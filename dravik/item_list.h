// The items of a column list, in order. A statement's list has a handful of
// items, so they live in the object itself; only long lists reach the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dravik::detail {

struct Item {
  std::size_t off;
  std::size_t len;
  std::uint64_t key;  // for the sort; the lexer sets it to 0
};

class ItemList {
 public:
  ItemList() = default;
  ItemList(const ItemList&) = delete;  // data_ may point into the object
  ItemList& operator=(const ItemList&) = delete;

  void reserve(std::size_t n) {
    if (n > cap_) regrow(n);
  }
  void push_back(const Item& it) {
    if (size_ == cap_) regrow(2 * cap_);
    data_[size_++] = it;
  }

  std::size_t size() const { return size_; }
  Item& operator[](std::size_t k) { return data_[k]; }
  Item& front() { return data_[0]; }
  Item* begin() { return data_; }
  Item* end() { return data_ + size_; }
  const Item* begin() const { return data_; }

 private:
  void regrow(std::size_t cap) {
    auto bigger = std::make_unique_for_overwrite<Item[]>(cap);
    for (std::size_t k = 0; k < size_; ++k) bigger[k] = data_[k];
    heap_ = std::move(bigger);
    data_ = heap_.get();
    cap_ = cap;
  }

  static constexpr std::size_t kInline = 32;
  Item inline_[kInline];
  Item* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t cap_ = kInline;
  std::unique_ptr<Item[]> heap_;
};

}  // namespace dravik::detail
