"""Runs a statement and its rewrite on each engine and says whether the
rewrite changed what the statement does.

Results are compared by column name: each row becomes, per output name, the
values of the columns of that name in their order (so a name used twice
still tells its columns apart), and rows are compared as a multiset. Where
the statement orders (its text holds ORDER BY) and the order is determined
(the same on the database filled in order as on the one filled in reverse),
the sequence must match too; where ties leave the sequence open, a column
the original comes sorted by on both fillings must stay sorted. A result
that is not even determined as a multiset (LIMIT over ties) is not
compared. A rewrite counts as corrupt when it fails where the original ran,
runs where the original failed, or returns other names, rows, order or
table contents.
"""

from __future__ import annotations

import re
from collections import Counter
from dataclasses import dataclass

from sql_engines import Engine, Outcome, runnable

_ORDERS = re.compile(r"order\s+by", re.IGNORECASE | re.ASCII)


@dataclass
class Corruption:
    engine: str
    kind: str  # broken, revived, columns, rows, order, tables, text
    detail: str

    def __str__(self) -> str:
        return f"{self.engine}: {self.kind}: {self.detail}"


def keyed_rows(o: Outcome) -> list[tuple]:
    rows = []
    for r in o.rows:
        by_name: dict[str, list] = {}
        for name, v in zip(o.columns, r):
            by_name.setdefault(name, []).append(v)
        rows.append(tuple(sorted((n, tuple(vs)) for n, vs in by_name.items())))
    return rows


def _same_bag(x: list, y: list) -> bool:
    return Counter(x) == Counter(y)


def _show_value(v: tuple) -> str:
    return "NULL" if v[0] == "null" else repr(v[1]) if len(v) > 1 else v[0]


def _show_row(row: tuple) -> str:
    return "{" + ", ".join(f"{n}: {'/'.join(_show_value(x) for x in vs)}" for n, vs in row) + "}"


def _show_rows(rows: list, limit: int = 3) -> str:
    shown = " ".join(_show_row(r) for r in rows[:limit])
    return f"{len(rows)} rows {shown}{' ...' if len(rows) > limit else ''}"


def _bag_difference(x: list, y: list) -> str:
    """The rows only one side has, a few of each."""
    cx, cy = Counter(x), Counter(y)
    only_x, only_y = list((cx - cy).elements()), list((cy - cx).elements())
    return (f"{len(x)} rows became {len(y)}; only before: {_show_rows(only_x)}; "
            f"only after: {_show_rows(only_y)}")


def compare(engine: str, sql: str, orig: list[Outcome], rew: list[Outcome],
            duplicate_names: bool = True) -> Corruption | None | str:
    """None: same meaning; "undetermined": the original's result is not
    fixed by the statement; else the difference found."""
    o, r = orig[0], rew[0]
    if not o.ok and not r.ok:
        return None
    if o.ok and not r.ok:
        return Corruption(engine, "broken", f"the rewrite fails: {r.error}")
    if not o.ok and r.ok:
        return Corruption(engine, "revived", f"the original fails ({o.error}) but the rewrite runs")
    if not duplicate_names and len({c.lower() for c in o.columns}) < len(o.columns):
        return "undetermined"  # exploring past a family already known
    if sorted(o.columns) != sorted(r.columns):
        return Corruption(engine, "columns", f"names {list(o.columns)} became {list(r.columns)}")
    ok_f, ok_r = keyed_rows(orig[0]), keyed_rows(orig[1])
    if not _same_bag(ok_f, ok_r):
        return "undetermined"
    rk_f = keyed_rows(rew[0])
    if not _same_bag(ok_f, rk_f):
        return Corruption(engine, "rows", _bag_difference(ok_f, rk_f))
    if o.tables != r.tables:
        return Corruption(engine, "tables", "the tables hold other rows after the rewrite")
    if _ORDERS.search(sql):
        rk_r = keyed_rows(rew[1])
        if ok_f == ok_r and rk_f != ok_f and rk_r != ok_r:
            return Corruption(engine, "order", f"same rows in another order: {_show_rows(ok_f)} came as {_show_rows(rk_f)}")
        # Ties leave the whole sequence open, but a column the original
        # comes sorted by (on both fillings) must stay sorted.
        for col in _columns_of(ok_f):
            for direction in (1, -1):
                if (_sorted_by(ok_f, col, direction) and _sorted_by(ok_r, col, direction)
                        and not _sorted_by(rk_f, col, direction) and not _sorted_by(rk_r, col, direction)):
                    return Corruption(engine, "order", f"the original comes sorted by {col[0]!r}, the rewrite not: "
                                      f"{_show_rows(ok_f)} came as {_show_rows(rk_f)}")
    return None


