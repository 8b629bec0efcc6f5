"""Writes bench/REPORT.md and its plots from one run of every benchmark.

Usage: report.py RESULTS_DIR   (bench/run fills RESULTS_DIR and calls this)

Only renders: every figure and series comes from the benchmarks' own JSON,
nothing is measured here. RESULTS_DIR holds NAME.json (written by each
benchmark's --json option; the Python ones as NAME_py.json), NAME.txt with
what it printed and NAME.failed for one that did not finish. The shapes
read here are the ones documented in the benchmarks' headers:
  bench_varnith_py  "headline" figures and "series" of load/join_order
  bench_sort_query_py  "headline" figures, "series" per input shape and
                       "linearity": ns per byte per shape at two sizes
  bench_instructions_py  "instructions" per call of sort_query, by set
  bench_laplace_py  histogram "bins" of laplace_sample draws and their stats
  bench_sort_query  a list of records {name, size_bytes, native_s, regex_s}
  bench_noise  one figure
Every number under a key containing "ratio" or "speedup", or named
"mb_per_s", becomes a row of the ratio table with its sibling target and
"met"; the instruction counts get a table of their own. A plot whose
benchmark gave no series is left out and the report says so. The README's
benchmark block gets the headline lines, which are printed too.
"""

from __future__ import annotations

import json
import math
import os
import pathlib
import platform
import subprocess
import sys
import time
from typing import Any

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent

Series = list[tuple[float, float]]  # (bytes or tables, seconds)
Panels = dict[str, dict[str, Series]]  # shape -> label -> points

NATIVE_PY = "sort_query (native, called from Python)"
RE_PY = "Python re reference"
NATIVE_CXX = "native rewrite (C++)"
REGEX_CXX = "std::regex rewrite (C++)"


# --- reading the benchmarks' own JSON ---------------------------------------


def ratio_rows(results: dict[str, Any]) -> list[tuple[str, str, float, str, str]]:
    """(benchmark, where, value, target, met) for every figure of the JSON.

    A figure is a number under a key containing "ratio" or "speedup", or
    named "mb_per_s"; a sibling key containing "target" (of the same kind:
    with "mb" for a throughput, without for a ratio) is its target, shown
    as >= / <= for "_min" / "_max", and a sibling "met" says if it was met.
    """
    rows: list[tuple[str, str, float, str, str]] = []

    def visit(node: Any, path: tuple[str, ...], bench: str) -> None:
        if isinstance(node, dict):
            for k, v in node.items():
                lk = str(k).lower()
                is_rate = lk == "mb_per_s"
                if (is_rate or "ratio" in lk or "speedup" in lk) and isinstance(v, (int, float)) \
                        and not isinstance(v, bool):
                    target = ""
                    for tk, tv in node.items():
                        ltk = str(tk).lower()
                        if "target" in ltk and ("mb" in ltk) == is_rate and isinstance(tv, (int, float)):
                            sign = "<= " if "max" in ltk else ">= " if "min" in ltk else ""
                            target = f"{sign}{tv:g}" + (" MB/s" if is_rate else "")
                            break
                    met = node.get("met")
                    met_s = "" if met is None else ("yes" if met else "**no**")
                    where = " / ".join((*path, str(k)))
                    rows.append((bench, where, float(v), target, met_s))
                elif isinstance(v, (dict, list)) and lk != "series" and (path or lk != "linearity"):
                    visit(v, (*path, str(k)), bench)
        elif isinstance(node, list):
            for i, v in enumerate(node):
                visit(v, (*path, str(i)), bench)

    for bench, data in results.items():
        if bench != "bench_sort_query":  # its records have no ratios; see sort_query_table
            visit(data, (), bench)
    return rows


def varnith_series(results: dict[str, Any]) -> dict[str, Any] | None:
    """The load/join_order series of bench_varnith.py, in the plot's shape."""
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


def python_sort_query_panels(results: dict[str, Any]) -> Panels:
    """bench_sort_query.py's series: {shape: [{bytes, native_s, python_re_s}]}."""
    data = results.get("bench_sort_query_py")
    series = data.get("series") if isinstance(data, dict) else None
    panels: Panels = {}
    if not isinstance(series, dict):
        return panels
    for shape, rows in series.items():
        if not isinstance(rows, list):
            continue
        nat: Series = []
        ref: Series = []
        for r in rows:
            if not isinstance(r, dict) or not isinstance(r.get("bytes"), (int, float)):
                continue
            if isinstance(r.get("native_s"), (int, float)):
                nat.append((float(r["bytes"]), float(r["native_s"])))
            if isinstance(r.get("python_re_s"), (int, float)):
                ref.append((float(r["bytes"]), float(r["python_re_s"])))
        if nat:
            panels[str(shape)] = {NATIVE_PY: sorted(nat), RE_PY: sorted(ref)}
    return panels


