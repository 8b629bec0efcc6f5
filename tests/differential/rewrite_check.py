"""Runs a statement and its rewrite on each engine and says whether the
rewrite changed what the statement does.

Results are compared by column name: each row becomes, per output name, the
values of the columns of that name in their order (so a name used twice
still tells its columns apart), and rows are compared as a multiset. Where
the statement's ORDER BY names output columns (by position, name, alias or
ALL), rows are grouped by those keys and the sequence of groups must match;
the order within a group of equal keys is left open, as SQL leaves it. A
result that is not determined even as a multiset (the two fillings give
other rows, as LIMIT over ties can) is not
compared. A rewrite counts as corrupt when it fails where the original ran,
runs where the original failed, or returns other names, rows, order or
table contents.
"""

from __future__ import annotations

import re
from collections import Counter
from dataclasses import dataclass

from placeholders import Binding, Unbound, interpolate
from sql_engines import Engine, Outcome, runnable


@dataclass
class Corruption:
    engine: str
    kind: str  # broken, revived, columns, rows, order, tables, text
    detail: str
    binding: Binding | None = None  # the values both texts were run with

    def __str__(self) -> str:
        how = f" ({self.binding})" if self.binding is not None else ""
        return f"{self.engine}{how}: {self.kind}: {self.detail}"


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
    keys = order_keys(sql, o.columns, orig, strings_in_double_quotes=engine == "mariadb")
    if keys:
        groups_f = _groups(ok_f, keys)
        if groups_f == _groups(ok_r, keys) and _groups(rk_f, keys) != groups_f:
            shown = ", ".join(f"{n}#{i + 1}" if i else n for n, i in keys)
            return Corruption(engine, "order", f"sorted by {shown}: {_show_rows(ok_f)} came as {_show_rows(rk_f)}")
    return None


# -- what the statement orders by, as output columns of the original

_TOKEN = re.compile(r"--[^\n]*|/\*.*?\*/|'(?:[^']|'')*'|\"(?:[^\"]|\"\")*\"|\w+|\s+|.", re.DOTALL)
_CLAUSE_END = {"limit", "offset", "fetch", "for", "window", "union", "intersect", "except", "qualify"}
_MAYBE_ORDINAL = re.compile(r"[\s+\-()]*(\d+|0x[0-9a-f]+)\s*\)*\s*(::\s*\w+)?", re.IGNORECASE)


def _order_by_items(sql: str) -> list[str]:
    """The items of the statement's last ORDER BY at bracket depth 0."""
    toks = [t for t in _TOKEN.findall(sql) if not t.startswith(("--", "/*"))]
    depth, start = 0, None
    words = [(i, t.lower()) for i, t in enumerate(toks) if not t.isspace()]
    for n, (i, w) in enumerate(words):
        depth += (w == "(") - (w == ")")
        if depth == 0 and w == "order" and n + 1 < len(words) and words[n + 1][1] == "by":
            start = n + 2
    if start is None:
        return []
    items, cur, depth = [], [], 0
    for i, w in words[start:]:
        if w == "(":
            depth += 1
        elif w == ")":
            depth -= 1
            if depth < 0:
                break
        if depth == 0 and (w in _CLAUSE_END or w == ";"):
            break
        if depth == 0 and w == ",":
            items.append(cur)
            cur = []
        else:
            cur.append(toks[i])
    items.append(cur)
    out = []
    for item in items:
        while item and item[-1].lower() in ("asc", "desc", "first", "last", "nulls"):
            item.pop()
        out.append(" ".join(item))
    return out


