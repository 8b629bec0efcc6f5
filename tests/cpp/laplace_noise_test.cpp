#include "dp/laplace_noise.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

#include "os_random_fault.h"

#if DP_TEST_CAN_FAULT_OS_RANDOM
#include <signal.h>  // SIGCHLD
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// -ln(1 - u) at the largest u below 1 that the draw can produce.
constexpr double kLargestUnitSample = 36.7368005696771;

const char kScaleMsg[] = "laplace_sample: scale must be > 0";
const char kEpsilonMsg[] = "noisy_count: epsilon must be > 0";

std::string invalid_argument_message(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "<no std::invalid_argument>";
}

TEST(LaplaceSample, RejectsScaleNotAboveZero) {
  for (double scale : {0.0, -0.0, -1.0, -kInf, -std::numeric_limits<double>::min(), kNaN}) {
    EXPECT_EQ(invalid_argument_message([&] { dp::laplace_sample(scale); }), kScaleMsg)
        << "scale " << scale;
  }
}

TEST(LaplaceSample, InfinityPassesTheCheck) {
  EXPECT_EQ(dp::laplace_sample(kInf), kInf);
}

TEST(LaplaceSample, StaysWithinTheBoundsOfTheDraw) {
  for (double scale : {1.0, 2.5}) {
    for (int i = 0; i < 100000; ++i) {
      const double s = dp::laplace_sample(scale);
      ASSERT_TRUE(std::isfinite(s));
      ASSERT_GT(s, 0.0);
      ASSERT_LE(s, kLargestUnitSample * scale * (1 + 1e-12));
    }
  }
  // u >= 1e-10 keeps even the smallest normal scale away from 0; u < 1
  // keeps ln(1 - u) finite, so a large finite scale gives a finite sample.
  EXPECT_GT(dp::laplace_sample(std::numeric_limits<double>::min()), 0.0);
  EXPECT_TRUE(std::isfinite(dp::laplace_sample(1e300)));
}

struct RejectedCount {
  double epsilon;
  double sensitivity;
  const char* message;
};

TEST(NoisyCount, RejectsBadEpsilonAndZeroScale) {
  const RejectedCount cases[] = {
      {0.0, 1.0, kEpsilonMsg},    {-0.0, 1.0, kEpsilonMsg},
      {-1.0, 1.0, kEpsilonMsg},   {-kInf, 1.0, kEpsilonMsg},
      {1.0, 0.0, kScaleMsg},      {1.0, -2.0, kScaleMsg},
      {kInf, 1.0, kScaleMsg},     // 1 / inf is 0
      {1e300, 1e-300, kScaleMsg}, // the quotient underflows to 0
      // NaN is not > 0: it must never slip through as a count of 0.
      {kNaN, 1.0, kEpsilonMsg},   {1.0, kNaN, kScaleMsg},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(invalid_argument_message([&] { dp::noisy_count(100, c.epsilon, c.sensitivity); }),
              c.message)
        << "epsilon " << c.epsilon << ", sensitivity " << c.sensitivity;
  }
}

struct CountCase {
  std::int64_t true_count;
  double epsilon;
  double sensitivity;
  std::int64_t expected;
};

