/*
 * Exercises a min-heap of named sizes through push, peek, pop, snapshot and direct sift_down
 * calls. Cases build a heap from a list of pushes and drain it, so the sequence of popped names is
 * the main evidence of the heap's layout. Where a call must leave the heap unchanged, a twin built
 * from the same pushes is drained beside it, since equal sizes would expose a changed array.
 */
#include "dp/table_entry_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pushes = std::vector<std::pair<std::string, std::int64_t>>;

dp::MinHeap heap_of(const Pushes& pushes) {
  dp::MinHeap h;
  for (const auto& [name, size] : pushes) h.push(dp::TableEntry{name, size});
  return h;
}

// Empties the caller's heap. The loop tests size() first because pop() throws on an empty heap.
std::vector<std::string> pop_names(dp::MinHeap& h) {
  std::vector<std::string> names;
  while (h.size() > 0) names.push_back(h.pop().table_name);
  return names;
}

std::string underflow_message(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::underflow_error& e) {
    return e.what();
  }
  // A call that throws nothing yields this text, which matches no expected message, so the
  // caller's EXPECT_EQ fails. Exceptions of other types pass through to the test.
  return "<no std::underflow_error>";
}

TEST(MinHeap, EmptyHeapRefusesPopAndPeek) {
  dp::MinHeap h;
  for (int round = 0; round < 2; ++round) {  // new, then emptied by pop
    EXPECT_EQ(underflow_message([&] { h.pop(); }), "MinHeap::pop called on empty heap");
    EXPECT_EQ(underflow_message([&] { h.peek(); }), "MinHeap::peek called on empty heap");
    EXPECT_EQ(h.size(), 0u);
    h.push({"t", 1});
    EXPECT_EQ(h.pop().table_name, "t");
  }
}

TEST(MinHeap, SingleEntry) {
  dp::MinHeap h;
  h.push({"only", 7});
  EXPECT_EQ(h.peek().table_name, "only");
  EXPECT_EQ(h.peek().noisy_size, 7);
  EXPECT_EQ(h.size(), 1u);
  const dp::TableEntry e = h.pop();
  EXPECT_EQ(e.table_name, "only");
  EXPECT_EQ(e.noisy_size, 7);
  EXPECT_EQ(h.size(), 0u);
}

struct OrderCase {
  const char* what;
  Pushes pushes;
  std::vector<std::string> pops;
};

// Ties show the exact repair rules: bubble_up and sift_down move only on a
// strictly smaller size, and sift_down looks at the left child first.
TEST(MinHeap, PopOrderAndTieRules) {
  // In the left-child case, popping x moves c (9) to the root above a and b, both 5. The right
  // child b is not strictly smaller than a, so a rises and pops next, then b, then c.
  const OrderCase cases[] = {
      {"distinct sizes", {{"5", 5}, {"3", 3}, {"8", 8}, {"1", 1}}, {"1", "3", "5", "8"}},
      {"negative first", {{"0", 0}, {"-5", -5}, {"7", 7}, {"-1", -1}}, {"-5", "-1", "0", "7"}},
      {"equal pair", {{"a", 10}, {"b", 10}}, {"a", "b"}},
      {"last moves to root and stays", {{"x", 1}, {"a", 5}, {"b", 5}}, {"x", "b", "a"}},
      {"left child wins a tie", {{"x", 1}, {"a", 5}, {"b", 5}, {"c", 9}}, {"x", "a", "b", "c"}},
      {"extremes",
       {{"max", std::numeric_limits<std::int64_t>::max()},
        {"min", std::numeric_limits<std::int64_t>::min()},
        {"zero", 0}},
       {"min", "zero", "max"}},
  };
  for (const auto& c : cases) {
    dp::MinHeap h = heap_of(c.pushes);
    EXPECT_EQ(h.peek().table_name, c.pops.front()) << c.what;
    EXPECT_EQ(pop_names(h), c.pops) << c.what;
  }
}

TEST(MinHeap, ManyEntriesPopInOrderWithTheirOwnNames) {
  std::mt19937_64 gen(20240611);
  std::uniform_int_distribution<std::int64_t> size(-50, 50);  // many ties
  Pushes pushes;
  for (int i = 0; i < 2000; ++i) {
    const std::int64_t s = size(gen);
    // The name carries its own size and a unique index, such as "-7#12", so a size paired with the
    // wrong name shows after popping.
    pushes.emplace_back(std::to_string(s) + "#" + std::to_string(i), s);
  }
  dp::MinHeap h = heap_of(pushes);
  Pushes popped;
  while (h.size() > 0) {
    dp::TableEntry e = h.pop();
    popped.emplace_back(std::move(e.table_name), e.noisy_size);
  }
  ASSERT_TRUE(std::is_sorted(popped.begin(), popped.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; }));
  for (const auto& [name, s] : popped)  // fields travel together
    ASSERT_EQ(name.substr(0, name.find('#')), std::to_string(s));
  // Entries of equal size may pop in any order, so both lists are sorted before comparing. A lost,
  // repeated or altered entry still makes them differ.
  std::sort(pushes.begin(), pushes.end());
  std::sort(popped.begin(), popped.end());
  EXPECT_EQ(popped, pushes);
}

TEST(MinHeap, SnapshotIsSortedAndLeavesTheHeapAlone) {
  EXPECT_TRUE(dp::MinHeap().snapshot().empty());

  // Equal sizes make the pop order depend on the array's exact layout.
  const Pushes pushes = {{"users", 100}, {"orders", 200}, {"products", 50}, {"a", 100},
                         {"b", 50},      {"c", 100},      {"users", 7}};
  dp::MinHeap twin = heap_of(pushes);
  dp::MinHeap h = heap_of(pushes);
  const std::vector<dp::TableEntry> snap = h.snapshot();
  // A second snapshot, its result dropped, checks that repeated calls also leave the pop order
  // unchanged.
  h.snapshot();

  ASSERT_EQ(snap.size(), pushes.size());
  EXPECT_TRUE(std::is_sorted(snap.begin(), snap.end(), [](const auto& a, const auto& b) {
    return a.noisy_size < b.noisy_size;
  }));
  EXPECT_EQ(snap.front().table_name, "users");  // the duplicate name is kept
  EXPECT_EQ(snap.front().noisy_size, 7);
  EXPECT_EQ(snap.back().table_name, "orders");
  EXPECT_EQ(std::count_if(snap.begin(), snap.end(),
                          [](const auto& e) { return e.table_name == "users"; }),
            2);
  EXPECT_EQ(pop_names(h), pop_names(twin));
}

TEST(MinHeap, SiftDownOutsideTheArrayDoesNothing) {
  const Pushes pushes = {{"x", 1}, {"a", 5}, {"b", 5}};
  dp::MinHeap twin = heap_of(pushes);
  dp::MinHeap h = heap_of(pushes);
  h.sift_down(2);  // a leaf
  h.sift_down(3);  // one past the end
  // For this index, 2 * i + 2 in std::size_t wraps to 0, which would pass a bounds check as a
  // valid child.
  h.sift_down(std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(pop_names(h), pop_names(twin));
}

}  // namespace