def order_keys(sql: str, columns: tuple[str, ...], orig: list[Outcome],
               strings_in_double_quotes: bool = False) -> list[tuple[str, int]]:
    """The ORDER BY items that name an output column of the original (by
    position, name or alias), as (name, occurrence) pairs; the list stops
    at the first item that names none, since what follows it is ordered
    only within that item's ties. An odd spelling of a number, or a name
    several columns share, counts only where the original really comes
    sorted by that one column. `strings_in_double_quotes`: the engine reads
    "x" as a string (MariaDB outside ANSI mode), a constant that orders
    nothing."""
    occurrence = [columns[:i].count(c) for i, c in enumerate(columns)]
    cols = [(c, occurrence[i]) for i, c in enumerate(columns)]
    keys: list[tuple[str, int]] = []

    def sorted_by(col: tuple[str, int]) -> bool:
        return all(_sorted_within(keyed_rows(x), keys, col) for x in orig)

    for item in _order_by_items(sql):
        if item.lower() == "all":
            return keys + cols
        if item.isdigit():
            k = int(item)
            candidates = cols[k - 1:k] if k >= 1 else []
        elif strings_in_double_quotes and re.fullmatch(r'"(?:[^"]|"")*"', item):
            continue
        elif m := re.fullmatch(r'(?:\w+\s*\.\s*)?([A-Za-z_]\w*|"(?:[^"]|"")*")', item):
            name = m.group(1)
            candidates = [c for c in cols if c[0].lower() == name.strip('"').lower()]
            if len(candidates) > 1:  # the engine's pick among equal names shows in the rows
                candidates = [c for c in candidates if sorted_by(c)]
        elif m := _MAYBE_ORDINAL.fullmatch(item):
            k = int(m.group(1), 0)
            candidates = [c for c in cols[k - 1:k] if k >= 1 and sorted_by(c)]
        elif re.fullmatch(r"[\w.]+", item) and not item.replace(".", "").isdigit():
            candidates = []  # a name no output column has
        else:
            # A spelling some engine may read as a position (TRUE, {x 1},
            # t.*, a bound placeholder): the one column both fillings of
            # the original come sorted by, if there is exactly one.
            candidates = [c for c in cols if sorted_by(c)]
        if len(candidates) != 1:
            break
        keys.append(candidates[0])
    return keys


def _key(row: tuple, keys: list[tuple[str, int]]) -> tuple:
    d = dict(row)
    return tuple(d[n][i] for n, i in keys)


def _groups(rows: list[tuple], keys: list[tuple[str, int]]) -> list | None:
    """Runs of rows with one key: the key and the rows as a multiset."""
    out: list = []
    for r in rows:
        k = _key(r, keys)
        if out and out[-1][0] == k:
            out[-1][1][r] += 1
        else:
            out.append((k, Counter([r])))
    return out


def _sorted_within(rows: list[tuple], keys: list[tuple[str, int]], col: tuple[str, int]) -> bool:
    """Whether each run of equal keys comes sorted by col (one direction for
    all, NULLs at one end), with at least two values of col in some run."""
    seen_two = False
    for direction in (1, -1):
        good = True
        for _, run in _runs(rows, keys):
            vals = [_key(r, [col])[0] for r in run]
            values = [v for v in vals if v != ("null",)]
            nulls_at_ends = vals[:len(vals) - len(values)] == [("null",)] * (len(vals) - len(values)) \
                or vals[len(values):] == [("null",)] * (len(vals) - len(values))
            if len({v[0] for v in values}) > 1 or not nulls_at_ends:
                good = False
                break
            seen_two = seen_two or len(set(values)) > 1
            pairs = list(zip(values, values[1:]))
            if not all((x <= y) if direction > 0 else (x >= y) for x, y in pairs):
                good = False
                break
        if good:
            return seen_two
    return False


def _runs(rows: list[tuple], keys: list[tuple[str, int]]):
    run: list = []
    for r in rows:
        if run and _key(run[-1], keys) != _key(r, keys):
            yield None, run
            run = []
        run.append(r)
    if run:
        yield None, run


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


