#include "dp/table_size_estimator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <stdexcept>

#include "dp/laplace_noise.h"

namespace dp {
namespace {

constexpr std::int64_t kAbsentKey = std::numeric_limits<std::int64_t>::max();

// tolower of every byte value under the current locale, built once per call
// so a long loop folds by table lookup (the locale cannot change mid-call).
using FoldTable = std::array<unsigned char, 256>;
FoldTable current_fold_table() {
  FoldTable t;
  for (int b = 0; b < 256; ++b) t[b] = static_cast<unsigned char>(std::tolower(b));
  return t;
}

void fold_into(std::string_view name, const FoldTable& t, std::string& out) {
  out.resize(name.size());
  for (std::size_t i = 0; i < name.size(); ++i)
    out[i] = static_cast<char>(t[static_cast<unsigned char>(name[i])]);
}

}  // namespace

TableSizeEstimator::TableSizeEstimator(double epsilon) : epsilon_(epsilon) {
  if (epsilon <= 0)
    throw std::invalid_argument("TableSizeEstimator: epsilon must be > 0");
}

void TableSizeEstimator::load(
    const std::vector<std::pair<std::string, std::int64_t>>& catalog) {
  size_map_.clear();
  heap_ = MinHeap();
  size_map_.reserve(catalog.size());
  heap_.reserve(catalog.size());
  const FoldTable fold = current_fold_table();
  std::string key;
  for (const auto& [name, true_count] : catalog) {
    fold_into(name, fold, key);
    const std::int64_t noisy = noisy_count(true_count, epsilon_, 1.0);
    auto [it, inserted] = size_map_.try_emplace(key, noisy);
    if (!inserted) it->second = noisy;
    heap_.push(TableEntry{key, noisy});
  }
}

std::int64_t TableSizeEstimator::noisy_size(std::string_view name) const {
  std::string key(name.size(), '\0');
  for (std::size_t i = 0; i < name.size(); ++i)
    key[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  const auto it = size_map_.find(std::string_view(key));
  return it == size_map_.end() ? -1 : it->second;
}

std::vector<std::string> TableSizeEstimator::join_order(
    const std::vector<std::string>& tables) const {
  // Each key once: the map cannot change during the call.
  const FoldTable fold = current_fold_table();
  std::vector<std::pair<std::int64_t, std::size_t>> keyed;
  keyed.reserve(tables.size());
  std::string key;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    fold_into(tables[i], fold, key);
    const auto it = size_map_.find(std::string_view(key));
    keyed.emplace_back(it == size_map_.end() ? kAbsentKey : it->second, i);
  }
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  out.reserve(tables.size());
  for (const auto& [size, index] : keyed) out.push_back(tables[index]);
  return out;
}

std::vector<TableEntry> TableSizeEstimator::heap_snapshot() const {
  return heap_.snapshot();
}

}  // namespace dp
