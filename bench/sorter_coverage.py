"""How much of a corpus of real statements `sort_query` rewrites, why it
leaves the rest alone, and whether any rewrite changes a result.

Reads every *.sql0 file (records separated by NUL bytes) of the corpus
folder, by default ../shared/corpus beside the checkout (or a file or folder
given as the argument), sorts each record with the installed _dravik, and
prints: the statements rewritten and refused, per refusal reason with
examples (the reasons come from the sorter's own C++ code, built here once
into build/sorter_coverage/), per corpus file, and the differential result
of every rewrite on the engines where the original runs: SQLite, DuckDB,
and throwaway PostgreSQL and MariaDB servers where installed, with the
tables the corpus's sources define (tests/differential/corpus_schema.py).
A statement no engine runs (no schema for it, or another dialect) is "not
run", never guessed at.

    .venv/bin/python bench/sorter_coverage.py [CORPUS] [--examples 3] [--markdown] [--no-servers]

Exit status: 0, 1 when a rewrite changed a result, 2 when the corpus is
missing.
"""

from __future__ import annotations

import argparse
import contextlib
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
from collections import Counter, defaultdict

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path[:0] = [str(ROOT / "tests" / "differential")]

REWRITTEN = "rewritten"  # the sorter's name for "not refused"

# Prints the sorter's reason for each NUL-separated record on stdin, one
# per line: the C++ API the module wraps, which Python cannot reach.
REASONS_MAIN = r"""
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "dravik/sort_query.h"

int main() {
  std::ios::sync_with_stdio(false);
  const std::string all((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    const dravik::SortedSelectList plan(std::string_view(all).substr(start, end - start));
    std::cout << dravik::detail::reason_name(plan.reason()) << '\n';
    start = end + 1;
  }
}
"""


def find_corpus(arg: str | None) -> list[pathlib.Path]:
    candidates = [pathlib.Path(arg)] if arg else [ROOT.parent / "shared" / "corpus", pathlib.Path("/work/shared/corpus")]
    for c in candidates:
        if c.is_file():
            return [c]
        if c.is_dir() and sorted(c.glob("*.sql0")):
            return sorted(c.glob("*.sql0"))
    where = ", ".join(str(c) for c in candidates)
    print(f"error: no corpus (*.sql0 files) at {where}; give its folder or a file as the argument", file=sys.stderr)
    raise SystemExit(2)


def read_records(path: pathlib.Path) -> list[bytes]:
    data = path.read_bytes()
    records = data.split(b"\0")
    return records[:-1] if data.endswith(b"\0") else records


def reasons_program() -> pathlib.Path | None:
    """The reason printer, built from the sorter's sources when they changed;
    None (with a note) where it cannot be built."""
    # The core only: the binding needs Python and pybind11.
    sources = sorted(p for p in (ROOT / "dravik").rglob("*.cpp") if "pybind11" not in p.read_text(errors="replace"))
    headers = sorted((ROOT / "dravik").rglob("*.h"))
    digest = hashlib.sha256(REASONS_MAIN.encode())
    for p in sources + headers:
        digest.update(p.read_bytes())
    out_dir = ROOT / "build" / "sorter_coverage"
    program = out_dir / f"reasons-{digest.hexdigest()[:16]}"
    if program.exists():
        return program
    compiler = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")
    if not compiler or not sources:
        print("note: no C++ compiler or sorter sources: refusal reasons unavailable", file=sys.stderr)
        return None
    out_dir.mkdir(parents=True, exist_ok=True)
    main = out_dir / "reasons_main.cpp"
    main.write_text(REASONS_MAIN)
    cmd = [compiler, "-std=c++20", "-O1", f"-I{ROOT}", str(main), *map(str, sources), "-o", str(program)]
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        print(f"note: building the reason printer failed, refusal reasons unavailable:\n{done.stderr[-2000:]}",
              file=sys.stderr)
        return None
    return program


def reasons_of(records: list[bytes], program: pathlib.Path | None) -> list[str]:
    if program is None:
        return ["refused (reason unavailable)"] * len(records)
    done = subprocess.run([str(program)], input=b"".join(r + b"\0" for r in records), capture_output=True,
                          check=True)
    names = done.stdout.decode().splitlines()
    if len(names) != len(records):
        raise SystemExit(f"error: the reason printer gave {len(names)} reasons for {len(records)} records")
    return names


def shown(sql: str, width: int = 110) -> str:
    one = " ".join(sql.split())
    return one if len(one) <= width else one[:width - 3] + "..."


