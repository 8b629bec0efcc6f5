#include "dp/table_size_estimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "alloc_fault.h"
#include "dp/name_size_map.h"
#include "testkit/crafted_names.h"
#include "dp/internal/siphash.h"
#include "os_random_fault.h"

namespace {

using Catalog = std::vector<std::pair<std::string, std::int64_t>>;
using Names = std::vector<std::string>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// With this budget the noise stays far below one half: sizes are exact.
constexpr double kExact = 1e9;

const Catalog kShop = {{"users", 100}, {"orders", 200}, {"products", 50}};

std::string numbered(const char* prefix, int i) {
  std::string s = prefix;
  s += std::to_string(i);
  return s;
}

std::vector<std::pair<std::string, std::int64_t>> entries(const dp::TableSizeEstimator& est) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const auto& e : est.heap_snapshot()) out.emplace_back(e.table_name, e.noisy_size);
  return out;
}

TEST(TableSizeEstimator, EpsilonCheck) {
  for (double bad : {0.0, -0.0, -1.0, -kInf, kNaN}) {
    try {
      dp::TableSizeEstimator est(bad);
      ADD_FAILURE() << "accepted epsilon " << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "TableSizeEstimator: epsilon must be > 0");
    }
  }
  EXPECT_EQ(dp::TableSizeEstimator(kInf).epsilon(), kInf);
  EXPECT_EQ(dp::TableSizeEstimator(0.25).epsilon(), 0.25);
}

TEST(TableSizeEstimator, NewEstimatorIsEmpty) {
  const dp::TableSizeEstimator est(0.5);
  EXPECT_EQ(est.table_count(), 0u);
  EXPECT_EQ(est.noisy_size("users"), -1);
  EXPECT_EQ(est.noisy_size(""), -1);
  EXPECT_TRUE(est.heap_snapshot().empty());
  EXPECT_TRUE(est.join_order({}).empty());
  Names got = est.join_order({"b", "a", "b"});
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Names{"a", "b", "b"}));
}

TEST(TableSizeEstimator, ExactSizesOrderAndSnapshot) {
  dp::TableSizeEstimator est(kExact);
  est.load(kShop);
  EXPECT_EQ(est.table_count(), 3u);
  EXPECT_EQ(est.noisy_size("users"), 100);
  EXPECT_EQ(est.noisy_size("products"), 50);
  EXPECT_EQ(est.join_order({"orders", "users", "products"}),
            (Names{"products", "users", "orders"}));
  EXPECT_EQ(est.join_order({"users"}), Names{"users"});
  EXPECT_EQ(entries(est), (Catalog{{"products", 50}, {"users", 100}, {"orders", 200}}));
  EXPECT_EQ(kShop.front().first, "users");  // the catalog is not changed
}

TEST(TableSizeEstimator, FoldsAsciiCaseOnlyAndComparesWholeBytes) {
  using namespace std::string_literals;
  dp::TableSizeEstimator est(kExact);
  est.load({{"Orders", 1}, {"\xC4Z\0X"s, 2}, {"", 3}, {"ab", 4}});
  EXPECT_EQ(est.noisy_size("ORDERS"), 1);
  EXPECT_EQ(est.noisy_size("orders"), 1);
  EXPECT_EQ(est.noisy_size("\xC4z\0x"s), 2);  // the NUL and what follows count
  EXPECT_EQ(est.noisy_size("\xC4Z"), -1);
  EXPECT_EQ(est.noisy_size("\xE4z\0x"s), -1);  // bytes from 0x80 are not folded
  EXPECT_EQ(est.noisy_size(""), 3);
  EXPECT_EQ(est.noisy_size("ab "), -1);
  EXPECT_EQ(entries(est),
            (Catalog{{"orders", 1}, {"\xC4z\0x"s, 2}, {"", 3}, {"ab", 4}}));
}

TEST(TableSizeEstimator, RepeatedNameKeepsEveryDrawInTheHeapAndTheLastInTheMap) {
  dp::TableSizeEstimator est(kExact);
  est.load({{"Users", 100}, {"USERS", 200}, {"orders", 150}});
  EXPECT_EQ(est.table_count(), 2u);
  EXPECT_EQ(est.noisy_size("users"), 200);
  EXPECT_EQ(entries(est), (Catalog{{"users", 100}, {"orders", 150}, {"users", 200}}));
  // The map, not the heap, decides the order.
  EXPECT_EQ(est.join_order({"users", "orders"}), (Names{"orders", "users"}));
}

TEST(TableSizeEstimator, JoinOrderKeepsCallerSpellingAndPutsAbsentNamesLast) {
  dp::TableSizeEstimator est(kExact);
  est.load({{"users", 100}, {"orders", 200}, {"huge", kMax}});
  EXPECT_EQ(est.noisy_size("huge"), kMax);  // saturated

  const Names got = est.join_order({"ghost", "ORDERS", "huge", "Users", "users", "void"});
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(std::set<std::string>(got.begin(), got.begin() + 2),
            (std::set<std::string>{"Users", "users"}));
  EXPECT_EQ(got[2], "ORDERS");
  // A size of INT64_MAX ties with the absent names.
  EXPECT_EQ(std::multiset<std::string>(got.begin() + 3, got.end()),
            (std::multiset<std::string>{"ghost", "huge", "void"}));
}

