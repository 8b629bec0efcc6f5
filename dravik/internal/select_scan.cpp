#include "dravik/internal/select_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dravik/internal/sql_bytes.h"

namespace dravik::detail {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Every query below asks about a start that is strictly larger than the one
// before, so each cursor only moves forward and the whole search reads each
// byte a bounded number of times.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s.data()), n_(s.size()) {}

  std::optional<SelectMatch> run() {
    std::size_t from = 0;
    for (;;) {
      const std::size_t p = next_select(from);
      if (p == kNone) return std::nullopt;
      const std::size_t q1 = blanks_end(p + 6);
      if (q1 == n_) return std::nullopt;  // whitespace up to the end
      if (auto m = match_after_blanks(p, q1)) return m;
      // SELECT cannot overlap itself or start inside the blank run.
      from = q1;
    }
  }


 private:
  std::size_t blanks_end(std::size_t i) const {
    while (i < n_ && is_space(s_[i])) ++i;
    return i;
  }

  // The match at the SELECT at `p`, whose blank run ends at `q1`, if any.
  std::optional<SelectMatch> match_after_blanks(std::size_t p, std::size_t q1) {
    // With the whole blank run taken (greedy \s+) the list starts on a
    // non-blank byte, so the first "\s+FROM\s" after it ends it, unless
    // a line ends before that (the lazy .*? stops at LF and CR).
    const std::size_t r = next_from_run(q1 + 1);
    if (r != kNone && !line_end_in(q1, r)) return SelectMatch{p, q1, r};
    // Giving back one blank only helps when FROM follows directly: the
    // list is then empty. Shorter runs find nothing new.
    if (q1 - (p + 6) >= 2 && from_at(q1)) return SelectMatch{p, q1 - 1, q1 - 1};
    return std::nullopt;
  }

  bool from_at(std::size_t j) const {
    return j + 4 < n_ && letters_at(s_ + j, "from") && is_space(s_[j + 4]);
  }

  std::size_t next_select(std::size_t i) const {
    for (; i + 6 < n_; ++i) {
      if ((s_[i] | 0x20) == 's' && letters_at(s_ + i, "select") && is_space(s_[i + 6])) return i;
    }
    return kNone;
  }

  // Whether [x, a) holds an LF or CR. Each call has a larger x than the one
  // before; a found line end, or a range known to have none, is reused, so
  // no byte is looked at twice.
  bool line_end_in(std::size_t x, std::size_t a) {
    if (lt_at_ != kNone && lt_at_ >= x) return lt_at_ < a;
    const std::size_t k = (lt_at_ == kNone && clear_to_ > x) ? clear_to_ : x;
    if (k < a) {
      const auto* lf = static_cast<const char*>(std::memchr(s_ + k, '\n', a - k));
      const auto* cr = static_cast<const char*>(std::memchr(s_ + k, '\r', a - k));
      if (lf || cr) {
        const char* hit = !lf ? cr : !cr ? lf : std::min(lf, cr);
        lt_at_ = static_cast<std::size_t>(hit - s_);
        return true;
      }
    }
    lt_at_ = kNone;
    clear_to_ = std::max(clear_to_, a);
    return false;
  }

  // Smallest a >= i that starts a blank run (s[a-1] not blank) whose end is
  // followed by FROM and one more blank; kNone if there is none.
  std::size_t next_from_run(std::size_t i) {
    if (!from_known_ || from_at_ < i) {
      from_at_ = scan_from_run(i);
      from_known_ = true;
    }
    return from_at_;
  }

  // FROM follows a blank, so the search looks for its first letter, eight
  // bytes at a time, and walks back over the blank run in front of a hit.
  // Only the run holding `a`, if `a` is inside one, is walked back twice.
  std::size_t scan_from_run(std::size_t a) const {
    std::size_t j = a + 1;
    while (j + 4 < n_) {
      if (j + 8 <= n_) {
        std::uint64_t x;
        std::memcpy(&x, s_ + j, 8);
        const std::uint64_t y = (x | 0x2020202020202020ull) ^ 0x6666666666666666ull;
        if (zero_bytes(y) == 0) {  // no f or F among the eight
          j += 8;
          continue;
        }
      }
      const std::size_t stop = std::min(j + 8, n_ - 4);
      for (; j < stop; ++j) {
        if ((s_[j] | 0x20) != 'f' || !is_space(s_[j - 1]) || !from_at(j)) continue;
        std::size_t b = j - 1;
        while (b > a && is_space(s_[b - 1])) --b;
        // A run that starts before `a` does not count.
        if (b > a || a == 0 || !is_space(s_[a - 1])) return b;
      }
    }
    return kNone;
  }

  const char* s_;
  std::size_t n_;
  bool from_known_ = false;
  std::size_t from_at_ = 0;
  std::size_t lt_at_ = kNone;  // a line end at or after every later x, if known
  std::size_t clear_to_ = 0;   // [last x, clear_to_) holds no line end
};

}  // namespace

std::optional<SelectMatch> find_select_list(std::string_view s) { return Scanner(s).run(); }

}  // namespace dravik::detail
