"""Writes bench/REPORT.md and its plots from one run of every benchmark.

Usage: report.py RESULTS_DIR   (bench/run fills RESULTS_DIR and calls this)

RESULTS_DIR holds one NAME.json per benchmark (written by its --json
option) and NAME.txt with what it printed. The JSON shapes belong to the
benchmarks' authors and may change, so they are read defensively: every
number whose key contains "ratio" becomes a row of the ratio table (with a
sibling "target" or "limit", when there is one, shown beside it), and a
sort_query series for std::regex is taken from any list of records that
name an engine and give a size and a time (see find_points).

The sweeps behind the plots are measured here, in the same run: each plot
compares implementations measured moments apart on the same machine.
"""

from __future__ import annotations

import gc
import heapq
import json
import math
import os
import pathlib
import platform
import random
import re
import subprocess
import sys
import time
from collections.abc import Callable, Iterator
from typing import Any

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import _dravik  # noqa: E402
import _varnith  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
RNG = random.Random(20240611)


def best_time(fn: Callable[[], object], budget: float = 0.25, max_reps: int = 50) -> float:
    """Least time of one call over repetitions filling about `budget` seconds."""
    gc.collect()
    t0 = time.perf_counter()
    fn()
    best = time.perf_counter() - t0
    spent, reps = best, 1
    while spent < budget and reps < max_reps:
        t0 = time.perf_counter()
        fn()
        dt = time.perf_counter() - t0
        best, spent, reps = min(best, dt), spent + dt, reps + 1
    return best


# --- sort_query against statement size -------------------------------------

