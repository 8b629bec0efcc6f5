"""Placeholders in a statement, and values bound to them the way drivers
bind them: by the engine (sqlite3, DuckDB, PostgreSQL's extended protocol,
MariaDB's PREPARE) or interpolated into the text on the client's side
(pymysql, psycopg's ClientCursor, psql's :var).

A Binding is what a caller hands the driver together with the text: values
by position, by name, or both. The caller writes it for the original text;
the rewrite gets the same Binding, as it would in an application whose
statements pass through the sorter. So a rewrite that moves a positional
placeholder moves the value with it, which is what the check must see.
"""

from __future__ import annotations

import re
from collections.abc import Callable
from dataclasses import dataclass, field

# Placeholder kinds: format %s, pyformat %(n)s, qmark ?, numbered ?1 $1 :1,
# named :n @n $n.
_PLACEHOLDER = re.compile(
    r"%\((?P<pyformat>\w+)\)s|(?P<format>%s)|(?P<pct>%%)"
    r"|\?(?P<qnum>\d+)|(?P<qmark>\?)"
    r"|\$(?P<dnum>\d+)|\$(?P<dname>[A-Za-z_]\w*)(?!\$)"
    r"|(?<![:\w]):(?P<cnum>\d+)|(?<![:\w]):(?P<cname>[A-Za-z_]\w*)"
    r"|(?<![@\w])@(?P<aname>[A-Za-z_]\w*)")
# Text in which a placeholder is not one: quotes, quoted names, comments,
# dollar quotes; and :: (a cast), := and @@ (not placeholders either).
_SKIP = re.compile(
    r"'(?:[^'\\]|''|\\.)*'|\"(?:[^\"]|\"\")*\"|`[^`]*`|--[^\n]*|/\*.*?\*/"
    r"|\$(?P<tag>[A-Za-z_]\w*)?\$.*?\$(?P=tag)?\$|::|:=|@@\w*",
    re.DOTALL)


@dataclass(frozen=True)
class Placeholder:
    kind: str  # format, pyformat, qmark, numbered, named
    key: str | int  # the name, or the number of a numbered one
    start: int
    end: int
    prefix: str = ""  # the sigil of a named or numbered one


def find(sql: str) -> list[Placeholder]:
    """The placeholders outside quotes and comments, in text order."""
    out: list[Placeholder] = []
    i = 0
    while i < len(sql):
        s = _SKIP.match(sql, i)
        if s and s.end() > i:
            i = s.end()
            continue
        m = _PLACEHOLDER.match(sql, i)
        if not m:
            i += 1
            continue
        g = m.lastgroup
        if g == "pyformat":
            out.append(Placeholder("pyformat", m["pyformat"], m.start(), m.end(), "%"))
        elif g == "format":
            out.append(Placeholder("format", 0, m.start(), m.end(), "%"))
        elif g == "qmark":
            out.append(Placeholder("qmark", 0, m.start(), m.end(), "?"))
        elif g in ("qnum", "dnum", "cnum"):
            out.append(Placeholder("numbered", int(m[g]), m.start(), m.end(), sql[m.start()]))
        elif g in ("dname", "cname", "aname"):
            out.append(Placeholder("named", m[g], m.start(), m.end(), sql[m.start()]))
        i = m.end()
    return out


@dataclass(frozen=True)
class Binding:
    """Values for a statement's placeholders: `values` by position (and for
    numbered ones by number), `names` by name; with names None, named
    placeholders are numbered by first appearance, as SQLite numbers them
    when bound by index. `client_side`: interpolated into the text."""

    values: tuple = ()
    names: dict | None = None
    client_side: bool = False
    label: str = field(default="", compare=False)

    def __str__(self) -> str:
        how = "client-side" if self.client_side else "bound"
        shown = ", ".join(map(repr, self.values))
        if self.names is not None:
            shown += (", " if shown else "") + ", ".join(f"{k}={v!r}" for k, v in self.names.items())
        return f"{how} [{shown}]"


class Unbound(Exception):
    """A placeholder that the binding gives no value for."""


def values_in_order(sql: str, b: Binding, kinds: frozenset[str]) -> list:
    """The value for each placeholder of those kinds, in text order, as an
    interpolating client or an index-binding API assigns them."""
    out, pos, first_seen = [], 0, {}
    for p in find(sql):
        if p.kind not in kinds:
            continue
        if p.kind in ("format", "qmark"):
            if pos >= len(b.values):
                raise Unbound(f"no value for placeholder {pos + 1}")
            out.append(b.values[pos])
            pos += 1
        elif p.kind == "numbered":
            if not 1 <= p.key <= len(b.values):
                raise Unbound(f"no value for {p.prefix}{p.key}")
            out.append(b.values[p.key - 1])
        elif b.names is not None:
            if p.key not in b.names:
                raise Unbound(f"no value for {p.key}")
            out.append(b.names[p.key])
        else:
            n = first_seen.setdefault(p.key, len(first_seen))
            if n >= len(b.values):
                raise Unbound(f"no value for {p.key}")
            out.append(b.values[n])
    return out


ALL_KINDS = frozenset({"format", "pyformat", "qmark", "numbered", "named"})


def interpolate(sql: str, b: Binding, literal: Callable[[object], str],
                kinds: frozenset[str] = ALL_KINDS) -> str:
    """The text a client-side driver sends: every placeholder of those kinds
    replaced by the literal of its value ('%%' by '%' where %-style ones
    are interpolated, as pymysql and psycopg do)."""
    places = [p for p in find(sql) if p.kind in kinds]
    vals = values_in_order(sql, b, kinds)
    percent = bool(kinds & {"format", "pyformat"})
    out, last = [], 0
    for p, v in zip(places, vals):
        out.append(_unescape(sql[last:p.start], percent))
        out.append(literal(v))
        last = p.end
    out.append(_unescape(sql[last:], percent))
    return "".join(out)


def _unescape(text: str, percent: bool) -> str:
    return text.replace("%%", "%") if percent else text


def standard_literal(v: object) -> str:
    """A value as SQL text: integers as they are, strings quoted with ''."""
    if isinstance(v, bool) or not isinstance(v, (int, str)):
        raise TypeError(f"cannot bind {type(v).__name__}")
    if isinstance(v, int):
        return str(v)
    return "'" + v.replace("'", "''") + "'"