def cxx_records(results: dict[str, Any]) -> list[dict[str, Any]]:
    """Records of the C++ sort_query benchmark (see its header)."""
    recs = results.get("bench_sort_query")
    if not isinstance(recs, list):
        return []
    return [r for r in recs if isinstance(r, dict) and {"name", "size_bytes", "native_s"} <= r.keys()
            and isinstance(r["size_bytes"], (int, float)) and isinstance(r["native_s"], (int, float))]


def add_cxx_series(panels: Panels, recs: list[dict[str, Any]]) -> dict[str, str]:
    """Adds the C++ native and std::regex points to the panels of their shape;
    returns, per shape, how std::regex ended where it gave no time."""
    notes: dict[str, str] = {}
    for r in recs:
        shape = str(r["name"])
        if shape not in panels:
            continue
        size = float(r["size_bytes"])
        panels[shape].setdefault(NATIVE_CXX, []).append((size, float(r["native_s"])))
        if isinstance(r.get("regex_s"), (int, float)):
            panels[shape].setdefault(REGEX_CXX, []).append((size, float(r["regex_s"])))
        elif shape not in notes:
            notes[shape] = f"std::regex: {r.get('regex_status', 'no result')} at {size / 2**20:.3g} MiB"
    for series in panels.values():
        for pts in series.values():
            pts.sort()
    return notes


def linearity_table(results: dict[str, Any]) -> list[str]:
    """bench_sort_query.py's cost per byte of every long-input shape at its
    two sizes (its headline's worst ratio is in the ratio table)."""
    data = results.get("bench_sort_query_py")
    rows = data.get("linearity") if isinstance(data, dict) else None
    head = data.get("headline", {}).get("linearity") if isinstance(data, dict) else None
    if not isinstance(rows, dict) or not isinstance(head, dict):
        return []
    small, big = f"{head['small_bytes'] / 2**10:g} KiB", f"{head['big_bytes'] / 2**20:g} MiB"
    lines = [f"| shape | ns/byte at {small} | ns/byte at {big} | ratio | rewritten |",
             "| --- | ---: | ---: | ---: | --- |"]
    for shape, r in rows.items():
        ratio = f"{r['ratio']:.2f}x"
        if r["ratio"] > head["target_max"]:
            ratio = f"**{ratio}**"
        lines.append(f"| {shape} | {r['small_ns_per_byte']:.3f} | {r['big_ns_per_byte']:.3f} | {ratio} |"
                     f" {'yes' if r['changed'] else ''} |")
    return lines


def sort_query_table(recs: list[dict[str, Any]]) -> list[str]:
    """One row per shape and size of the C++ benchmark: native and std::regex."""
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


INSTRUCTION_SETS = {"short": "the ~100-byte set", "sample": "the sample", "big": "an 8 MiB statement"}


def instruction_counts(results: dict[str, Any]) -> list[tuple[str, dict[str, Any]]]:
    """bench_instructions.py's rows (see its header), in its order."""
    data = results.get("bench_instructions_py")
    found = data.get("instructions") if isinstance(data, dict) else None
    if not isinstance(found, dict):
        return []
    keys = {"sort_query", "identity", "core", "met"}
    return [(name, row) for name, row in found.items()
            if name in INSTRUCTION_SETS and isinstance(row, dict) and keys <= row.keys()]


def _target(row: dict[str, Any]) -> str:
    if "target_max_per_byte" in row:
        return f"<= {row['target_max_per_byte']:g} per byte"
    return f"<= {row['target_max']:,} per call"


def instruction_table(counts: list[tuple[str, dict[str, Any]]]) -> list[str]:
    lines = ["| statements | sort_query | identity floor | core alone | target | met |",
             "| --- | ---: | ---: | ---: | --- | --- |"]
    for name, r in counts:
        cells = [f"{r[k]:,.0f}" for k in ("sort_query", "identity", "core")]
        if name == "big":
            cells[0] += f" ({r['sort_query_per_byte']:.3g} per byte)"
            cells[2] += f" ({r['core_per_byte']:.3g} per byte)"
        what = INSTRUCTION_SETS[name]
        if "statements" in r:
            what += f" ({r['statements']} statements, mean {r['mean_bytes']:.0f} B)"
        lines.append(f"| {what} | {' | '.join(cells)} | {_target(r)} | {'yes' if r['met'] else '**no**'} |")
    return lines