def main(argv: list[str] | None = None) -> int:
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("corpus", nargs="?", help="a *.sql0 file or a folder of them (default ../shared/corpus)")
    p.add_argument("--examples", type=int, default=3, help="examples per reason")
    p.add_argument("--markdown", action="store_true", help="also print the per-reason table as markdown")
    p.add_argument("--no-servers", action="store_true", help="run rewrites on SQLite and DuckDB only")
    args = p.parse_args(argv)

    import _dravik  # noqa: PLC0415

    files = find_corpus(args.corpus)
    program = reasons_program()
    per_reason: Counter[str] = Counter()
    examples: dict[str, list[str]] = defaultdict(list)
    per_file: list[tuple[str, int, int]] = []
    rewrites: list[tuple[str, str]] = []  # (file, statement)
    mismatches = 0
    for path in files:
        records = read_records(path)
        reasons = reasons_of(records, program)
        n_rewritten = 0
        for rec, reason in zip(records, reasons):
            try:
                sql = rec.decode("utf-8")
            except UnicodeDecodeError:
                reason = "not UTF-8"  # the module refuses such bytes with UnicodeDecodeError
                sql = None
            changed = sql is not None and _dravik.sort_query(sql) != sql
            if program is not None and sql is not None and changed != (reason == REWRITTEN):
                mismatches += 1  # the installed module and the sources disagree
            if changed:
                reason = REWRITTEN
                n_rewritten += 1
                rewrites.append((path.name, sql))
            per_reason[reason] += 1
            if len(examples[reason]) < args.examples:
                examples[reason].append(shown(rec.decode("utf-8", "replace")))
        per_file.append((path.name, len(records), n_rewritten))

    total = sum(n for _, n, _ in per_file)
    print(f"corpus: {', '.join(str(f) for f in files) if len(files) == 1 else files[0].parent} "
          f"({len(files)} files, {total} statements)")
    print(f"rewritten: {per_reason[REWRITTEN]} of {total}")
    print("\nper file:")
    for name, n, r in per_file:
        print(f"  {name:<24} {n:>6} statements {r:>6} rewritten")
    print("\nrewritten and refused, per reason:")
    for reason, n in per_reason.most_common():
        print(f"  {reason:<30} {n:>6}")
        for ex in examples[reason]:
            print(f"      {ex}")
    if mismatches:
        print(f"\nnote: for {mismatches} statements the installed _dravik and the sources' reasons disagree "
              "(rebuild with ./dev test)")
    if args.markdown:
        print("\n| reason | statements | example |\n|---|---:|---|")
        for reason, n in per_reason.most_common():
            ex = examples[reason][0].replace("|", "\\|") if examples[reason] else ""
            print(f"| {reason} | {n} | `{ex}` |")

    return differential(rewrites, _dravik.sort_query, servers=not args.no_servers)


def differential(rewrites: list[tuple[str, str]], sort, *, servers: bool) -> int:
    from corpus_schema import corpus_tables  # noqa: PLC0415
    from engine_set import open_engines  # noqa: PLC0415
    from rewrite_check import check_statement  # noqa: PLC0415
    from sql_engines import runnable  # noqa: PLC0415

    with contextlib.ExitStack() as stack:
        engines = open_engines(stack, postgres=servers, mariadb=servers, tables=corpus_tables(), required=False)
        ran: Counter[str] = Counter()
        compared: Counter[str] = Counter()
        not_run: Counter[str] = Counter()  # per file
        outside = 0
        corrupt = []
        for name, sql in rewrites:
            if not runnable(sql):
                outside += 1
                continue
            runs_on = [e.name for e in engines if e.runs(sql) and e.run(sql, 0).ok]
            if not runs_on:
                not_run[name] += 1
                continue
            ran.update(runs_on)
            v = check_statement(sql, sort, engines)
            compared.update(e for e in v.checked if e in runs_on)
            corrupt += [(sql, v.rewrite, c) for c in v.corruptions]
    print(f"\ndifferential, on {', '.join(e.name for e in engines)}:")
    print(f"  rewrites: {len(rewrites)}; the original runs on at least one engine: "
          f"{len(rewrites) - outside - sum(not_run.values())}")
    for e in engines:
        print(f"  {e.name:<14} original runs {ran[e.name]:>5}, result fixed and compared {compared[e.name]:>5}")
    if not_run:
        print("  not run (no engine runs the original: no schema for it here, or another dialect): "
              + ", ".join(f"{n} {f}" for f, n in sorted(not_run.items())))
    if outside:
        print(f"  not run (touches files, settings, the clock or transactions): {outside}")
    print(f"  rewrites that changed a result: {len(corrupt)}")
    for sql, out, c in corrupt:
        print(f"    {shown(sql)}\n      -> {shown(out)}\n      {c}")
    return 1 if corrupt else 0


if __name__ == "__main__":
    sys.exit(main())