TEST(NoisyCount, ExactCountsClampAndSaturation) {
  const CountCase cases[] = {
      // A scale of 1e-9 keeps the noise far below one half.
      {0, 1e9, 1.0, 0},
      {1, 1e9, 1.0, 1},
      {12345, 1e9, 1.0, 12345},
      {std::int64_t{1} << 52, 1e9, 1.0, std::int64_t{1} << 52},
      // Anything that rounds below 0 comes back as 0.
      {-1, 1e9, 1.0, 0},
      {kMin, 1e9, 1.0, 0},
      // Above 2^53 a double has no room for the low bits; the count keeps
      // them all the same.
      {(std::int64_t{1} << 53) + 1, 1e9, 1.0, (std::int64_t{1} << 53) + 1},
      {(std::int64_t{1} << 60) + 1, 1e9, 1.0, (std::int64_t{1} << 60) + 1},
      {kMax - 1023, 1e9, 1.0, kMax - 1023},
      {kMax - 1, 1e9, 1.0, kMax - 1},
      // At or above 2^63, or infinite: saturate.
      {kMax, 1e9, 1.0, kMax},
      {kMax, 1.0, 1.0, kMax},
      {kMin, 1.0, 1e300, kMax},
      {0, 1.0, 1e300, kMax},
      {5, 1.0, kInf, kMax},
      {0, 1e-320, 1.0, kMax},  // the quotient overflows to infinity
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dp::noisy_count(c.true_count, c.epsilon, c.sensitivity), c.expected)
        << "true_count " << c.true_count << ", epsilon " << c.epsilon << ", sensitivity "
        << c.sensitivity;
  }
  EXPECT_EQ(dp::noisy_count(-1000, 1.0, 1.0), 0);
}

TEST(NoisyCount, NeverLowersACountButDoesAddNoise) {
  // Counts a double cannot hold exactly (odd ones above 2^53) included.
  for (const std::int64_t count : {std::int64_t{100}, (std::int64_t{1} << 53) + 1,
                                   (std::int64_t{1} << 60) + 1, kMax - 100}) {
    bool raised = false;
    for (int i = 0; i < 2000; ++i) {
      const std::int64_t n = dp::noisy_count(count, 1.0, 1.0);
      ASSERT_GE(n, count);
      ASSERT_LE(n, count + 37);
      raised = raised || n > count;
    }
    EXPECT_TRUE(raised) << count;  // P(no draw >= 0.5 in 2000) is about 0.39^2000
  }
}

#if DP_TEST_CAN_FAULT_OS_RANDOM

// The core reads 4 KiB at a time and uses 8 bytes per sample.
constexpr int kDrawsPerRead = 4096 / 8;

TEST(OsRandom, CreatedByTheFirstAcceptedDrawAndRetriedAfterAFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process
  auto run = []() -> int {
    const long start = os_random_fault::reads();
    try { dp::laplace_sample(0.0); } catch (const std::invalid_argument&) {}
    try { dp::noisy_count(1, 0.0, 1.0); } catch (const std::invalid_argument&) {}
    try { dp::noisy_count(1, 1.0, -1.0); } catch (const std::invalid_argument&) {}
    try { dp::noisy_count(1, kInf, 1.0); } catch (const std::invalid_argument&) {}
    if (os_random_fault::reads() != start) return 1;

    os_random_fault::fail_next(1, EIO);
    try {
      dp::laplace_sample(1.0);
      return 2;
    } catch (const std::system_error& e) {
      if (e.code().value() != EIO) return 3;
    }
    if (os_random_fault::reads() != start + 1) return 4;

    if (!(dp::laplace_sample(1.0) > 0.0)) return 5;
    if (os_random_fault::reads() != start + 2) return 6;
    return 0;
  };
  EXPECT_EXIT(std::exit(run()), testing::ExitedWithCode(0), "");
}

TEST(OsRandom, ReadsOnceForEveryBufferOfDraws) {
  os_random_fault::draw_until_refill();
  const long before = os_random_fault::reads();
  for (int i = 1; i < kDrawsPerRead; ++i) dp::laplace_sample(1.0);
  EXPECT_EQ(os_random_fault::reads(), before);
  dp::laplace_sample(1.0);
  EXPECT_EQ(os_random_fault::reads(), before + 1);
}

TEST(OsRandom, RefillRetriesInterruptionsAndShortReads) {
  os_random_fault::draw_until_refill();
  for (int i = 1; i < kDrawsPerRead; ++i) dp::laplace_sample(1.0);
  os_random_fault::fail_next(1, EINTR);
  os_random_fault::limit_each_read(1000);
  const long before = os_random_fault::reads();
  EXPECT_NO_THROW(dp::laplace_sample(1.0));
  os_random_fault::limit_each_read(0);
  EXPECT_EQ(os_random_fault::reads() - before, 1 + 5);  // EINTR, then 4096 in 1000s
}