TEST(TableSizeEstimator, LoadReplacesEverything) {
  dp::TableSizeEstimator est(kExact);
  est.load(kShop);
  est.load({{"other", 9}});
  EXPECT_EQ(est.table_count(), 1u);
  EXPECT_EQ(est.noisy_size("users"), -1);
  EXPECT_EQ(entries(est), (Catalog{{"other", 9}}));
  est.load({});
  EXPECT_EQ(est.table_count(), 0u);
  EXPECT_EQ(est.noisy_size("other"), -1);
  EXPECT_TRUE(est.heap_snapshot().empty());
}

TEST(TableSizeEstimator, EveryLoadDrawsAfresh) {
  dp::TableSizeEstimator est(0.01);  // noise of mean 100
  Catalog many;
  for (int i = 0; i < 20; ++i) many.emplace_back(numbered("t", i), 1000);
  est.load(many);
  const auto first = entries(est);
  est.load(many);
  EXPECT_NE(entries(est), first);  // 20 equal draws of a spread this wide: never
}

TEST(TableSizeEstimator, InfiniteEpsilonFailsOnTheFirstPair) {
  dp::TableSizeEstimator est(kInf);
  est.load({});
  try {
    est.load(kShop);
    ADD_FAILURE() << "load with epsilon +inf succeeded";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "laplace_sample: scale must be > 0");
  }
  EXPECT_EQ(est.table_count(), 0u);
  EXPECT_TRUE(est.heap_snapshot().empty());
  EXPECT_EQ(est.noisy_size("users"), -1);
}

#if DP_TEST_CAN_FAULT_OS_RANDOM
TEST(TableSizeEstimator, FailedDrawKeepsThePreviousContents) {
  dp::TableSizeEstimator est(kExact);
  est.load(kShop);
  Catalog catalog;
  for (int i = 0; i < 1000; ++i) catalog.emplace_back(numbered("T", i), i);

  os_random_fault::draw_until_refill();  // 511 draws left before the next read
  os_random_fault::fail_next(1, EIO);
  EXPECT_THROW(est.load(catalog), std::system_error);
  EXPECT_EQ(entries(est), (Catalog{{"products", 50}, {"users", 100}, {"orders", 200}}));
  EXPECT_EQ(est.table_count(), 3u);
  EXPECT_EQ(est.noisy_size("t0"), -1);

  est.load(catalog);  // the next load tries the OS again
  EXPECT_EQ(est.table_count(), 1000u);
  EXPECT_EQ(est.noisy_size("t999"), 999);
}
#endif

// Every allocation of a load, in turn, fails: each time the estimator must
// still hold the previous catalog, whole. Long names make every key copy an
// allocation of its own; the repeated name takes the overwrite path.
TEST(TableSizeEstimator, AllocationFailureAnywhereInLoadKeepsThePreviousContents) {
  if (!alloc_fault::hooked()) GTEST_SKIP() << "operator new is not this binary's (valgrind?)";
  dp::TableSizeEstimator est(kExact);
  est.load(kShop);
  const Catalog shop_snapshot = entries(est);
  Catalog next;
  for (int i = 0; i < 40; ++i) next.emplace_back(numbered("a_table_name_longer_than_sso_", i), i);
  next.emplace_back("A_TABLE_NAME_LONGER_THAN_SSO_7", 70);

  long failures = 0;
  for (long allowed = 0;; ++allowed) {
    alloc_fault::fail_after(allowed);
    try {
      est.load(next);
      alloc_fault::disarm();
      break;
    } catch (const std::bad_alloc&) {
      alloc_fault::disarm();
      ++failures;
    }
    ASSERT_EQ(entries(est), shop_snapshot) << "after failing allocation " << allowed;
    ASSERT_EQ(est.table_count(), 3u);
    ASSERT_EQ(est.noisy_size("Users"), 100);
  }
  EXPECT_GT(failures, 80);  // the table, the heap and two copies of each long key
  EXPECT_EQ(est.table_count(), 40u);
  EXPECT_EQ(est.noisy_size("a_table_name_longer_than_sso_7"), 70);
  EXPECT_EQ(est.heap_snapshot().size(), 41u);
}

