"""Speed of _dravik.sort_query against a Python re rewrite and the binding floor.

Wall-clock figures, which the machine's load moves: the targets for the
cost of a call are instruction counts (bench_instructions.py, same
statements), and the ratios here are reported beside them. Measures, best
of --repeat runs each (per-statement figures: best of 10 * --repeat rounds
in which the functions compared take turns):
  sample      the statements of SAMPLE below (short lookups, wide analytic
              SELECTs, joins, subqueries, CTEs, INSERT ... SELECT, UNION),
              per statement, against the Python re reference
  short       about 100-byte statements, per statement, against
              _bench_floor.identity (same pybind11, sort_query's own
              parameter type, gives back the argument object itself: the
              cost of a call that does nothing)
  8 MiB       one 8 MiB statement with a four-item list and a long WHERE
              clause, through sort_query, beside _bench_floor.copy_str
              (the same parameter, returns a new str of the same text:
              the least a call pays that builds its result), in MB/s
              (with the minor page faults one such call takes: fresh
              memory per call can cost more than the scan itself; the
              series' 8 MiB point can come out faster when earlier work
              left the allocator memory it reuses)
  threads     four different 5 MB statements, each rewritten, by four
              threads at once against one after another on one thread,
              the results kept (so each call writes its result into fresh
              memory); once as str and once as bytes arguments (a long
              statement is rewritten and its result filled without the
              interpreter lock)                               target: <= 0.4x the serial time
  linearity   every shape of testkit/long_inputs.py at 64 KiB and at 64 MiB
              (4 MiB with --quick), in ns per byte of one call, best of
              --repeat calls at each size (a 64 KiB call is looped to 20
              ms), and the ratio of the two: what a caller pays per byte of
              a huge statement against a small one (an unchanged statement
              comes back as the argument itself; a rewritten one fills a
              new str). Beside it, the read floor: str.find of a character
              that is not there, a single pass over the bytes, at both
              sizes; a shape whose cost is one such pass cannot grow less
              than the floor does                 target: worst ratio <= 3
and a series of cost against statement size for sort_query and the re
reference on four shapes of testkit/long_inputs.py (short list with a long
tail, a wide list, and two inputs on which a backtracking search goes
quadratic), for a log-log plot. The re reference drops out of a shape once
one call takes over a second.

The re reference is the plain rewrite of testkit/plain_rewrite.py. It
knows none of the checks that make sort_query leave a statement alone, so
on statements that sort_query refuses the two do different work; the
"rewrote" line says how many of the sample each of them changed.

Usage:
  python bench/bench_sort_query.py [--floor-dir DIR] [--module-dir DIR]
                                   [--repeat R] [--json PATH] [--quick]
                                   [--threads-only | --linearity-only]

--quick is a smoke run: at most 2 repeats, the series up to 1 MiB and the
linearity's large size 4 MiB. --threads-only and --linearity-only time
that part alone and print it.

--floor-dir is the CMake build's bench/ folder holding _bench_floor (default:
wherever sys.path finds it, else build/bench/bench (bench/run builds it) or
build/cpp/bench (./dev test), else the newest release tree under build/).
--module-dir puts a folder holding _dravik first on sys.path (default: the
installed module).

MB is 10^6 bytes, MiB 2^20. JSON written with --json (times in seconds or
nanoseconds as the key says, best of the repeats):
{
  "schema": 1,
  "python": "3.13.x ...", "platform": "...", "repeat": R,
  "dravik_module": "<path>", "floor_module": "<path>",
  "headline": {
    "vs_python_re": {"statements": n, "mean_bytes": b, "native_ns": t, "python_re_ns": t,
                     "native_rewrote": k, "python_re_rewrote": k,
                     "speedup": python_re_ns / native_ns},
    "vs_identity":  {"statements": n, "mean_bytes": b, "native_ns": t, "identity_ns": t,
                     "ratio": native_ns / identity_ns},
    "throughput":   {"bytes": 8388608, "native_s": t, "mb_per_s": x,
                     "copy_s": t, "copy_mb_per_s": x, "python_re_s": t,
                     "native_minor_faults": f, "copy_minor_faults": f},
    "threads":      {"str":   {"threads": 4, "bytes_each": 5000000, "serial_s": t, "threaded_s": t,
                               "ratio": threaded_s / serial_s, "target_max": 0.4, "met": bool},
                     "bytes": {... the same keys, for bytes arguments}},
    "linearity":    {"small_bytes": 65536, "big_bytes": 67108864, "worst_shape": "<shape>",
                     "worst_ratio": r, "target_max": 3, "met": bool,
                     "read_floor": {"ratio": r}}
  },
  "linearity": {
    "<shape>": {"small_ns_per_byte": t, "big_ns_per_byte": t, "ratio": big / small,
                "changed": bool}, ...,
    "read floor (str.find)": {... the same keys}
  },
  "series": {
    "<shape>": [{"bytes": n, "native_s": t, "python_re_s": t or null}, ...], ...
  }
}
Shapes: short_list_long_tail, wide_list, blanks_after_select,
select_x_without_from.
"""

