// TableSizeEstimator keeps a noisy row count per table (the true count plus
// one-sided Laplace noise: an upper bound that blurs it, not a formal
// differential-privacy guarantee) and answers every question from those
// noisy values alone; true counts are never stored.
//
// load replaces all contents: per pair, the name is folded, a fresh
// noisy_count(count, epsilon, 1.0) is drawn, the map is set and the entry is
// pushed onto the heap. It builds the new map and heap aside and swaps them
// in at the end, so a load that throws leaves the previous contents, and for
// that moment both catalogs are in memory. Lookups fold the same way and
// return -1 for absent names. join_order sorts a copy of its input by noisy
// size, absent names last (key INT64_MAX), in O(n log n) with one lookup per
// name. load and join_order fold and hash a few names ahead of the one they
// work on, to fetch its map slot early.
//
// Folding changes exactly the ASCII letters A to Z, to a to z, whatever the
// process's locale: every other byte, 0x80 to 0xFF included, stays as it is,
// so a UTF-8 name stays valid UTF-8 and a name folds the same on every host.
// (The C library's tolower would follow the locale: under tr_TR it leaves
// 'I' alone, under a Latin-1 locale it rewrites bytes of UTF-8 names.)
//
// Not synchronised: no call may overlap a load on the same estimator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dp/export.h"
#include "dp/name_size_map.h"
#include "dp/table_entry_heap.h"

namespace dp {

class DP_API TableSizeEstimator {
 public:
  // Throws std::invalid_argument("TableSizeEstimator: epsilon must be > 0")
  // unless epsilon > 0 (so also for NaN); +infinity is kept as given. The
  // first estimator of a process reads the map's hash key from the OS and
  // may throw std::system_error.
  explicit TableSizeEstimator(double epsilon);

  // Replaces everything with noisy sizes for `catalog`. If anything throws
  // (a draw: with epsilon = +inf the scale is 0, or the OS source fails; or
  // an allocation), the estimator keeps exactly what it held before.
  void load(const std::vector<std::pair<std::string, std::int64_t>>& catalog);

  // Noisy size of the table, or -1 when it was not loaded.
  std::int64_t noisy_size(std::string_view name) const;

  // A copy of `tables` in the caller's letter case, sorted by noisy size with
  // absent names last; order among equal keys is unspecified. The rvalue form
  // moves the names into the result instead of copying them.
  std::vector<std::string> join_order(const std::vector<std::string>& tables) const;
  std::vector<std::string> join_order(std::vector<std::string>&& tables) const;

  // Every entry of the last load, duplicates included, by noisy size.
  std::vector<TableEntry> heap_snapshot() const;

  // Number of distinct folded names of the last load.
  std::uint64_t table_count() const noexcept { return size_map_.size(); }
  double epsilon() const noexcept { return epsilon_; }

 private:
  double epsilon_;
  NameSizeMap size_map_;  // folded name -> noisy size of its last pair
  MinHeap heap_;
};

}  // namespace dp