_PATTERN = re.compile(rb"(SELECT\s+)([^\r\n]*?)(\s+FROM\s)", re.IGNORECASE)
_FOLD = bytes.maketrans(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ", b"abcdefghijklmnopqrstuvwxyz")


def sort_query_re(sql: str) -> str:
    """The plain rewrite with Python's re: the reference to beat."""
    data = sql.encode()
    m = _PATTERN.search(data)
    if not m or not m.group(2).strip():
        return sql
    items = [c.strip() for c in m.group(2).split(b",")]
    if items and items[-1] == b"":
        items.pop()
    items.sort(key=lambda c: c.translate(_FOLD))
    return (data[: m.start(2)] + b", ".join(items) + data[m.end(2):]).decode()


def realistic_statement(size: int) -> str:
    """A short list and a long WHERE tail: the common case, 300 MB/s target."""
    head = "SELECT o_totalprice, c_name, o_orderdate, o_orderkey FROM orders WHERE "
    unit = "o_custkey = 42 AND "
    return head + unit * max(0, (size - len(head)) // len(unit)) + "true"


def adversarial_statement(size: int) -> str:
    """'SELECT x ' over and over, no FROM: the lazy search rescans the line
    from every SELECT, so a backtracking engine goes quadratic."""
    return "SELECT x " * max(1, size // 9)


def sweep_sort_query() -> dict[str, Any]:
    sizes = [2**k for k in range(7, 24)]  # 128 B .. 8 MiB
    out: dict[str, Any] = {"sizes": sizes, "native": {}, "python_re": {}}
    for shape, make in (("realistic", realistic_statement), ("adversarial", adversarial_statement)):
        nat, ref = [], []
        re_alive = True
        for n in sizes:
            sql = make(n)
            nat.append(best_time(lambda: _dravik.sort_query(sql)))
            if re_alive:
                t = best_time(lambda: sort_query_re(sql), budget=0.1, max_reps=5)
                ref.append(t)
                re_alive = t < 1.0  # quadratic shapes: stop before minutes
            else:
                ref.append(math.nan)
        out["native"][shape], out["python_re"][shape] = nat, ref
    return out


# --- load and join_order against table count -------------------------------


class PyEstimator:
    """The same estimator in plain Python: a dict, heapq and random."""

    def __init__(self, epsilon: float = 0.5) -> None:
        self.scale = 1.0 / epsilon
        self.sizes: dict[str, int] = {}
        self.heap: list[tuple[int, str]] = []

    def load(self, catalog: list[tuple[str, int]]) -> None:
        sizes: dict[str, int] = {}
        heap: list[tuple[int, str]] = []
        rand, log, scale = random.random, math.log, self.scale
        for name, count in catalog:
            folded = name.lower()
            u = max(rand(), 1e-10)
            noisy = max(0, round(count - scale * log(1.0 - 2.0 * abs(u - 0.5))))
            sizes[folded] = noisy
            heapq.heappush(heap, (noisy, folded))
        self.sizes, self.heap = sizes, heap

    def join_order(self, tables: list[str]) -> list[str]:
        get, big = self.sizes.get, 2**63
        return sorted(tables, key=lambda t: get(t.lower(), big))


def sweep_estimator() -> dict[str, Any]:
    counts = [10**k for k in range(2, 7)] + [3 * 10**k for k in range(2, 6)]
    counts.sort()
    res: dict[str, Any] = {"counts": counts}
    for key in ("load_native", "load_python", "join_native", "join_python"):
        res[key] = []
    for n in counts:
        catalog = [(f"Table_{i:07d}", RNG.randrange(10**7)) for i in range(n)]
        names = [name for name, _ in catalog]
        RNG.shuffle(names)
        nat, py = _varnith.TableSizeEstimator(0.5), PyEstimator(0.5)
        budget = 0.3 if n <= 10**5 else 0.0
        res["load_native"].append(best_time(lambda: nat.load(catalog), budget, 5))
        res["load_python"].append(best_time(lambda: py.load(catalog), budget, 5))
        res["join_native"].append(best_time(lambda: nat.join_order(names), budget, 5))
        res["join_python"].append(best_time(lambda: py.join_order(names), budget, 5))
    return res


# --- the noise distribution -------------------------------------------------


def laplace_draws(n: int = 10**6) -> list[float]:
    draw = _varnith.laplace_sample
    return [draw(1.0) for _ in range(n)]


# --- reading the benchmarks' own JSON ---------------------------------------


def ratio_rows(results: dict[str, Any]) -> list[tuple[str, str, float, str, str]]:
    """(benchmark, where, value, target, met) for every ratio or speedup.

    A figure is any number under a key containing "ratio" or "speedup";
    a sibling key containing "target" (or "limit") is its target, with
    "_min"/"_max" shown as >= / <=, and a sibling "met" says if it was met.
    """
    rows: list[tuple[str, str, float, str, str]] = []

    def visit(node: Any, path: tuple[str, ...], bench: str) -> None:
        if isinstance(node, dict):
            for k, v in node.items():
                lk = str(k).lower()
                if ("ratio" in lk or "speedup" in lk) and isinstance(v, (int, float)) \
                        and not isinstance(v, bool):
                    target = ""
                    for tk, tv in node.items():
                        ltk = str(tk).lower()
                        if ("target" in ltk or "limit" in ltk) and isinstance(tv, (int, float)):
                            sign = "<= " if "max" in ltk else ">= " if "min" in ltk else ""
                            target = f"{sign}{tv:g}"
                            break
                    met = node.get("met")
                    met_s = "" if met is None else ("yes" if met else "**no**")
                    where = " / ".join((*path, str(k))) if len(node) > 1 else " / ".join(path)
                    rows.append((bench, where, float(v), target, met_s))
                else:
                    visit(v, (*path, str(k)), bench)
        elif isinstance(node, list):
            for i, v in enumerate(node):
                label = None
                if isinstance(v, dict):
                    label = v.get("name") or v.get("case") or v.get("shape") or v.get("benchmark")
                visit(v, (*path, str(label) if label else str(i)), bench)

    for bench, data in results.items():
        visit(data, (), bench)
    return rows


def varnith_series(results: dict[str, Any]) -> dict[str, Any] | None:
    """The load/join_order series of bench_varnith.py, in the sweep's shape."""
    data = results.get("bench_varnith_py")
    series = data.get("series") if isinstance(data, dict) else None
    if not isinstance(series, dict):
        return None
    try:
        load = sorted(series["load"], key=lambda r: r["tables"])
        join = sorted(series["join_order"], key=lambda r: r["tables"])
        counts = [r["tables"] for r in load]
        if not counts or [r["tables"] for r in join] != counts:
            return None
        names = {r.get("names") for r in join}
        return {"counts": counts,
                "load_native": [float(r["native_s"]) for r in load],
                "load_python": [float(r["python_s"]) for r in load],
                "join_native": [float(r["native_s"]) for r in join],
                "join_python": [float(r["python_s"]) for r in join],
                "join_names": names.pop() if len(names) == 1 else None,
                "source": "bench/bench_varnith.py"}
    except (KeyError, TypeError, ValueError):
        return None


SIZE_KEYS = ("bytes", "size", "input_bytes", "n_bytes", "length", "statement_bytes", "mb")
TIME_KEYS = ("ns", "ns_per_call", "ns_per_op", "time_ns", "seconds", "s", "ms", "us", "time")
ENGINE_KEYS = ("impl", "engine", "implementation", "variant", "name", "what", "shape", "case")
UNITS = {"ns": 1e-9, "ns_per_call": 1e-9, "ns_per_op": 1e-9, "time_ns": 1e-9, "ms": 1e-3, "us": 1e-6}


def find_points(data: Any) -> list[tuple[str, float, float]]:
    """(label, bytes, seconds) of every record with a size, a time and a name.

    The label joins the record's naming fields with the keys above it; the
    time key's unit is honoured and a size under "mb" counts in MiB.
    """
    points: list[tuple[str, float, float]] = []

    def visit(node: Any, context: str) -> None:
        if isinstance(node, dict):
            keys = {k.lower(): k for k in node}
            size_k = next((keys[k] for k in SIZE_KEYS if k in keys), None)
            time_k = next((keys[k] for k in TIME_KEYS if k in keys), None)
            if size_k and time_k:
                size, t = node[size_k], node[time_k]
                names = " ".join(str(node[keys[k]]) for k in ENGINE_KEYS if k in keys)
                if isinstance(size, (int, float)) and isinstance(t, (int, float)) and t > 0:
                    scale = 2**20 if size_k.lower() == "mb" else 1
                    points.append((f"{context} {names}".lower(), size * scale,
                                   t * UNITS.get(time_k.lower(), 1.0)))
            for k, v in node.items():
                visit(v, f"{context} {k}")
        elif isinstance(node, list):
            for v in node:
                visit(v, context)

    visit(data, "")
    return points


ADVERSARIAL_WORDS = ("advers", "whitespace", "no_from", "nofrom", "no from", "no-from")


PANEL_OF_SHAPE = {"short_list_long_tail": "realistic", "select_x_without_from": "adversarial"}


def sort_query_records(results: dict[str, Any]) -> list[dict[str, Any]]:
    """Records of the C++ sort_query benchmark: a list of {"name",
    "size_bytes", "native_s", "regex_s" (null when it did not finish),
    "regex_status"}, as its header documents."""
    recs = results.get("bench_sort_query")
    if not isinstance(recs, list):
        return []
    return [r for r in recs if isinstance(r, dict) and {"name", "size_bytes", "native_s"} <= r.keys()]


def cxx_series(results: dict[str, Any]) -> dict[str, dict[str, list[tuple[float, float]]]]:
    """std::regex and native series of the C++ sort_query benchmark, by panel."""
    panels: dict[str, dict[str, list[tuple[float, float]]]] = {}
    recs = sort_query_records(results)
    for r in recs:
        panel = PANEL_OF_SHAPE.get(str(r["name"]))
        if panel is None:
            continue
        panels.setdefault(panel, {}).setdefault("native scanner (C++)", []).append(
            (float(r["size_bytes"]), float(r["native_s"])))
        if isinstance(r.get("regex_s"), (int, float)):
            panels[panel].setdefault("std::regex (C++)", []).append(
                (float(r["size_bytes"]), float(r["regex_s"])))
    if not recs:  # another shape: take whatever names an engine, size and time
        for bench, data in results.items():
            if "sort_query" not in bench or bench.endswith("_py"):
                continue
            for label, size, t in find_points(data):
                if "regex" in label:
                    engine = "std::regex (C++)"
                elif any(w in label for w in ("native", "scanner", "dravik")):
                    engine = "native scanner (C++)"
                else:
                    continue
                panel = "adversarial" if any(w in label for w in ADVERSARIAL_WORDS) else "realistic"
                panels.setdefault(panel, {}).setdefault(engine, []).append((size, t))
    for series in panels.values():
        for pts in series.values():
            pts.sort()
    return panels


def sort_query_table(results: dict[str, Any]) -> list[str]:
    """One row per shape of the C++ benchmark: native speed and std::regex."""
    recs = sort_query_records(results)
    if not recs:
        return []
    lines = ["| shape | size | native | native MB/s | std::regex | regex / native |",
             "| --- | ---: | ---: | ---: | --- | ---: |"]
    for r in recs:
        size, nat = int(r["size_bytes"]), float(r["native_s"])
        rx = r.get("regex_s")
        if isinstance(rx, (int, float)):
            rx_s, ratio = f"{rx * 1e3:.3g} ms", f"{rx / nat:,.3g}x"
        else:
            rx_s, ratio = str(r.get("regex_status", "-")), "-"
        size_s = f"{size / 2**20:.3g} MiB" if size >= 2**20 - 64 else f"{size} B"
        nat_s = f"{nat * 1e3:.3g} ms" if nat >= 1e-4 else f"{nat * 1e9:.0f} ns"
        lines.append(f"| {r['name']} | {size_s} | {nat_s} | {size / nat / 1e6:,.0f} | {rx_s} | {ratio} |")
    return lines


# --- the report ---------------------------------------------------------------


def machine() -> str:
    cpu = platform.processor() or platform.machine()
    try:
        for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    try:
        cxx = subprocess.run(["c++", "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    except (OSError, IndexError):
        cxx = "unknown C++ compiler"
    return (f"{cpu}, {os.cpu_count()} logical CPUs; {platform.system()} {platform.release()}; "
            f"CPython {platform.python_version()}; {cxx}")


def plot_sort_query(sq: dict[str, Any], cxx: dict[str, dict[str, list[tuple[float, float]]]],
                    out: pathlib.Path) -> None:
    fig, axes = plt.subplots(1, 2, figsize=(12, 4.8))
    for ax, shape, title in ((axes[0], "realistic", "short list, long WHERE tail"),
                             (axes[1], "adversarial", "'SELECT x SELECT x ...', no FROM")):
        ax.loglog(sq["sizes"], sq["native"][shape], "o-", label="native scanner (sort_query)")
        ax.loglog(sq["sizes"], sq["python_re"][shape], "s-", label="Python re reference")
        for label, pts in cxx.get(shape, {}).items():
            ax.loglog([p[0] for p in pts], [p[1] for p in pts], "^--", label=label)
        ax.set_title(title)
        ax.set_xlabel("statement size (bytes)")
        ax.set_ylabel("seconds per call")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=8)
    fig.suptitle("sort_query cost against statement size (log-log)")
    fig.tight_layout()
    fig.savefig(out, dpi=110)
    plt.close(fig)


def plot_estimator(est: dict[str, Any], out: pathlib.Path) -> None:
    fig, axes = plt.subplots(1, 2, figsize=(12, 4.8))
    for ax, op in ((axes[0], "load"), (axes[1], "join")):
        ax.loglog(est["counts"], est[f"{op}_native"], "o-", label="native (_varnith)")
        ax.loglog(est["counts"], est[f"{op}_python"], "s-", label="plain Python (dict, heapq, random)")
        names = est.get("join_names")
        ax.set_title("load(catalog)" if op == "load" else
                     f"join_order({names:,} names)" if names else "join_order(all names)")
        ax.set_xlabel("tables")
        ax.set_ylabel("seconds per call")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=8)
    fig.suptitle("TableSizeEstimator cost against table count (log-log)")
    fig.tight_layout()
    fig.savefig(out, dpi=110)
    plt.close(fig)


def plot_histogram(draws: list[float], out: pathlib.Path) -> dict[str, float]:
    fig, ax = plt.subplots(figsize=(7, 4.5))
    top = 12.0
    ax.hist(draws, bins=240, range=(0, top), density=True, alpha=0.6,
            label=f"{len(draws):,} draws of laplace_sample(1.0)")
    xs = [top * i / 400 for i in range(401)]
    ax.plot(xs, [math.exp(-x) for x in xs], "r-", lw=1.5, label="exponential density e^-x")
    ax.set_yscale("log")
    ax.set_xlabel("sample")
    ax.set_ylabel("density")
    ax.legend()
    ax.grid(True, alpha=0.3)
    ax.set_title("|Laplace(0, 1)| draws against the exponential density")
    fig.tight_layout()
    fig.savefig(out, dpi=110)
    plt.close(fig)
    n = len(draws)
    return {"mean": sum(draws) / n, "below_1": sum(d < 1.0 for d in draws) / n, "max": max(draws)}


def fmt_ratio(v: float) -> str:
    return f"{v:.3g}"


def main() -> int:
    results_dir = pathlib.Path(sys.argv[1])
    results: dict[str, Any] = {}
    failures: list[str] = []
    for js in sorted(results_dir.glob("*.json")):
        try:
            results[js.stem] = json.loads(js.read_text())
        except (OSError, ValueError) as e:
            failures.append(f"{js.name}: unreadable JSON ({e})")
    for txt in sorted(results_dir.glob("*.failed")):
        failures.append(txt.read_text().strip())

    print("report: sort_query sweep ...", flush=True)
    sq = sweep_sort_query()
    est = varnith_series(results)
    if est is None:
        print("report: estimator sweep (bench_varnith.py gave no series) ...", flush=True)
        est = sweep_estimator()
    print("report: 10^6 laplace_sample draws ...", flush=True)
    draws = laplace_draws()

    cxx = cxx_series(results)
    plot_sort_query(sq, cxx, HERE / "sort_query_vs_size.png")
    plot_estimator(est, HERE / "estimator_vs_tables.png")
    stats = plot_histogram(draws, HERE / "laplace_histogram.png")

    i8 = sq["sizes"].index(2**23)
    mbps = 2**23 / sq["native"]["realistic"][i8] / 1e6
    re8 = sq["python_re"]["realistic"][i8] / sq["native"]["realistic"][i8]
    big = len(est["counts"]) - 1
    n_tables = est["counts"][big]
    n_names = est.get("join_names") or n_tables
    sweep_rows = [
        ("sort_query, 8 MiB realistic statement", f"{mbps:,.0f} MB/s", f"{re8:.3g}x the speed of Python re"),
        (f"load, {n_tables:,} tables", f"{est['load_native'][big]:.3f} s",
         f"{est['load_python'][big] / est['load_native'][big]:.3g}x the speed of plain Python"),
        (f"join_order, {n_names:,} names of {n_tables:,} tables", f"{est['join_native'][big]:.4f} s",
         f"{est['join_python'][big] / est['join_native'][big]:.3g}x the speed of plain Python"),
    ]
    adv = [(n, r / t) for n, t, r in zip(sq["sizes"], sq["native"]["adversarial"], sq["python_re"]["adversarial"])
           if not math.isnan(r)]
    if adv:
        n, r = adv[-1]
        sweep_rows.append((f"sort_query, adversarial {n:,} B (largest re finished)",
                           f"{sq['native']['adversarial'][sq['sizes'].index(n)] * 1e3:.3f} ms",
                           f"{r:.3g}x the speed of Python re"))

    lines = [
        "# Benchmark report",
        "",
        "Written by `bench/run`, which runs every benchmark of the project in one go;",
        "each ratio compares implementations measured in the same run on the same machine.",
        "",
        f"Machine: {machine()}.",
        f"Date: {time.strftime('%Y-%m-%d %H:%M %Z')}.",
        "",
        "## Ratios reported by the benchmarks",
        "",
    ]
    rows = ratio_rows(results)
    if rows:
        lines += ["| benchmark | measurement | ratio | target | met |",
                  "| --- | --- | ---: | --- | --- |"]
        lines += [f"| {b} | {p} | {fmt_ratio(v)} | {t} | {m} |" for b, p, v, t, m in rows]
    else:
        lines.append("No benchmark wrote a ratio to its JSON in this run.")
    if failures:
        lines += ["", "Benchmarks that did not finish or wrote no JSON:", ""]
        lines += [f"- {f}" for f in failures]
    lines += [
        "",
        "What each benchmark printed is under `build/bench-results/` (`NAME.txt`, `NAME.json`).",
        "",
        "## Sweeps behind the plots",
        "",
        "| measurement | native | speed against the reference |",
        "| --- | --- | --- |",
    ]
    lines += [f"| {a} | {b} | {c} |" for a, b, c in sweep_rows]
    cxx_table = sort_query_table(results)
    if cxx_table:
        lines += ["", "### C++ sort_query benchmark: native rewrite against std::regex", "",
                  "The std::regex rewrite runs in a forked, time-capped child; a status instead",
                  "of a time says how it ended (stack overflow, timeout, ...).", ""] + cxx_table
    lines += [
        "",
        "### sort_query cost against statement size",
        "",
        "![sort_query against size](sort_query_vs_size.png)",
        "",
        "Left: a four-item list followed by a long WHERE clause. Right: `SELECT x ` repeated",
        "on one line with no FROM, where a backtracking search rescans the rest of the line",
        "from every SELECT; the Python reference stops once one call takes over a second.",
    ]
    if not any("std::regex (C++)" in p for p in cxx.values()):
        lines += ["", "The C++ sort_query benchmark gave no std::regex series in this run, so the",
                  "plot has none; see its own output under `build/bench-results/`."]
    lines += [
        "",
        "### load and join_order against table count",
        "",
        "![estimator against table count](estimator_vs_tables.png)",
        "",
        f"Series from {est.get('source', 'this report (a plain-Python estimator of its own)')};"
        + (f" join_order orders {n_names:,} names at every catalog size." if est.get("join_names")
           else " join_order orders every loaded name."),
        "",
        "### 10^6 draws of laplace_sample(1.0)",
        "",
        "![Laplace histogram](laplace_histogram.png)",
        "",
        f"Mean {stats['mean']:.4f} (exactly 1 for the exponential distribution), share below 1:"
        f" {stats['below_1']:.4f} (1 - 1/e = {1 - math.exp(-1):.4f}), largest {stats['max']:.2f}.",
        "",
    ]
    (HERE / "REPORT.md").write_text("\n".join(lines))
    (results_dir / "sweeps.json").write_text(json.dumps({"sort_query": sq, "estimator": est, "laplace": stats},
                                                        indent=1, allow_nan=True))
    print(f"report: wrote {HERE / 'REPORT.md'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
