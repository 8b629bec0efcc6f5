// TableEntry, a (name, noisy size) record, and MinHeap, a binary min-heap
// of entries keyed by noisy size alone (names never break ties).
//
// push and pop cost O(log n) exchanges, done by move; peek is O(1) without a
// copy; snapshot copies and sorts all n entries, O(n log n), and leaves the
// heap as it was. Not synchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dp/export.h"

namespace dp {

struct TableEntry {
  std::string table_name;   // as the estimator stores it: case-folded
  std::int64_t noisy_size;  // the heap key
};

class DP_API MinHeap {
 public:
  // Adds a copy of `entry` (or takes it over). An entry never rises above an
  // equal one.
  void push(const TableEntry& entry);
  void push(TableEntry&& entry);

  // Removes and returns an entry of the smallest size.
  // Throws std::underflow_error("MinHeap::pop called on empty heap").
  TableEntry pop();

  // The smallest entry, valid until the heap next changes.
  // Throws std::underflow_error("MinHeap::peek called on empty heap").
  const TableEntry& peek() const;

  // All entries sorted ascending by noisy_size; order among equal sizes is
  // unspecified.
  std::vector<TableEntry> snapshot() const;

  // Repair steps used by push and pop. bubble_up does not check its index
  // and needs i < size(); sift_down checks it: on a leaf or past the end it
  // does nothing.
  void bubble_up(std::size_t i);
  void sift_down(std::size_t i);

  // Pre-sizes storage when the number of pushes is known in advance.
  void reserve(std::size_t n) { data_.reserve(n); }
  std::size_t size() const { return data_.size(); }

 private:
  std::vector<TableEntry> data_;  // array-heap order: children 2i+1, 2i+2
};

}  // namespace dp