TEST(OsRandom, FailureAfterCreationIsRetriedByTheNextDraw) {
  os_random_fault::draw_until_refill();
  for (int i = 1; i < kDrawsPerRead; ++i) dp::laplace_sample(1.0);
  os_random_fault::fail_next(1, EAGAIN);
  EXPECT_THROW(dp::noisy_count(10, 1.0, 1.0), std::system_error);
  EXPECT_GE(dp::noisy_count(10, 1.0, 1.0), 10);
}

// A process made by the fork system call itself, not by libc's fork(), so
// that no pthread_atfork handler runs in the child (as with some runtimes
// and sandboxes). Returns the child's pid in the parent and 0 in the child.
pid_t raw_fork() {
#if defined(SYS_fork)
  return static_cast<pid_t>(syscall(SYS_fork));
#else
  return static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
#endif
}

// Parent and child each draw one buffer's worth after a fork; a child that
// replayed the parent's buffer would repeat the parent's values.
void expect_child_does_not_replay(pid_t (*make_child)()) {
  os_random_fault::draw_until_refill();  // the parent has 511 draws buffered
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = make_child();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Draws and system calls only: after a bare fork, libc's view of this
    // process is stale.
    const long before = os_random_fault::reads();
    double mine[kDrawsPerRead + 1];
    for (int i = 0; i < kDrawsPerRead; ++i) mine[i] = dp::laplace_sample(1.0);
    mine[kDrawsPerRead] = static_cast<double>(os_random_fault::reads() - before);
    _exit(write(fds[1], mine, sizeof mine) == sizeof mine ? 0 : 1);
  }
  std::set<double> parent;
  for (int i = 0; i < kDrawsPerRead; ++i) parent.insert(dp::laplace_sample(1.0));
  double child[kDrawsPerRead + 1];
  std::size_t got = 0;
  while (got < sizeof child) {
    const ssize_t n = read(fds[0], reinterpret_cast<char*>(child) + got, sizeof child - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(fds[0]);
  close(fds[1]);
  ASSERT_EQ(got, sizeof child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(child[kDrawsPerRead], 1.0) << "the child must refill once, before its first draw";
  int shared = 0;
  for (int i = 0; i < kDrawsPerRead; ++i) shared += static_cast<int>(parent.count(child[i]));
  EXPECT_EQ(shared, 0) << "the child handed out " << shared << " of the parent's draws";
}

TEST(OsRandom, ForkedChildDoesNotReplayTheParentsBuffer) {
  expect_child_does_not_replay(&fork);
}

TEST(OsRandom, ChildOfABareForkSystemCallDoesNotReplayTheParentsBuffer) {
  expect_child_does_not_replay(&raw_fork);
}

#endif  // DP_TEST_CAN_FAULT_OS_RANDOM

}  // namespace

#if DP_TEST_CAN_FAULT_OS_RANDOM

namespace {
long g_reads = 0;
int g_fail_left = 0;
int g_fail_errno = 0;
unsigned long g_limit = 0;
}  // namespace

// Takes the place of libc's getrandom for the core linked into this binary.
extern "C" ssize_t getrandom(void* buf, size_t len, unsigned int flags) {
  ++g_reads;
  if (g_fail_left > 0) {
    --g_fail_left;
    errno = g_fail_errno;
    return -1;
  }
  if (g_limit != 0 && len > g_limit) len = g_limit;
  return syscall(SYS_getrandom, buf, len, flags);
}

namespace os_random_fault {

long reads() { return g_reads; }

void fail_next(int count, int err) {
  g_fail_left = count;
  g_fail_errno = err;
}

void limit_each_read(unsigned long max_bytes) { g_limit = max_bytes; }

void draw_until_refill() {
  const long before = g_reads;
  while (g_reads == before) dp::laplace_sample(1.0);
}

}  // namespace os_random_fault

#endif  // DP_TEST_CAN_FAULT_OS_RANDOM