def instruction_headlines(counts: list[tuple[str, dict[str, Any]]]) -> list[str]:
    out = []
    for name, r in counts:
        met = "" if r["met"] else ", missed"
        if name == "big":
            out.append(f"sort_query on {INSTRUCTION_SETS[name]}: {r['sort_query_per_byte']:.3g} instructions"
                       f" per byte (the core alone {r['core_per_byte']:.3g}) (target {_target(r)}{met})")
        else:
            out.append(f"sort_query on {INSTRUCTION_SETS[name]}: {r['sort_query']:,.0f} instructions per"
                       f" call (the identity floor {r['identity']:,.0f}, the core alone {r['core']:,.0f})"
                       f" (target {_target(r)}{met})")
    return out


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
    # No kernel release or host name: the report and the README are public.
    return (f"{cpu}, {os.cpu_count()} logical CPUs; {platform.system()}; "
            f"CPython {platform.python_version()}; {cxx}")


SHAPE_TITLES = {
    "short_list_long_tail": "short list, long WHERE tail",
    "wide_list": "one wide list",
    "blanks_after_select": "whitespace after SELECT, no FROM",
    "select_x_without_from": "'SELECT x SELECT x ...', no FROM",
}
STYLES = {NATIVE_PY: "o-", RE_PY: "s-", NATIVE_CXX: "^--", REGEX_CXX: "v--"}


def plot_sort_query(panels: Panels, notes: dict[str, str], out: pathlib.Path) -> None:
    shapes = list(panels)
    cols = 2
    rows = (len(shapes) + cols - 1) // cols
    fig, axes = plt.subplots(rows, cols, figsize=(12, 4.6 * rows), squeeze=False)
    for ax, shape in zip(axes.flat, shapes):
        for label, pts in panels[shape].items():
            if pts:
                ax.loglog([p[0] for p in pts], [p[1] for p in pts], STYLES.get(label, ".-"), label=label)
        title = SHAPE_TITLES.get(shape, shape)
        ax.set_title(f"{title}\n({notes[shape]})" if shape in notes else title, fontsize=10)
        ax.set_xlabel("statement size (bytes)")
        ax.set_ylabel("seconds per call")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=8)
    for ax in list(axes.flat)[len(shapes):]:
        ax.set_visible(False)
    fig.suptitle("sort_query cost against statement size (log-log)")
    fig.tight_layout()
    fig.savefig(out, dpi=100)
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


def laplace_histogram(results: dict[str, Any]) -> dict[str, Any] | None:
    """bench_laplace.py's bin counts and stats, checked for shape."""
    data = results.get("bench_laplace_py")
    if not isinstance(data, dict):
        return None
    try:
        bins = data["bins"]
        counts = [int(c) for c in bins["counts"]]
        low, high, draws = float(bins["low"]), float(bins["high"]), int(data["draws"])
        stats = {k: float(data[k]) for k in ("mean", "below_1", "max")}
    except (KeyError, TypeError, ValueError):
        return None
    if not counts or draws <= 0 or not high > low:
        return None
    return {"counts": counts, "low": low, "high": high, "draws": draws, **stats}


def plot_histogram(hist: dict[str, Any], out: pathlib.Path) -> None:
    fig, ax = plt.subplots(figsize=(7, 4.5))
    low, high, counts = hist["low"], hist["high"], hist["counts"]
    width = (high - low) / len(counts)
    edges = [low + i * width for i in range(len(counts) + 1)]
    ax.stairs([c / (hist["draws"] * width) for c in counts], edges, fill=True, alpha=0.6,
              label=f"{hist['draws']:,} draws of laplace_sample(1.0)")
    xs = [low + (high - low) * i / 400 for i in range(401)]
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


def fmt_ratio(v: float) -> str:
    return f"{v:.3g}"


