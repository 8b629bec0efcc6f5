// dp::MinHeap against two models over random push/pop/peek/snapshot runs:
// a sorted multiset of (size, name) for what the heap holds, and a plain
// array heap following the push/pop steps literally, which fixes which of
// several equal-size entries comes out first. Also: the empty-heap errors
// and their messages, snapshot leaving the heap as it was, and the repair
// steps being no-ops on a valid heap (sift_down at any index, including far
// past the end).
#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dp/table_entry_heap.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::show;
using Item = std::pair<std::int64_t, std::string>;

class LiteralHeap {
 public:
  void push(Item e) {
    d_.push_back(std::move(e));
    for (std::size_t i = d_.size() - 1; i > 0;) {
      const std::size_t p = (i - 1) / 2;
      if (!(d_[i].first < d_[p].first)) break;
      std::swap(d_[i], d_[p]);
      i = p;
    }
  }
  Item pop() {
    Item top = d_.front();
    d_.front() = d_.back();
    d_.pop_back();
    for (std::size_t i = 0, n = d_.size();;) {
      std::size_t s = i;
      if (2 * i + 1 < n && d_[2 * i + 1].first < d_[s].first) s = 2 * i + 1;
      if (2 * i + 2 < n && d_[2 * i + 2].first < d_[s].first) s = 2 * i + 2;
      if (s == i) break;
      std::swap(d_[i], d_[s]);
      i = s;
    }
    return top;
  }
  const Item& top() const { return d_.front(); }
  std::size_t size() const { return d_.size(); }

 private:
  std::vector<Item> d_;
};

std::int64_t read_size(fuzz::Reader& in) {
  switch (in.below(4)) {
    case 0: return static_cast<std::int64_t>(in.below(4));  // many ties
    case 1: return static_cast<std::int64_t>(in.byte()) - 128;
    case 2: return in.byte() & 1 ? std::numeric_limits<std::int64_t>::max()
                                 : std::numeric_limits<std::int64_t>::min();
    default: return in.raw<std::int64_t>();
  }
}

std::string describe(const dp::TableEntry& e) {
  // Appended piecewise: GCC 12 warns falsely (-Wrestrict) on the + chain.
  std::string out = "(";
  out += std::to_string(e.noisy_size);
  out += ", ";
  out += show(e.table_name);
  out += ")";
  return out;
}

void expect_underflow(void (*op)(dp::MinHeap&), dp::MinHeap& h, const char* message) {
  try {
    op(h);
  } catch (const std::underflow_error& e) {
    FUZZ_CHECK(std::string(e.what()) == message, std::string("message: ") + e.what());
    return;
  }
  FUZZ_CHECK(false, std::string("no underflow_error: ") + message);
}

// Pops a copy empty; the heap itself is untouched.
std::vector<dp::TableEntry> drain(const dp::MinHeap& h) {
  dp::MinHeap copy = h;
  std::vector<dp::TableEntry> out;
  while (copy.size() > 0) out.push_back(copy.pop());
  return out;
}

bool same(const std::vector<dp::TableEntry>& a, const std::vector<dp::TableEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].noisy_size != b[i].noisy_size || a[i].table_name != b[i].table_name) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in(data, size);
  dp::MinHeap heap;
  std::multiset<Item> model;
  LiteralHeap literal;

  while (!in.empty()) {
    switch (in.below(6)) {
      case 0:
      case 1: {
        dp::TableEntry e{in.bytes(6), read_size(in)};
        heap.push(e);
        model.emplace(e.noisy_size, e.table_name);
        literal.push({e.noisy_size, e.table_name});
        break;
      }
      case 2: {
        if (model.empty()) {
          expect_underflow([](dp::MinHeap& h) { h.pop(); }, heap, "MinHeap::pop called on empty heap");
          break;
        }
        const dp::TableEntry got = heap.pop();
        const Item want = literal.pop();
        FUZZ_CHECK(got.noisy_size == model.begin()->first, "pop is not a minimum: " + describe(got));
        FUZZ_CHECK(got.noisy_size == want.first && got.table_name == want.second,
                   "pop order among ties: got " + describe(got) + ", steps give " +
                       describe({want.second, want.first}));
        model.erase(model.find(want));
        break;
      }
      case 3: {
        if (model.empty()) {
          expect_underflow([](dp::MinHeap& h) { (void)h.peek(); }, heap,
                           "MinHeap::peek called on empty heap");
          break;
        }
        const dp::TableEntry& top = heap.peek();
        FUZZ_CHECK(&top == &heap.peek(), "peek moved the root");
        FUZZ_CHECK(top.noisy_size == literal.top().first && top.table_name == literal.top().second,
                   "peek: " + describe(top));
        break;
      }
      case 4: {
        // Draining copies costs O(n log n) per step; small heaps show the
        // same faults and keep the fuzzer fast.
        const bool small = heap.size() <= 64;
        const auto before = small ? drain(heap) : std::vector<dp::TableEntry>{};
        const std::vector<dp::TableEntry> snap = heap.snapshot();
        FUZZ_CHECK(snap.size() == model.size(), "snapshot size");
        std::multiset<Item> seen;
        for (std::size_t i = 0; i < snap.size(); ++i) {
          FUZZ_CHECK(i == 0 || snap[i - 1].noisy_size <= snap[i].noisy_size, "snapshot not sorted");
          seen.emplace(snap[i].noisy_size, snap[i].table_name);
        }
        FUZZ_CHECK(seen == model, "snapshot holds other entries");
        if (small) FUZZ_CHECK(same(before, drain(heap)), "snapshot changed the heap");
        break;
      }
      default: {
        // On a valid heap neither repair step moves anything.
        const std::size_t n = heap.size();
        std::size_t i = in.raw<std::uint64_t>();
        if (in.byte() & 1) i %= n + 2;
        const bool small = n <= 64;
        const auto before = small ? drain(heap) : std::vector<dp::TableEntry>{};
        heap.sift_down(i);
        if (n > 0) heap.bubble_up(i % n);
        if (small)
          FUZZ_CHECK(same(before, drain(heap)), "repair step changed a valid heap at " + std::to_string(i));
        break;
      }
    }
    FUZZ_CHECK(heap.size() == model.size(), "size " + std::to_string(heap.size()));
  }
  // Popping everything gives the model in order, then the empty errors again.
  const auto all = drain(heap);
  FUZZ_CHECK(all.size() == model.size(), "drain size");
  auto it = model.begin();
  for (const auto& e : all) FUZZ_CHECK(e.noisy_size == (it++)->first, "drain order");
  return 0;
}