import argparse
import collections
import gc
import math
import resource
import sys
import threading
import time

from harness import add_common_arguments, import_floor, timed, verdict, write_json
from long_inputs import SHAPES as LONG_INPUTS
from plain_rewrite import sort_query_re

BIG = 8 * 2**20
THREADS = 4
THREAD_BYTES = 5_000_000
THREADS_TARGET = 0.4  # of the serial time; four ideal threads take 0.25
SIZES = [2**k for k in range(7, 24)]  # 128 B .. 8 MiB; doubling bounds the last re call
RE_GIVE_UP_S = 1.0
LINEAR_SMALL = 64 * 2**10
LINEAR_BIG = 64 * 2**20
LINEAR_BIG_QUICK = 4 * 2**20
READ_FLOOR = "read floor (str.find)"
LINEAR_TARGET = 3.0  # the most a byte of the large statement may cost, in bytes of the small

# --- the sample --------------------------------------------------------------

SAMPLE = [
    # short lookups
    "SELECT name, id FROM users WHERE id = $1",
    "SELECT email, display_name, id FROM accounts WHERE email = 'a@example.com'",
    "select status, updated_at, order_id from orders where order_id = 42",
    "SELECT value, key FROM settings WHERE scope = ? AND key = ?",
    "SELECT token_hash, expires_at, user_id FROM sessions WHERE token_hash = $1 AND expires_at > now()",
    "SELECT sku, price, currency FROM prices WHERE sku IN ($1, $2, $3)",
    "SELECT * FROM feature_flags WHERE name = 'checkout_v2'",
    "SELECT count(*) FROM events",
    "SELECT last_seen, ip, user_agent, id FROM devices WHERE user_id = 7 LIMIT 20",
    "UPDATE users SET last_login = now() WHERE id = 7",
    # wide analytic SELECTs
    "SELECT l_returnflag, l_linestatus, sum(l_quantity) AS sum_qty, sum(l_extendedprice) AS sum_base_price, "
    "sum(l_extendedprice * (1 - l_discount)) AS sum_disc_price, "
    "sum(l_extendedprice * (1 - l_discount) * (1 + l_tax)) AS sum_charge, avg(l_quantity) AS avg_qty, "
    "avg(l_extendedprice) AS avg_price, avg(l_discount) AS avg_disc, count(*) AS count_order "
    "FROM lineitem WHERE l_shipdate <= date '1998-12-01' - interval '90' day "
    "GROUP BY l_returnflag, l_linestatus ORDER BY l_returnflag, l_linestatus",
    "SELECT region, country, city, store_id, sum(revenue) AS revenue, sum(cost) AS cost, "
    "sum(revenue) - sum(cost) AS margin, count(DISTINCT customer_id) AS customers, "
    "avg(basket_size) AS basket, max(order_ts) AS last_order, min(order_ts) AS first_order "
    "FROM sales_daily WHERE day BETWEEN '2024-01-01' AND '2024-03-31' GROUP BY region, country, city, store_id",
    "SELECT d_year, d_moy, i_brand_id, i_brand, i_category, i_class, i_manufact_id, s_store_name, "
    "s_state, ss_sales_price, ss_quantity, ss_net_profit, ss_ext_discount_amt, ss_coupon_amt, "
    "ss_list_price, ss_wholesale_cost FROM store_sales, date_dim, item, store "
    "WHERE ss_sold_date_sk = d_date_sk AND ss_item_sk = i_item_sk AND ss_store_sk = s_store_sk",
    "SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY latency_ms) AS p50, "
    "percentile_cont(0.99) WITHIN GROUP (ORDER BY latency_ms) AS p99, service, endpoint, "
    "count(*) AS calls FROM request_log WHERE ts > now() - interval '1 hour' GROUP BY service, endpoint",
    "SELECT customer_id, sum(amount) FILTER (WHERE kind = 'refund') AS refunds, "
    "sum(amount) FILTER (WHERE kind = 'sale') AS sales, date_trunc('month', ts) AS month "
    "FROM payments GROUP BY 1, 4",
    # joins
    "SELECT o.id, c.name, o.total, o.created_at FROM orders o JOIN customers c ON c.id = o.customer_id "
    "WHERE o.created_at > $1 ORDER BY o.created_at DESC LIMIT 50",
    "SELECT p.title, a.name AS author, t.name AS tag FROM posts p "
    "LEFT JOIN authors a ON a.id = p.author_id LEFT JOIN post_tags pt ON pt.post_id = p.id "
    "LEFT JOIN tags t ON t.id = pt.tag_id WHERE p.published",
    "SELECT s_name, s_address, n_name, ps_supplycost, p_partkey, p_mfgr FROM part, supplier, partsupp, "
    "nation, region WHERE p_partkey = ps_partkey AND s_suppkey = ps_suppkey AND p_size = 15 "
    "AND s_nationkey = n_nationkey AND n_regionkey = r_regionkey AND r_name = 'EUROPE'",
    "SELECT u.id, u.email, count(o.id) AS orders FROM users u LEFT JOIN orders o ON o.user_id = u.id "
    "GROUP BY u.id, u.email HAVING count(o.id) > 3",
    "SELECT e.name, m.name AS manager, d.name AS department FROM employees e "
    "JOIN employees m ON m.id = e.manager_id JOIN departments d ON d.id = e.department_id",
    # subqueries
    "SELECT name, salary FROM employees WHERE salary > (SELECT avg(salary) FROM employees)",
    "SELECT t.day, t.visits FROM (SELECT date_trunc('day', ts) AS day, count(*) AS visits "
    "FROM hits GROUP BY 1) t ORDER BY t.day",
    "SELECT c.id, c.name, (SELECT max(o.created_at) FROM orders o WHERE o.customer_id = c.id) AS last_order "
    "FROM customers c",
    "SELECT product_id, name FROM products p WHERE EXISTS (SELECT 1 FROM inventory i "
    "WHERE i.product_id = p.product_id AND i.qty > 0)",
    "SELECT id, EXTRACT(year FROM created_at) AS y, title FROM articles",
    # other statement kinds with a SELECT inside
    "WITH recent AS (SELECT user_id, max(ts) AS ts FROM logins GROUP BY user_id) "
    "SELECT u.name, r.ts FROM users u JOIN recent r ON r.user_id = u.id",
    "INSERT INTO archive (id, payload, created_at) SELECT id, payload, created_at FROM inbox WHERE created_at < $1",
    "SELECT id, name FROM staff UNION ALL SELECT id, name FROM contractors",
    "SELECT DISTINCT country, city FROM addresses WHERE active",
    "/* dashboard:42 */ SELECT widget, count(*) AS n, avg(ms) AS ms FROM renders GROUP BY widget",
    "SELECT\n  id,\n  name,\n  email\nFROM users\nWHERE id = $1",
    "SELECT b.title, b.isbn, a.name FROM books b\nJOIN authors a ON a.id = b.author_id\nWHERE b.year > 2000",
    "DELETE FROM sessions WHERE expires_at < now()",
    "SELECT name, 'a, b' AS label, id FROM things WHERE kind = 'x'",
]