HEADLINES = {
    # (benchmark, measurement) -> how the README says it
    ("bench_sort_query_py", "headline / vs_python_re / speedup"): "sort_query on the sample, wall clock: {v:.3g}x the speed of the Python re rewrite",
    ("bench_sort_query_py", "headline / vs_identity / ratio"): "sort_query on the ~100-byte set, wall clock: {v:.3g}x the time of a pybind11 call that gives back its argument",
    ("bench_sort_query_py", "headline / throughput / mb_per_s"): "sort_query on an 8 MiB statement, wall clock: {v:,.0f} MB/s",
    ("bench_sort_query_py", "headline / threads / str / ratio"): "four threads rewriting four 5 MB statements at once, as str: {v:.2f}x the time of one thread rewriting them in turn",
    ("bench_sort_query_py", "headline / threads / bytes / ratio"): "four threads rewriting four 5 MB statements at once, as bytes: {v:.2f}x the time of one thread rewriting them in turn",
    ("bench_sort_query_py", "headline / linearity / worst_ratio"): "sort_query's cost per byte at 64 MiB against 64 KiB, worst long-input shape: {v:.2f}x",
    ("bench_varnith_py", "headline / load / speedup"): "load of 10^6 tables: {v:.3g}x the speed of plain Python",
    ("bench_varnith_py", "headline / join_order / speedup"): "join_order of 10^4 names: {v:.3g}x the speed of plain Python",
    ("bench_varnith_py", "headline / noisy_size / speedup"): "noisy_size: {v:.3g}x the speed of a Python dict lookup",
    ("bench_varnith_py", "headline / noisy_count / ratio"): "noisy_count: {v:.3g}x the cost of a trivial pybind11 call",
    ("bench_noise", "ratio"): "one secure noise sample: {v:.3g}x the cost of a Mersenne Twister sample",
}


def headline_lines(rows: list[tuple[str, str, float, str, str]], recs: list[dict[str, Any]],
                   counts: list[tuple[str, dict[str, Any]]]) -> list[str]:
    """The README's list of headline figures: instruction counts first."""
    out = [f"- {line}" for line in instruction_headlines(counts)]
    for bench, where, v, target, met in rows:
        say = HEADLINES.get((bench, where))
        if say:
            note = f" (target {target}{'' if met == 'yes' else ', missed' if met else ''})" if target else ""
            out.append(f"- {say.format(v=v)}{note}")
    ok = [r for r in recs if isinstance(r.get("regex_s"), (int, float)) and r["name"] != "statements_mix"]
    first_fail: dict[str, str] = {}
    for r in sorted(recs, key=lambda r: float(r["size_bytes"])):
        status = str(r.get("regex_status", ""))
        if r.get("regex_s") is None and status not in ("", "ok", "skipped"):
            first_fail.setdefault(str(r["name"]), f"{status} at {float(r['size_bytes']) / 2**20:.3g} MiB")
    if first_fail:
        out.append("- std::regex did not finish on " + ", ".join(f"{k} ({v})" for k, v in sorted(first_fail.items()))
                   + "; the native sorter finished every shape at every size")
    if ok:
        ratios = sorted((float(r["regex_s"]) / float(r["native_s"]), str(r["name"])) for r in ok)
        (lo, lo_n), (hi, hi_n) = ratios[0], ratios[-1]
        out.append(f"- on long inputs where std::regex finished it took {lo:,.3g}x ({lo_n}) to"
                   f" {hi:,.3g}x ({hi_n}) the native time; it stops at the first match, while"
                   " the native sorter also reads the tail for the checks that keep statements intact")
    return out


def update_readme(headlines: list[str]) -> None:
    """Rewrites the headline figures between the README's bench markers."""
    readme = HERE.parent / "README.md"
    start, end = "<!-- bench:start -->", "<!-- bench:end -->"
    try:
        text = readme.read_text()
    except OSError:
        return
    if start not in text or end not in text:
        return
    out = [start, "", f"Measured by `bench/run` on {time.strftime('%Y-%m-%d')}: {machine()}.", "",
           *headlines, "", end]
    head, rest = text.split(start, 1)
    readme.write_text(head + "\n".join(out) + rest.split(end, 1)[1])


