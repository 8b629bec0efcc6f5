// The native SELECT-list rewrite against a std::regex rewrite that does what
// the sorter was first written to do: the plain rewrite of
// testkit/plain_rewrite.h, with (SELECT\s+)(.*?)(\s+FROM\s) compiled
// (ECMAScript | icase) on every call.
//
// First it times ~100-byte statements per call, then long inputs of 1 MB
// to 64 MB in several shapes of testkit/long_inputs.h, printing MB/s and
// ns/byte per size so that growth shows. std::regex recurses per character and may overflow
// the stack, throw, or take quadratic time, so every regex measurement runs
// in a forked child with a time cap; its status is "ok", "crashed",
// "error_complexity", "error_stack", "error", "error_memory", "timeout" or
// "skipped" (an earlier size of the same shape timed out).
//
// Usage: bench_sort_query [--json PATH] [--quick]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "bench/json_quick_args.h"
#include "dravik/sort_query.h"
#include "testkit/long_inputs.h"
#include "testkit/plain_rewrite.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

volatile std::size_t g_sink;  // keeps results alive

// --- the reference -------------------------------------------------------

std::string regex_sort(const std::string& s) {
  return testkit::plain_rewrite(s, std::regex(testkit::kSelectListPattern, testkit::kSelectListSyntax));
}

// Best of repeated runs until `budget` seconds have passed (at least one).
double best_time(const std::function<void()>& f, double budget) {
  double best = 1e300;
  const auto start = Clock::now();
  do {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, seconds_since(t0));
  } while (seconds_since(start) < budget);
  return best;
}

struct RegexResult {
  std::string status;
  std::optional<double> seconds;
};