# About 100 bytes each (91 to 101): the common size of an application query.
SHORT = [
    "SELECT name, email, id FROM users WHERE id = $1 AND deleted_at IS NULL AND tenant = 'acme' LIMIT 1",
    "SELECT status, total, created_at, id FROM orders WHERE customer_id = $1 ORDER BY created_at DESC",
    "select qty, sku, warehouse_id, updated_at from stock where sku = 'AB-1234-XL' and warehouse_id = 3",
    "SELECT value, key, scope FROM settings WHERE scope IN ('global', 'tenant') AND key LIKE 'mail.%'",
    "SELECT o.total, o.id, c.name FROM orders o JOIN customers c ON c.id = o.customer_id WHERE o.id = 7",
    "SELECT count(*), sum(amount), currency FROM payments WHERE ts > now() - interval '1 day' GROUP BY 3",
    "SELECT title, slug, published_at FROM posts WHERE published AND author_id = $1 ORDER BY 3 DESC",
    "SELECT id, parent_id, path, depth FROM categories WHERE path LIKE 'root/books/%' AND depth < 4",
    "SELECT token, user_id, expires_at FROM sessions WHERE token = $1 AND expires_at > now() LIMIT 1",
    "SELECT max(price), min(price), avg(price) FROM listings WHERE city = 'Lyon' AND rooms BETWEEN 2 AND 3",
    "UPDATE users SET last_login = now(), login_count = login_count + 1 WHERE id = $1 AND active",
    "SELECT lat, lon, label, id FROM places WHERE lat BETWEEN $1 AND $2 AND lon BETWEEN $3 AND $4",
]