def not_plotted(bench: str) -> list[str]:
    return [f"{bench} gave no series in this run, so this plot was not redrawn (the PNG is"
            " from an earlier run)."]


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

    panels = python_sort_query_panels(results)
    recs = cxx_records(results)
    notes = add_cxx_series(panels, recs)
    est = varnith_series(results)
    hist = laplace_histogram(results)
    if panels:
        plot_sort_query(panels, notes, HERE / "sort_query_vs_size.png")
    if est is not None:
        plot_estimator(est, HERE / "estimator_vs_tables.png")
    if hist is not None:
        plot_histogram(hist, HERE / "laplace_histogram.png")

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
        lines += ["| benchmark | measurement | value | target | met |",
                  "| --- | --- | ---: | --- | --- |"]
        lines += [f"| {b} | {p} | {fmt_ratio(v)} | {t} | {m} |" for b, p, v, t, m in rows]
    else:
        lines.append("No benchmark wrote a ratio to its JSON in this run.")
    if failures:
        lines += ["", "Benchmarks that did not finish or wrote no JSON:", ""]
        lines += [f"- {f}" for f in failures]
    lines += ["", "What each benchmark printed is under `build/bench-results/` (`NAME.txt`, `NAME.json`)."]

    counts = instruction_counts(results)
    lines += ["", "## Instructions per call of sort_query", ""]
    if counts:
        lines += ["Counted by callgrind (bench/bench_instructions.py), str arguments passed by",
                  "position: the whole Python call, the same call of a pybind11 function that gives",
                  "back its argument (the identity floor), and the rewrite alone run from C++.",
                  "Exact for the build measured, whatever the machine's load; the wall-clock",
                  "ratios above come from the same run.", ""] + instruction_table(counts)
    else:
        lines.append("bench/bench_instructions.py gave no counts in this run (it needs valgrind).")

    lines += [
        "",
        "## Plots",
        "",
        "### sort_query cost against statement size",
        "",
        "![sort_query against size](sort_query_vs_size.png)",
        "",
    ]
    if panels:
        lines += [
            "Native and Python re series from bench/bench_sort_query.py, measured through the",
            "Python call; C++ series (native rewrite and std::regex) from the C++ benchmark where",
            "it has the same shape. The Python reference drops out of a shape once one call takes",
            "over a second; std::regex points are missing where it crashed, threw or timed out (table).",
        ]
    else:
        lines += not_plotted("bench/bench_sort_query.py")
    lin_table = linearity_table(results)
    if lin_table:
        lines += ["", "Cost per byte of one sort_query call from Python on every long-input shape",
                  "(bench/bench_sort_query.py, best of the repeats at each size; the target is a",
                  "ratio of at most 3 on every shape). The read floor is str.find of a missing",
                  "character: one pass over the bytes, from cache at the small size and from",
                  "memory at the large one.", ""] + lin_table
    cxx_table = sort_query_table(recs)
    if cxx_table:
        lines += ["", "C++ benchmark, native rewrite against std::regex (run in a forked,",
                  "time-capped child; a status instead of a time says how it ended):", ""] + cxx_table
    else:
        lines += ["", "The C++ sort_query benchmark gave no records in this run."]
    lines += [
        "",
        "### load and join_order against table count",
        "",
        "![estimator against table count](estimator_vs_tables.png)",
        "",
    ]
    if est is not None:
        big = len(est["counts"]) - 1
        n_tables = est["counts"][big]
        n_names = est.get("join_names") or n_tables
        lines.append(
            f"Series from {est['source']};"
            + (f" join_order orders {n_names:,} names at every catalog size." if est.get("join_names")
               else " join_order orders every loaded name.")
            + f" At {n_tables:,} tables: load {est['load_python'][big] / est['load_native'][big]:.3g}x,"
            f" join_order {est['join_python'][big] / est['join_native'][big]:.3g}x the speed of plain Python.")
    else:
        lines += not_plotted("bench/bench_varnith.py")
    lines += [
        "",
        "### draws of laplace_sample(1.0)",
        "",
        "![Laplace histogram](laplace_histogram.png)",
        "",
    ]
    if hist is not None:
        lines.append(
            f"{hist['draws']:,} draws from bench/bench_laplace.py. Mean {hist['mean']:.4f} (exactly 1"
            f" for the exponential distribution), share below 1: {hist['below_1']:.4f}"
            f" (1 - 1/e = {1 - math.exp(-1):.4f}), largest {hist['max']:.2f}.")
    else:
        lines += not_plotted("bench/bench_laplace.py")
    lines.append("")
    (HERE / "REPORT.md").write_text("\n".join(lines))
    headlines = headline_lines(rows, recs, counts)
    update_readme(headlines)
    print(f"report: wrote {HERE / 'REPORT.md'}; the headline figures:")
    print("\n".join(headlines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