// Runs the reference on `s` in a child process, capped at `cap` seconds.
RegexResult regex_in_child(const std::string& s, double budget, unsigned cap) {
  int fd[2];
  if (pipe(fd) != 0) return {"error", std::nullopt};
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return {"error", std::nullopt};
  if (pid == 0) {
    close(fd[0]);
    const rlimit mem{std::size_t{6} << 30, std::size_t{6} << 30};
    setrlimit(RLIMIT_AS, &mem);
    alarm(cap);
    int code = 0;
    double t = 0;
    try {
      t = best_time([&] { g_sink = regex_sort(s).size(); }, budget);
    } catch (const std::regex_error& e) {
      code = e.code() == std::regex_constants::error_complexity ? 3
             : e.code() == std::regex_constants::error_stack    ? 6
                                                                 : 4;
    } catch (const std::bad_alloc&) {
      code = 5;
    }
    if (code == 0 && write(fd[1], &t, sizeof t) != static_cast<ssize_t>(sizeof t)) code = 4;
    _exit(code);
  }
  close(fd[1]);
  double t = 0;
  const bool got = read(fd[0], &t, sizeof t) == static_cast<ssize_t>(sizeof t);
  close(fd[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  if (WIFSIGNALED(st)) return {WTERMSIG(st) == SIGALRM ? "timeout" : "crashed", std::nullopt};
  switch (WEXITSTATUS(st)) {
    case 0: return got ? RegexResult{"ok", t} : RegexResult{"error", std::nullopt};
    case 3: return {"error_complexity", std::nullopt};
    case 5: return {"error_memory", std::nullopt};
    case 6: return {"error_stack", std::nullopt};
    default: return {"error", std::nullopt};
  }
}

// --- inputs --------------------------------------------------------------

// The shapes timed at every size; bench_sort_query.py times some of the same,
// so that the report can plot both side by side.
constexpr std::string_view kShapes[] = {
    "short_list_long_tail",          // what the 8 MB target is about
    "blanks_after_select",           // a backtracking search retries every shorter run
    "blanks_after_select_then_list",
    "select_x_without_from",         // every SELECT rescans the line
    "wide_list",                     // the sort itself is what grows
    "deep_parentheses",              // a recursive lexer overflows the stack
    "many_lines",
};

// Realistic statements of 30 to 190 bytes, about 100 on average: lookups,
// wide analytic SELECTs, joins, subqueries, and a few the sorter refuses.
const char* const kStatements[] = {
    "SELECT name, id, email FROM users WHERE id = $1",
    "SELECT o.total, o.id, c.name FROM orders o JOIN customers c ON c.id = o.customer_id",
    "select updated_at, created_at, status, id from jobs where status = 'queued' limit 10",
    "SELECT DISTINCT country, city FROM addresses WHERE country <> 'XX' ORDER BY city",
    "SELECT sum(amount) AS total, count(*) AS n, region FROM sales GROUP BY region",
    "SELECT p.price, p.name, p.sku FROM products p WHERE p.category_id IN (3, 5, 8)",
    "SELECT b, a FROM t ORDER BY 1",
    "SELECT max(ts), min(ts), device FROM readings WHERE ts > now() - interval '1 day'",
    "SELECT title, (SELECT count(*) FROM comments c WHERE c.post_id = p.id) AS n FROM posts p",
    "SELECT z.score, z.user_id, z.rank FROM leaderboard z WHERE z.season = 2024 LIMIT 100",
    "SELECT l_returnflag, l_linestatus, sum(l_quantity) AS sum_qty, avg(l_discount) AS avg_disc "
    "FROM lineitem WHERE l_shipdate <= date '1998-09-02' GROUP BY l_returnflag, l_linestatus",
    "SELECT e.salary, e.last_name, e.first_name, d.name AS dept, e.hired_on FROM employees e "
    "LEFT JOIN departments d ON d.id = e.department_id WHERE e.active",
    "SELECT s.ts, s.session_id, s.user_agent, s.ip FROM sessions s WHERE s.user_id = $1 "
    "AND s.ts > $2 ORDER BY s.ts DESC LIMIT 50",
    "SELECT coalesce(a.city, 'n/a') AS city, a.zip, a.street, a.country FROM accounts a "
    "WHERE a.owner_id IN (SELECT id FROM owners WHERE region = 'eu')",
};

struct Record {
  std::string name;
  std::size_t size;
  double native_s;
  std::optional<double> regex_s;
  std::string status;
};

void write_json(const char* path, const std::vector<Record>& recs) {
  std::FILE* f = std::fopen(path, "w");
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", path);
    std::exit(1);
  }
  std::fprintf(f, "[\n");
  for (std::size_t i = 0; i < recs.size(); ++i) {
    const Record& r = recs[i];
    std::fprintf(f, "  {\"name\": \"%s\", \"size_bytes\": %zu, \"native_s\": %.9g, \"regex_s\": ",
                 r.name.c_str(), r.size, r.native_s);
    if (r.regex_s)
      std::fprintf(f, "%.9g", *r.regex_s);
    else
      std::fprintf(f, "null");
    std::fprintf(f, ", \"regex_status\": \"%s\"}%s\n", r.status.c_str(),
                 i + 1 < recs.size() ? "," : "");
  }
  std::fprintf(f, "]\n");
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = bench::parse_json_quick(argc, argv);
  if (!args) return 2;
  const char* const json = args->json;
  const bool quick = args->quick;
  std::vector<Record> records;

  // Statements, per call.
  std::vector<std::string> stmts(std::begin(kStatements), std::end(kStatements));
  std::size_t bytes = 0;
  for (const auto& s : stmts) bytes += s.size();
  auto by_size = [](const std::string& a, const std::string& b) { return a.size() < b.size(); };
  const std::size_t reps = quick ? 2000 : 20000;
  auto per_call = [&](auto&& f) {
    return best_time(
               [&] {
                 for (std::size_t r = 0; r < reps; ++r)
                   for (const auto& s : stmts) g_sink = f(s).size();
               },
               quick ? 0.2 : 1.0) /
           static_cast<double>(reps * stmts.size());
  };
  const double copy_s = per_call([](const std::string& s) { return std::string(s); });
  const double native_s = per_call([](const std::string& s) { return dravik_sort_query(s); });
  const double regex_s =
      best_time([&] { for (const auto& s : stmts) g_sink = regex_sort(s).size(); }, 1.0) /
      static_cast<double>(stmts.size());
  std::printf("Per statement (%zu statements of %zu to %zu bytes, mean %zu):\n", stmts.size(),
              std::min_element(stmts.begin(), stmts.end(), by_size)->size(),
              std::max_element(stmts.begin(), stmts.end(), by_size)->size(), bytes / stmts.size());
  std::printf("  string copy (floor)  %8.1f ns\n", copy_s * 1e9);
  std::printf("  native rewrite       %8.1f ns   (%.2fx the copy)\n", native_s * 1e9,
              native_s / copy_s);
  std::printf("  std::regex rewrite   %8.1f ns   native/regex = %.4f\n\n", regex_s * 1e9,
              native_s / regex_s);
  records.push_back({"statements_mix", bytes / stmts.size(), native_s, regex_s, "ok"});

  // Long inputs.
  std::vector<std::size_t> sizes;
  for (std::size_t mb = 1; mb <= (quick ? 4u : 64u); mb *= quick ? 4 : 2) sizes.push_back(mb << 20);
  double regex_budget = quick ? 10.0 : 60.0;  // total seconds for all regex children
  std::printf("%-30s %6s %10s %9s %12s %-16s %12s\n", "shape", "MB", "native ms", "MB/s",
              "ns/byte", "regex", "native/regex");
  for (const std::string_view name : kShapes) {
    const testkit::LongInputShape* shape = testkit::find_long_input(name);
    if (shape == nullptr) {
      std::fprintf(stderr, "no shape %.*s in testkit/long_inputs.h\n", static_cast<int>(name.size()),
                   name.data());
      return 1;
    }
    bool skip_regex = false;
    for (std::size_t n : sizes) {
      const std::string s = shape->make(n).sql;
      const double t = best_time([&] { g_sink = dravik_sort_query(s).size(); }, quick ? 0.05 : 0.3);
      RegexResult rr{"skipped", std::nullopt};
      if (!skip_regex && regex_budget > 1.0) {
        const auto t0 = Clock::now();
        const unsigned cap = static_cast<unsigned>(std::min(10.0, regex_budget));
        rr = regex_in_child(s, 0.2, cap);
        regex_budget -= seconds_since(t0);
        if (rr.status == "timeout") skip_regex = true;
      }
      const double mb = static_cast<double>(s.size()) / (1 << 20);
      char regex_col[32], ratio_col[32] = "-";
      if (rr.seconds) {
        std::snprintf(regex_col, sizeof regex_col, "%.1f ms", *rr.seconds * 1e3);
        std::snprintf(ratio_col, sizeof ratio_col, "%.4f", t / *rr.seconds);
      } else {
        std::snprintf(regex_col, sizeof regex_col, "%s", rr.status.c_str());
      }
      std::printf("%-30.*s %6.0f %10.2f %9.0f %12.3f %-16s %12s\n", static_cast<int>(name.size()),
                  name.data(), mb, t * 1e3, mb / t,
                  t * 1e9 / static_cast<double>(s.size()), regex_col, ratio_col);
      std::fflush(stdout);
      records.push_back({std::string(name), s.size(), t, rr.seconds, rr.status});
    }
  }
  if (json) write_json(json, records);
  return 0;
}
