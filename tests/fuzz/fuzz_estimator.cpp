// dp::TableSizeEstimator over random epsilons, catalogs and queries, against
// a model of the last load (folded name -> true counts; folding is ASCII A-Z
// only, whatever the locale):
// - the constructor refuses epsilon <= 0 and NaN with its message and keeps
//   the rest;
// - sizes are never negative, never below the true count when that is 0 or
//   more (at any count, also above 2^53), and never above it by more than
//   the largest sample;
// - -1 exactly for absent names, table_count = distinct folded names;
// - heap_snapshot: one entry per pair, folded names, sorted;
// - join_order: a permutation of its input ordered by the join key;
// - with epsilon +inf a non-empty load fails with its message and leaves
//   the previous contents as they were.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dp/table_size_estimator.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::show;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

double read_epsilon(fuzz::Reader& in) {
  static const double kChoices[] = {
      1e9, 1.0, 0.5, 1e-3, 1e-300, 5e-324,
      std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
      0.0, -0.0, -1.0, -std::numeric_limits<double>::infinity()};
  const std::size_t k = in.below(13);
  return k < 12 ? kChoices[k] : in.raw<double>();
}

// Small alphabet with case pairs, NUL, UTF-8 and a space, so that names
// collide, fold together and cover the bytes folding must leave alone.
std::string read_name(fuzz::Reader& in) {
  static const char kAlphabet[] = {'a', 'A', 'b', 'B', 'z', 'Z', '\0', '\xc3', '\xa9', ' ', '_', '@'};
  if (in.below(8) == 0) return in.bytes(8);
  const std::size_t len = in.below(4);
  std::string s;
  for (std::size_t i = 0; i < len; ++i) s += kAlphabet[in.below(sizeof kAlphabet)];
  return s;
}

std::int64_t read_count(fuzz::Reader& in) {
  switch (in.below(6)) {
    case 0: return static_cast<std::int64_t>(in.below(1000));
    case 1: return -static_cast<std::int64_t>(in.below(1000));
    case 2: return in.byte() & 1 ? kMax : kMin;
    case 3: return (std::int64_t{1} << 53) + static_cast<std::int64_t>(in.byte()) - 128;
    case 4: return kMax - static_cast<std::int64_t>(in.below(2048));
    default: return in.raw<std::int64_t>();
  }
}

std::string c_fold(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in(data, size);
  const double epsilon = read_epsilon(in);
  if (!(epsilon > 0)) {
    const std::string msg = fuzz::invalid_message([&] { dp::TableSizeEstimator est(epsilon); });
    FUZZ_CHECK(msg == "TableSizeEstimator: epsilon must be > 0", "constructor: " + msg);
    return 0;
  }
  dp::TableSizeEstimator est(epsilon);
  FUZZ_CHECK(est.epsilon() == epsilon, "epsilon");

  const double scale = 1.0 / epsilon;
  std::map<std::string, std::int64_t> last_true;  // folded name -> last true count
  std::vector<std::string> seen_names;            // every name offered so far

  while (!in.empty()) {
    switch (in.below(3)) {
      case 0: {  // load
        std::vector<std::pair<std::string, std::int64_t>> catalog(in.below(12));
        for (auto& [name, count] : catalog) {
          name = read_name(in);
          count = read_count(in);
          seen_names.push_back(name);
        }
        if (scale == 0 && !catalog.empty()) {
          const auto before = est.heap_snapshot();
          const std::string msg = fuzz::invalid_message([&] { est.load(catalog); });
          FUZZ_CHECK(msg == "laplace_sample: scale must be > 0", "load with epsilon +inf: " + msg);
          const auto after = est.heap_snapshot();
          FUZZ_CHECK(est.table_count() == last_true.size() && after.size() == before.size(),
                     "a failed load changed the estimator");
          for (std::size_t i = 0; i < after.size(); ++i)
            FUZZ_CHECK(after[i].table_name == before[i].table_name &&
                           after[i].noisy_size == before[i].noisy_size,
                       "a failed load changed the snapshot");
          break;
        }
        last_true.clear();
        est.load(catalog);
        std::multiset<std::string> folded;
        for (const auto& [name, count] : catalog) {
          last_true[c_fold(name)] = count;
          folded.insert(c_fold(name));
        }
        FUZZ_CHECK(est.table_count() == last_true.size(),
                   "table_count " + std::to_string(est.table_count()));

        const auto snap = est.heap_snapshot();
        FUZZ_CHECK(snap.size() == catalog.size(), "one heap entry per pair");
        std::multiset<std::string> snap_names;
        for (std::size_t i = 0; i < snap.size(); ++i) {
          FUZZ_CHECK(i == 0 || snap[i - 1].noisy_size <= snap[i].noisy_size, "snapshot order");
          FUZZ_CHECK(snap[i].noisy_size >= 0, "negative size in the heap");
          snap_names.insert(snap[i].table_name);
          // A name met once has the same draw in the heap and the map.
          if (folded.count(snap[i].table_name) == 1)
            FUZZ_CHECK(est.noisy_size(snap[i].table_name) == snap[i].noisy_size,
                       "heap and map disagree on " + show(snap[i].table_name));
        }
        FUZZ_CHECK(snap_names == folded, "snapshot names are not the folded catalog names");
        break;
      }
      case 1: {  // noisy_size of a known, a re-cased or an arbitrary name
        std::string name = !seen_names.empty() && in.byte() & 1
                               ? seen_names[in.below(seen_names.size())]
                               : read_name(in);
        if (in.byte() & 1)
          for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        const std::int64_t got = est.noisy_size(name);
        const auto it = last_true.find(c_fold(name));
        if (it == last_true.end()) {
          FUZZ_CHECK(got == -1, "absent " + show(name) + " gave " + std::to_string(got));
          break;
        }
        const fuzz::NoiseBounds b = fuzz::noise_bounds(it->second, scale);
        FUZZ_CHECK(got >= 0 && got >= b.lo && got <= b.hi,
                   show(name) + ": true " + std::to_string(it->second) + " gave " + std::to_string(got) +
                       " at scale " + std::to_string(scale));
        if (epsilon >= 1e9 && it->second >= 0 && it->second <= (std::int64_t{1} << 52))
          FUZZ_CHECK(got == it->second, "noise of scale 1e-9 changed " + std::to_string(it->second));
        break;
      }
      default: {  // join_order
        std::vector<std::string> tables(in.below(10));
        for (auto& t : tables)
          t = !seen_names.empty() && in.byte() & 1 ? seen_names[in.below(seen_names.size())]
                                                   : read_name(in);
        const auto order = est.join_order(tables);
        FUZZ_CHECK(std::multiset<std::string>(order.begin(), order.end()) ==
                       std::multiset<std::string>(tables.begin(), tables.end()),
                   "join_order is not a permutation of its input");
        std::int64_t prev = kMin;
        for (const auto& t : order) {
          const std::int64_t s = est.noisy_size(t);
          const std::int64_t key = s < 0 ? kMax : s;
          FUZZ_CHECK(key >= prev, "join_order out of order at " + show(t));
          prev = key;
        }
        break;
      }
    }
  }
  return 0;
}