def _columns_of(rows: list[tuple]) -> list[tuple[str, int]]:
    if not rows:
        return []
    return [(name, i) for name, vs in rows[0] for i in range(len(vs))]


def _sorted_by(rows: list[tuple], col: tuple[str, int], direction: int) -> bool:
    """Whether the rows run through at least two values of one column in
    one direction, with its NULLs all at one end."""
    name, i = col
    vals = [dict(r)[name][i] for r in rows]
    nulls = [v == ("null",) for v in vals]
    k = nulls.index(False) if False in nulls else len(vals)
    rest = nulls[k:]
    if True in rest and any(not n for n in rest[rest.index(True):]):
        return False  # NULLs on both sides or in the middle
    values = [v for v in vals if v != ("null",)]
    if len(set(values)) < 2 or len({v[0] for v in values}) > 1:
        return False
    pairs = zip(values, values[1:])
    return all(x <= y for x, y in pairs) if direction > 0 else all(x >= y for x, y in pairs)


def text_change_is_reordering(sql: str, out: str) -> str | None:
    """A rewrite may only reorder the items of one list: the bytes before
    and after that list stay, and inside it only separators change."""
    if out == sql:
        return None
    pre = 0
    while pre < min(len(sql), len(out)) and sql[pre] == out[pre]:
        pre += 1
    post = 0
    while post < min(len(sql), len(out)) - pre and sql[-1 - post] == out[-1 - post]:
        post += 1
    a, b = sql[pre:len(sql) - post], out[pre:len(out) - post]
    keep = lambda s: Counter(c for c in s if c not in " \t\r\n,")  # noqa: E731
    if keep(a) != keep(b):
        return f"the bytes changed, not only their order: {a!r} -> {b!r}"
    return None


@dataclass
class Verdict:
    rewrite: str
    corruptions: list[Corruption]
    checked: list[str]  # engines whose comparison counted


def check_statement(sql: str, sort, engines: list[Engine], duplicate_names: bool = True) -> Verdict:
    try:
        sql.encode("utf-8")
    except UnicodeEncodeError:  # refused by the binding with TypeError, as documented
        return Verdict(sql, [], [])
    try:
        out = sort(sql)
    except Exception as e:  # noqa: BLE001  (a str must always give a str)
        return Verdict(sql, [Corruption("sorter", "text", f"raised {type(e).__name__}: {e}")], [])
    if not isinstance(out, str):
        return Verdict(sql, [Corruption("sorter", "text", f"returned {type(out).__name__}")], [])
    if out == sql:
        return Verdict(out, [], [])
    bad = text_change_is_reordering(sql, out)
    if bad:
        return Verdict(out, [Corruption("sorter", "text", bad)], [])
    if not runnable(sql) or not runnable(out):
        return Verdict(out, [], [])
    found, checked = [], []
    for eng in engines:
        orig, rew = [eng.run(sql, 0)], [eng.run(out, 0)]
        if orig[0].ok or rew[0].ok:  # both failing needs no second look
            orig.append(eng.run(sql, 1))
            rew.append(eng.run(out, 1))
        res = compare(eng.name, sql, orig, rew, duplicate_names)
        if res == "undetermined":
            continue
        checked.append(eng.name)
        if res is not None:
            found.append(res)
    return Verdict(out, found, checked)
