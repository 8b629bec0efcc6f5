"""The Python re reference of the benchmarks: the plain SELECT-list rewrite
that sort_query is measured against. Not a benchmark itself (bench/run runs
bench/bench_*.py only).

search (SELECT\\s+)(.*?)(\\s+FROM\\s) ignore-case with the dot kept off CR
and LF, split at commas outside parentheses, trim, sort by an A-Z fold,
join with ", ". It knows none of the checks that make sort_query leave a
statement alone, so on statements that sort_query refuses the two do
different work.
"""

import re

_LIST_RE = re.compile(rb"(SELECT\s+)([^\r\n]*?)(\s+FROM\s)", re.IGNORECASE)
_BRACKETS_OR_COMMA = re.compile(rb"[(),]")
_FOLD = bytes.maketrans(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ", b"abcdefghijklmnopqrstuvwxyz")
_TRIM = b" \t\r\n"


def _fold(b):
    return b.translate(_FOLD)


def sort_query_re(sql):
    """The plain rewrite in Python, written for speed: bytes.split where the
    list has no parentheses, a regex walk over the brackets where it has."""
    data = sql.encode() if isinstance(sql, str) else bytes(sql)
    m = _LIST_RE.search(data)
    if m is None:
        return data.decode()
    q, r = m.span(2)
    column_list = data[q:r]
    if b"(" in column_list or b")" in column_list:
        items, start, depth = [], 0, 0
        for sep in _BRACKETS_OR_COMMA.finditer(column_list):
            c = sep.group()
            if c == b"(":
                depth += 1
            elif c == b")":
                depth -= 1
            elif depth == 0:
                items.append(column_list[start:sep.start()])
                start = sep.end()
        if start < len(column_list):
            items.append(column_list[start:])
    else:
        items = column_list.split(b",")
        if items[-1] == b"":
            items.pop()
    items = [i.strip(_TRIM) for i in items]
    items.sort(key=_fold)
    return (data[:q] + b", ".join(items) + data[r:]).decode()