# --- shapes for the size series ------------------------------------------------

# Those that bench_sort_query.cpp times too, so the report plots both.
SHAPES = ["short_list_long_tail", "wide_list", "blanks_after_select", "select_x_without_from"]


def long_input(shape, size):
    return LONG_INPUTS[shape](size)[0].decode()


# --- timing --------------------------------------------------------------------


def best_of(repeat, run):
    """Best wall time of `run()` over `repeat` runs, with the collector off."""
    return min(timed(run) for _ in range(repeat))


def per_statement_ns(fs, statements, repeat, calls=20_000):
    """Best per-call time of each function of fs over the statements. The
    functions take turns, 10 * repeat rounds of `calls` calls each, so a
    machine whose speed drifts during the run (a shared host) weighs on all
    of them alike and the ratios stay comparable. map() and a zero-length
    deque keep the Python loop out of the measurement."""
    batch = statements * max(1, calls // len(statements))
    drain = collections.deque
    best = [math.inf] * len(fs)
    for _ in range(10 * repeat):
        for k, f in enumerate(fs):
            best[k] = min(best[k], best_of(1, lambda: drain(map(f, batch), maxlen=0)))
    return [t / len(batch) * 1e9 for t in best]


def minor_faults_per_call(f, sql, calls=3):
    """Page faults a call takes: at megabytes, fresh memory per call can cost
    more than the scan, so the figure explains a low MB/s."""
    f(sql)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    for _ in range(calls):
        f(sql)
    return (resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before) / calls


def one_call_s(f, sql, repeat):
    """Best time of one call of f(sql); short calls are looped to 20 ms."""
    start = time.perf_counter()
    f(sql)
    first = time.perf_counter() - start
    if first > RE_GIVE_UP_S:
        return first
    loops = max(1, int(0.02 / max(first, 1e-7)))
    batch = [sql] * loops
    drain = collections.deque
    return best_of(repeat, lambda: drain(map(f, batch), maxlen=0)) / loops


def thread_statements():
    """THREADS different statements of exactly THREAD_BYTES bytes each, in
    the common shape of a big statement."""
    out = []
    for k in range(THREADS):
        sql = long_input("short_list_long_tail", THREAD_BYTES).replace("= 42", f"= {10 + k}")
        out.append(sql + " " * (THREAD_BYTES - len(sql)))
    return out


def threads_row(f, statements, repeat):
    serial_s, threaded_s = threads_vs_serial(f, statements, repeat)
    row = {"threads": THREADS, "bytes_each": THREAD_BYTES, "serial_s": serial_s,
           "threaded_s": threaded_s, "ratio": threaded_s / serial_s, "target_max": THREADS_TARGET}
    row["met"] = row["ratio"] <= THREADS_TARGET
    return row


def show_threads(par):
    for kind, row in par.items():
        print(f"{f'{THREADS} x {THREAD_BYTES / 1e6:g} MB {kind}, {THREADS} threads':28} "
              f"{row['threaded_s'] * 1e3:10.2f}ms {row['serial_s'] * 1e3:10.2f}ms  "
              f"{row['ratio']:6.2f}x the time on one thread (target <= {THREADS_TARGET:g}x): "
              f"{verdict(row['met'])}")


def threads_vs_serial(f, statements, repeat):
    """Best wall times of f over the statements one after another on this
    thread, and of one thread per statement all at once (all started and
    waiting at a barrier, so thread start-up is not timed). The two take
    turns, and every round checks that the threads got the serial results.
    A first round is not timed: the first big results that new threads
    allocate take fresh pages from the system, under the lock."""
    expected = [f(s) for s in statements]
    if any(e == (s if isinstance(s, str) else s.decode()) for e, s in zip(expected, statements)):
        sys.exit("error: a threads statement came back unchanged; the benchmark times rewrites")
    serial = threaded = math.inf
    for round_ in range(repeat + 1):
        results = [None] * len(statements)

        # Keeps the results, as the threads do, so freeing them is not timed.
        def one_by_one():
            for i, s in enumerate(statements):
                results[i] = f(s)

        t_serial = best_of(1, one_by_one)
        if results != expected:
            sys.exit("error: sort_query gave another result on a second call")
        results = [None] * len(statements)
        barrier = threading.Barrier(len(statements) + 1)

        def work(i):
            barrier.wait()
            results[i] = f(statements[i])

        threads = [threading.Thread(target=work, args=(i,)) for i in range(len(statements))]
        for t in threads:
            t.start()
        while barrier.n_waiting < len(statements):
            time.sleep(0.001)
        gc.collect()
        gc.disable()
        try:
            # Timed from before the release: a thread that takes the lock
            # first may keep it for its whole call.
            start = time.perf_counter()
            barrier.wait()
            for t in threads:
                t.join()
            t_threaded = time.perf_counter() - start
        finally:
            gc.enable()
        if results != expected:
            sys.exit("error: threads sorting at once got other results than one thread")
        if round_:
            serial, threaded = min(serial, t_serial), min(threaded, t_threaded)
    return serial, threaded


def linearity(f, repeat, big):
    """Per shape, f's ns per byte at LINEAR_SMALL and `big` bytes, best of
    the repeats at each size, and their ratio, printed as they come; the
    read floor likewise. Each statement is a str made once, as a caller
    holds it."""
    print(f"\ncost per byte of one call, {LINEAR_SMALL // 2**10} KiB against {big // 2**20} MiB "
          f"(target: at most {LINEAR_TARGET:g}x on every shape)")
    print(f"{'shape':38} {'ns/B small':>10} {'ns/B big':>10} {'ratio':>7}")
    rows = {}

    def row(name, per_byte, changed, floor=False):
        r = rows[name] = {"small_ns_per_byte": per_byte[0], "big_ns_per_byte": per_byte[1],
                          "ratio": per_byte[1] / per_byte[0], "changed": changed}
        over = not floor and r["ratio"] > LINEAR_TARGET
        flag = ("  rewritten" if changed else "") + ("  over" if over else "")
        print(f"{name:38} {per_byte[0]:10.3f} {per_byte[1]:10.3f} {r['ratio']:6.2f}x{flag}", flush=True)

    for shape, make in LONG_INPUTS.items():
        per_byte = []
        for n in (LINEAR_SMALL, big):
            raw, _ = make(n)
            sql = raw.decode()
            per_byte.append(one_call_s(f, sql, repeat) / len(raw) * 1e9)
            changed = f(sql) is not sql
            del sql, raw
        row(shape, per_byte, changed)
    per_byte = []
    for n in (LINEAR_SMALL, big):
        text = "x" * n
        per_byte.append(one_call_s(lambda s: s.find("\0"), text, repeat) / n * 1e9)
    row(READ_FLOOR, per_byte, False, floor=True)
    return rows


def linearity_headline(rows, big):
    shapes = {k: v for k, v in rows.items() if k != READ_FLOOR}
    worst = max(shapes, key=lambda k: shapes[k]["ratio"])
    ratio = shapes[worst]["ratio"]
    head = {"small_bytes": LINEAR_SMALL, "big_bytes": big, "worst_shape": worst,
            "worst_ratio": ratio, "target_max": LINEAR_TARGET, "met": ratio <= LINEAR_TARGET,
            "read_floor": {"ratio": rows[READ_FLOOR]["ratio"]}}
    print(f"worst: {worst} {ratio:.2f}x (target <= {LINEAR_TARGET:g}x): {verdict(head['met'])}; "
          f"the read floor {head['read_floor']['ratio']:.2f}x")
    return head


# --- driver --------------------------------------------------------------------




def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    add_common_arguments(parser, "_dravik")
    parser.add_argument("--quick", action="store_true",
                        help="smoke run: fewer repeats, smaller sizes")
    only = parser.add_mutually_exclusive_group()
    only.add_argument("--threads-only", action="store_true",
                      help="time only the threads against one thread, and print that")
    only.add_argument("--linearity-only", action="store_true",
                      help="time only the cost per byte at two sizes, and print that")
    args = parser.parse_args()
    if args.quick:
        args.repeat = min(args.repeat, 2)
    sizes = [n for n in SIZES if n <= 2**20] if args.quick else SIZES
    linear_big = LINEAR_BIG_QUICK if args.quick else LINEAR_BIG

    _bench_floor = import_floor(args)
    import _dravik

    native, identity, copy, repeat = (_dravik.sort_query, _bench_floor.identity,
                                      _bench_floor.copy_str, args.repeat)
    print(f"_dravik from {_dravik.__file__}; best of {repeat}")

    if args.linearity_only:
        linearity_headline(linearity(native, repeat, linear_big), linear_big)
        return 0

    par = {kind: threads_row(native, [convert(s) for s in thread_statements()], repeat)
           for kind, convert in (("str", str), ("bytes", str.encode))}
    if args.threads_only:
        show_threads(par)
        return 0

    sample_bytes = sum(len(s.encode()) for s in SAMPLE) / len(SAMPLE)
    nat_ns, ref_ns = per_statement_ns([native, sort_query_re], SAMPLE, repeat)
    vs_re = {"statements": len(SAMPLE), "mean_bytes": round(sample_bytes, 1),
             "native_ns": nat_ns, "python_re_ns": ref_ns,
             "native_rewrote": sum(native(s) != s for s in SAMPLE),
             "python_re_rewrote": sum(sort_query_re(s) != s for s in SAMPLE),
             "speedup": ref_ns / nat_ns}

    short_bytes = sum(len(s.encode()) for s in SHORT) / len(SHORT)
    nat_short, id_short = per_statement_ns([native, identity], SHORT, repeat)
    vs_id = {"statements": len(SHORT), "mean_bytes": round(short_bytes, 1),
             "native_ns": nat_short, "identity_ns": id_short, "ratio": nat_short / id_short}

    big = long_input("short_list_long_tail", BIG)
    big += " " * (BIG - len(big))  # exactly 8 MiB
    big_nat = one_call_s(native, big, repeat)
    big_copy = one_call_s(copy, big, repeat)
    big_ref = one_call_s(sort_query_re, big, repeat)
    thr = {"bytes": len(big), "native_s": big_nat, "mb_per_s": len(big) / big_nat / 1e6,
           "copy_s": big_copy, "copy_mb_per_s": len(big) / big_copy / 1e6, "python_re_s": big_ref,
           "native_minor_faults": minor_faults_per_call(native, big),
           "copy_minor_faults": minor_faults_per_call(copy, big)}

    print(f"\n{'':28} {'sort_query':>12} {'reference':>12}  result (wall clock, no targets)")
    print(f"{'sample, per statement':28} {nat_ns:10.0f}ns {ref_ns:10.0f}ns  "
          f"{vs_re['speedup']:6.1f}x faster than re")
    print(f"{'~100 B, per statement':28} {nat_short:10.0f}ns {id_short:10.0f}ns  "
          f"{vs_id['ratio']:6.2f}x the identity call")
    print(f"{'8 MiB statement':28} {big_nat * 1e3:10.2f}ms {big_copy * 1e3:10.2f}ms  "
          f"{thr['mb_per_s']:6.0f} MB/s; copy {thr['copy_mb_per_s']:.0f} MB/s, "
          f"re {len(big) / big_ref / 1e6:.0f} MB/s")
    print(f"{'':28} minor page faults per call: sort_query {thr['native_minor_faults']:.0f}, "
          f"copy {thr['copy_minor_faults']:.0f}")
    show_threads(par)
    print(f"sample: {len(SAMPLE)} statements, mean {sample_bytes:.0f} B; rewrote: sort_query "
          f"{vs_re['native_rewrote']}, re reference {vs_re['python_re_rewrote']}; "
          f"~100 B set: {len(SHORT)} statements, mean {short_bytes:.0f} B")

    series = {}
    print(f"\ncost against size (seconds per call; re stops after a call over {RE_GIVE_UP_S:g} s)")
    print(f"{'shape':26} {'bytes':>9} {'sort_query':>12} {'re':>12} {'re/native':>10}")
    for shape in SHAPES:
        rows, re_alive = [], True
        for n in sizes:
            sql = long_input(shape, n)
            t_nat = one_call_s(native, sql, repeat)
            t_ref = None
            if re_alive:
                t_ref = one_call_s(sort_query_re, sql, min(repeat, 3))
                re_alive = t_ref <= RE_GIVE_UP_S
            rows.append({"bytes": len(sql), "native_s": t_nat, "python_re_s": t_ref})
            ref_s = f"{t_ref:12.3e}" if t_ref is not None else f"{'-':>12}"
            ratio_s = f"{t_ref / t_nat:9.1f}x" if t_ref is not None else f"{'-':>10}"
            print(f"{shape:26} {len(sql):9d} {t_nat:12.3e} {ref_s} {ratio_s}")
        series[shape] = rows

    lin = linearity(native, repeat, linear_big)
    lin_head = linearity_headline(lin, linear_big)

    if args.json:
        write_json(args.json, {"repeat": repeat, "dravik_module": _dravik.__file__,
                               "floor_module": _bench_floor.__file__,
                               "headline": {"vs_python_re": vs_re, "vs_identity": vs_id,
                                            "throughput": thr, "threads": par,
                                            "linearity": lin_head},
                               "linearity": lin, "series": series})
    return 0


if __name__ == "__main__":
    sys.exit(main())