# Functions whose values follow the order of the rows they see, and the
# window ORDER BY that fixes it here (id is the only unique key).
_ORDER_SENSITIVE = re.compile(
    r"\b(row_number|lag|lead|first_value|last_value|nth_value|ntile|string_agg|array_agg|group_concat"
    r"|list|first|last|any_value|arbitrary)\s*\(", re.IGNORECASE)
_OVER = re.compile(r"\bover\s*\(", re.IGNORECASE)
_UNIQUE_ORDER = re.compile(r"\border\s+by\s+(\w+\s*\.\s*)?id\b(?!\s*[-+*/%,|])", re.IGNORECASE)
_FRAME = re.compile(r"\b(rows|groups)\s+between\b|\brows\s+(unbounded|\d|current)", re.IGNORECASE)


def _windows(sql: str) -> list[tuple[int, str]]:
    """Each OVER (...) with the position of its OVER."""
    out = []
    for m in _OVER.finditer(sql):
        depth, i = 1, m.end()
        while i < len(sql) and depth:
            depth += (sql[i] == "(") - (sql[i] == ")")
            i += 1
        out.append((m.start(), sql[m.end():i - 1]))
    return out


def order_left_open(sql: str) -> bool:
    """Whether SQL leaves some values of the result to the order in which
    the engine happens to read rows: an order-sensitive function (or a
    ROWS frame) over a window not ordered by the unique id, or an
    order-sensitive aggregate without an order of its own. The sorter may
    change those (each engine evaluates windows in list order), so they
    are no finding; which rows a LIMIT keeps is checked all the same,
    through the fillings."""
    windows = _windows(sql)
    for start, window in windows:
        head = sql[max(0, start - 200):start]
        fn = list(_ORDER_SENSITIVE.finditer(head))
        sensitive = bool(fn) and not re.search(r"\)\s*,", head[fn[-1].end():]) or _FRAME.search(window)
        if sensitive and not _UNIQUE_ORDER.search(window):
            return True
    for m in _ORDER_SENSITIVE.finditer(sql):
        if m.group(1).lower() in ("string_agg", "array_agg", "group_concat", "list", "first", "last",
                                  "any_value", "arbitrary"):
            depth, i = 1, m.end()
            while i < len(sql) and depth:
                depth += (sql[i] == "(") - (sql[i] == ")")
                i += 1
            if not re.search(r"\border\s+by\b", sql[m.end():i], re.IGNORECASE) \
                    and not re.match(r"\s*over\b", sql[i:], re.IGNORECASE):
                return True
    return False


def _ordered_text(sql: str, binding: Binding | None, eng: Engine) -> str:
    """The text whose ORDER BY the engine sees: a client-side binding's
    values stand in it (ORDER BY %s bound to 1 is ORDER BY 1)."""
    if binding is None or not binding.client_side:
        return sql
    try:
        return interpolate(sql, binding, eng.literal)
    except (Unbound, TypeError):
        return sql


def check_statement(sql: str, sort, engines: list[Engine], duplicate_names: bool = True,
                    bindings: tuple[Binding, ...] = ()) -> Verdict:
    """Sorts sql and runs both texts on each engine that may run them; with
    bindings, once per binding (each given to both texts alike) instead."""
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
    if not runnable(sql) or not runnable(out) or order_left_open(sql):
        return Verdict(out, [], [])
    found, checked = [], []
    for binding in bindings or (None,):
        for eng in engines:
            if not (eng.runs(sql) and eng.runs(out)):
                continue
            orig, rew = [eng.run(sql, 0, binding)], [eng.run(out, 0, binding)]
            if orig[0].ok or rew[0].ok:  # both failing needs no second look
                orig.append(eng.run(sql, 1, binding))
                rew.append(eng.run(out, 1, binding))
            res = compare(eng.name, _ordered_text(sql, binding, eng), orig, rew, duplicate_names)
            if res == "undetermined":
                continue
            checked.append(eng.name)
            if res is not None:
                res.binding = binding
                found.append(res)
    return Verdict(out, found, checked)