// A reload with a small catalog must not keep the map of a large one.
TEST(TableSizeEstimator, SmallerReloadGivesBackTheMemory) {
  if (!alloc_fault::hooked()) GTEST_SKIP() << "operator new is not this binary's (valgrind?)";
  Catalog big;
  for (int i = 0; i < 20000; ++i) big.emplace_back(std::string(200, 'x') + numbered("_", i), i);
  const long before = alloc_fault::live_bytes();
  dp::TableSizeEstimator est(kExact);
  est.load(big);
  const long loaded = alloc_fault::live_bytes() - before;
  est.load({{"small", 1}});
  const long reloaded = alloc_fault::live_bytes() - before;
  EXPECT_GT(loaded, 8'000'000);  // two copies of 20000 names of 206 bytes, and the table
  EXPECT_LT(reloaded, 4096) << "kept " << reloaded << " of " << loaded << " bytes";
  EXPECT_EQ(est.noisy_size("small"), 1);
}

// The map behind the estimator, on its own: growth without reserve, keys
// that differ only late or by a NUL, long keys, overwrite, and a fresh map
// after a full one.
TEST(NameSizeMap, GrowsAndOverwrites) {
  using namespace std::string_literals;

  const std::string long_prefix(100, 'x');
  auto key = [&](int i) {
    std::string k = i % 3 == 0 ? long_prefix : "";
    k += numbered("k", i);
    if (i % 5 == 0) k += "\0tail"s;
    return k;
  };
  for (int round = 0; round < 2; ++round) {
    dp::NameSizeMap map;
    EXPECT_EQ(map.find("a"), nullptr);  // nothing allocated yet
    for (int i = 0; i < 5000; ++i) map.assign(key(i), i);
    for (int i = 0; i < 5000; i += 2) map.assign(key(i), -i);  // overwrite evens
    ASSERT_EQ(map.size(), 5000u);
    for (int i = 0; i < 5000; ++i) {
      const std::int64_t* v = map.find(key(i));
      ASSERT_NE(v, nullptr) << i;
      ASSERT_EQ(*v, i % 2 == 0 ? -i : i);
    }
    EXPECT_EQ(map.find(""), nullptr);
    EXPECT_EQ(map.find(long_prefix), nullptr);
    EXPECT_EQ(map.find(key(5000)), nullptr);
    EXPECT_EQ(map.find(key(10).substr(0, key(10).size() - 1)), nullptr);
    map.assign("", 42);
    map.assign("\0"s, 43);
    EXPECT_EQ(*map.find(""), 42);
    EXPECT_EQ(*map.find("\0"s), 43);
  }
  dp::NameSizeMap map;
  map.reserve(100000);
  map.assign("after reserve", 7);
  EXPECT_EQ(*map.find("after reserve"), 7);
  EXPECT_EQ(map.size(), 1u);
}

}  // namespace

namespace {

// Names crafted to share one std::hash value must not share a map hash, or
// a table creator could make every load and lookup walk one probe run.
TEST(NameSizeMap, NamesCraftedAgainstStdHashSpreadOut) {
  const std::vector<std::string> names = crafted::names(5, 4);  // 1024 names of 80 bytes
  std::set<std::size_t> std_hashes, map_hashes, buckets;
  const dp::NameSizeMap map;
  for (const auto& n : names) {
    std_hashes.insert(std::hash<std::string_view>{}(n));
    map_hashes.insert(map.hash(n));
    buckets.insert(map.hash(n) & 1023);
  }
  if (std_hashes.size() != 1) GTEST_SKIP() << "this standard library hashes strings differently";
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 1024u);
  EXPECT_EQ(map_hashes.size(), 1024u);
  EXPECT_GT(buckets.size(), 550u);  // about 647 expected for random hashes

  dp::TableSizeEstimator est(kExact);
  Catalog catalog;
  for (std::size_t i = 0; i < names.size(); ++i) catalog.emplace_back(names[i], i);
  est.load(catalog);
  EXPECT_EQ(est.table_count(), 1024u);
  EXPECT_EQ(est.noisy_size(names[1000]), 1000);
}

#if DP_TEST_CAN_FAULT_OS_RANDOM
// The hash key comes from the OS, once per process, and a failed read is
// tried again by the next map.
TEST(NameSizeMap, KeyIsReadFromTheOsOnceAndRetried) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process
  auto run = []() -> int {
    const long start = os_random_fault::reads();
    try {
      dp::TableSizeEstimator refused(0.0);
      return 1;
    } catch (const std::invalid_argument&) {
    }
    if (os_random_fault::reads() != start) return 2;  // a refused epsilon reads nothing
    os_random_fault::fail_next(1, EIO);
    try {
      dp::NameSizeMap map;
      return 3;
    } catch (const std::system_error& e) {
      if (e.code().value() != EIO) return 4;
      if (std::string(e.what()).rfind("TableSizeEstimator: ", 0) != 0) return 5;
    }
    const dp::NameSizeMap first;
    const dp::NameSizeMap second;
    if (os_random_fault::reads() != start + 2) return 6;
    if (first.hash("users") != second.hash("users")) return 7;
    // Not the all-zero key, nor the one of the published test vectors.
    if (first.hash("users") == dp::internal::siphash13({}, "users", 5)) return 8;
    return 0;
  };
  EXPECT_EXIT(std::exit(run()), testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
