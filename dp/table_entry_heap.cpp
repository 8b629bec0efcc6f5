#include "dp/table_entry_heap.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace dp {

void MinHeap::push(const TableEntry& entry) {
  data_.push_back(entry);
  bubble_up(data_.size() - 1);
}

void MinHeap::push(TableEntry&& entry) {
  data_.push_back(std::move(entry));
  bubble_up(data_.size() - 1);
}

TableEntry MinHeap::pop() {
  if (data_.empty()) throw std::underflow_error("MinHeap::pop called on empty heap");
  TableEntry top = data_.front();
  data_.front() = data_.back();
  data_.pop_back();
  if (!data_.empty()) sift_down(0);
  return top;
}

const TableEntry& MinHeap::peek() const {
  if (data_.empty()) throw std::underflow_error("MinHeap::peek called on empty heap");
  return data_.front();
}

std::vector<TableEntry> MinHeap::snapshot() const {
  std::vector<TableEntry> out(data_);
  std::sort(out.begin(), out.end(), [](const TableEntry& a, const TableEntry& b) {
    return a.noisy_size < b.noisy_size;
  });
  return out;
}

void MinHeap::bubble_up(std::size_t i) {
  // Same result as exchanging with the parent while strictly smaller, but
  // parents move down into a hole and the entry moves once at the end: one
  // move per level instead of the three of a swap.
  if (i == 0 || !(data_[i].noisy_size < data_[(i - 1) / 2].noisy_size)) return;
  TableEntry rising = std::move(data_[i]);
  do {
    const std::size_t parent = (i - 1) / 2;
    if (!(rising.noisy_size < data_[parent].noisy_size)) break;
    data_[i] = std::move(data_[parent]);
    i = parent;
  } while (i > 0);
  data_[i] = std::move(rising);
}

void MinHeap::sift_down(std::size_t i) {
  const std::size_t n = data_.size();
  for (;;) {
    std::size_t smallest = i;
    // Guard the child arithmetic so an index near SIZE_MAX cannot wrap.
    if (i >= n) return;
    const std::size_t left = 2 * i + 1;
    const std::size_t right = 2 * i + 2;
    if (left < n && data_[left].noisy_size < data_[smallest].noisy_size) smallest = left;
    if (right < n && data_[right].noisy_size < data_[smallest].noisy_size) smallest = right;
    if (smallest == i) return;
    std::swap(data_[i], data_[smallest]);
    i = smallest;
  }
}

}  // namespace dp
