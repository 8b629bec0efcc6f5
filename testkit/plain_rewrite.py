"""The plain SELECT-list rewrite that sort_query stands for, in Python re:
search (SELECT\\s+)(.*?)(\\s+FROM\\s) ignore-case with the dot kept off CR
and LF, split the list at commas outside parentheses, trim blanks, sort by
an A-Z-only fold, join with ", ". Items equal under the fold keep their
order here (sort_query orders them by their raw bytes; the tests take
either). It knows none of the checks that make sort_query leave a
statement alone: the tests layer the refusals they expect on top of it,
and the benchmark measures sort_query against it. plain_rewrite.h is the
same rewrite in C++.
"""

from __future__ import annotations

import re

# On bytes, \s is exactly these six; the dot must also stop at CR, hence
# the class instead of ".".
PATTERN_WS = b" \t\n\v\f\r"
LIST_RE = re.compile(rb"(SELECT\s+)([^\r\n]*?)(\s+FROM\s)", re.IGNORECASE)
TRIM = b" \t\r\n"  # VT and FF are blanks to the search but are not trimmed
_FOLD = bytes.maketrans(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ", b"abcdefghijklmnopqrstuvwxyz")
_BRACKETS_OR_COMMA = re.compile(rb"[(),]")


def fold(b: bytes) -> bytes:
    return b.translate(_FOLD)


def split_items(column_list: bytes) -> list[bytes]:
    """The list cut at commas outside parentheses, each piece trimmed; empty
    pieces are kept except a last one. bytes.split where the list has no
    parentheses, a walk over the brackets where it has."""
    if b"(" not in column_list and b")" not in column_list:
        items = column_list.split(b",")
        if items[-1] == b"":
            items.pop()
    else:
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
    return [i.strip(TRIM) for i in items]


def plain_rewrite(data: bytes) -> bytes:
    m = LIST_RE.search(data)
    if m is None:
        return data
    q, r = m.span(2)
    return data[:q] + b", ".join(sorted(split_items(data[q:r]), key=fold)) + data[r:]


def sort_query_re(sql: str | bytes | bytearray) -> str:
    """plain_rewrite taking and giving what sort_query does."""
    return plain_rewrite(sql.encode() if isinstance(sql, str) else bytes(sql)).decode()
