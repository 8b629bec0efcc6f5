"""Mutation fuzzer for the differential check: statements from the project's
own fixtures and hand-written ones, mutated in the ways that have broken
the sorter before (set operators, comments, dialect quotes, spellings of an
ordinal, Unicode and control whitespace, keyword-named columns, aliases,
FROM inside an expression, BY ALL, NUL), each run with its rewrite on the
engines; half the mutations aim at the families of item order
(family_mutations.py), and a share of the statements come from a generator
of syntax trees printed per dialect (tree_generator.py). Statements with
placeholders run once per binding (bindings_for). Deterministic for a seed;
bounded by a count and a time.

Run by hand:  python tests/differential/mutation_fuzz.py --seconds 60 [--postgres] [--mariadb]
"""

from __future__ import annotations

import argparse
import ast
import os
import pathlib
import random
import re
import sys
import time
import zlib
from collections.abc import Callable
from dataclasses import dataclass, field

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path[:0] = [str(HERE)]

from family_mutations import FAMILY_OPS, FamilyMutations, bindings_for  # noqa: E402
from placeholders import find as find_placeholders  # noqa: E402
from rewrite_check import Corruption, Verdict, check_statement  # noqa: E402
from sql_engines import STATEFUL, Engine  # noqa: E402
from tree_generator import TreeGenerator  # noqa: E402

# ---------------------------------------------------------------------------
# Seeds

HAND_SEEDS = [
    "SELECT b, a FROM t",
    "SELECT z, a, b FROM t ORDER BY id",
    "SELECT y, x FROM u ORDER BY id",
    "SELECT c, b, a FROM t WHERE id > 2",
    "SELECT 9, 1 UNION SELECT 5, 0 FROM t",
    "SELECT 9, 1 UNION ALL SELECT a, z FROM t",
    "SELECT z, a IS DISTINCT FROM d FROM t",
    "SELECT z, EXTRACT(YEAR FROM ts) FROM t",
    "SELECT z, SUBSTRING(s FROM 2 FOR 3) FROM t",
    "SELECT z, TRIM(BOTH 'x' FROM s) FROM t",
    "SELECT b, a FROM t ORDER BY t.limit, 1",
    'SELECT b, a FROM t ORDER BY t."limit", 1',
    'SELECT b, a FROM t ORDER BY "order", 1',
    "SELECT b, a FROM t ORDER BY ALL",
    "SELECT b, a FROM t GROUP BY ALL",
    "SELECT y, b, count(*) FROM t GROUP BY ALL ORDER BY ALL",
    "SELECT y, x FROM u ORDER BY 01",
    "SELECT b AS x, a AS x FROM t",
    "SELECT b AS a, a AS b FROM t ORDER BY a",
    "SELECT z, a AS k FROM t ORDER BY k",
    "SELECT y, count(*) AS n FROM t GROUP BY y HAVING count(*) > 1",
    "SELECT y AS g, count(*) AS n FROM t GROUP BY g",
    "SELECT DISTINCT y, b FROM t",
    "SELECT DISTINCT ON (b) b, a FROM t ORDER BY b, a",
    "SELECT b, a FROM t WHERE id IN (SELECT id FROM u)",
    "SELECT s, x FROM t ORDER BY\u00a01",
    'SELECT "order", b FROM t ORDER BY id',
    'SELECT t."limit", a, "Mixed" FROM t ORDER BY id',
    'SELECT "CamelCol", "Mixed" FROM t',
    "SELECT y, b FROM t UNION SELECT y, b FROM u",
    "INSERT INTO t2 SELECT b, a, s FROM t",
    "SELECT z, y, x FROM t ORDER BY id LIMIT 3",
    "SELECT x, d FROM t ORDER BY x, d, id",
    "SELECT b, 'x,y' AS c, a FROM t",
    "SELECT y, max(a), min(c) FROM t GROUP BY y ORDER BY y",
    "SELECT b, a FROM t AS r WHERE r.a > 1",
    "SELECT u.y, t.b FROM t JOIN u ON u.id = t.id ORDER BY t.id",
    "SELECT b, a FROM (SELECT b, a FROM t) AS q ORDER BY 2",
    "SELECT z, a FROM t ORDER BY z NULLS FIRST, a",
    "SELECT y, x FROM t WHERE x = 7",
    # Shapes that are safe to reorder, and stay so under mutation.
    "SELECT x.b AS b, y.b AS b2 FROM t x JOIN u y ON x.id = y.id",
    'SELECT "_t0"."a" AS a, "_t0"."b" AS a2 FROM t AS "_t0"',
    "SELECT y, d, rank() OVER (PARTITION BY y ORDER BY d) FROM t",
    "SELECT s, @@ s FROM t",
    "SELECT (SELECT max(c) FROM u) AS m, a FROM t",
    "SELECT EXTRACT(YEAR FROM ts) AS yr, a FROM t",
    "SELECT SUBSTRING(s FROM 2) AS ss, a FROM t",
    "SELECT TRIM(BOTH FROM s) AS tr, a FROM t",
    "SELECT b, a FROM t WHERE id IN (SELECT id FROM u UNION SELECT 1)",
    "SELECT b, a FROM t WHERE a IN (SELECT a FROM u ORDER BY 1 LIMIT 2)",
    "SELECT b, lower(b) AS lb, a FROM t ORDER BY id",
    "SELECT y, count(*) AS n, max(a) AS m FROM t GROUP BY y ORDER BY y",
]


def fixture_seeds() -> list[str]:
    """Statements of the project's own tests, fuzz corpus and benchmark."""
    out: list[str] = []
    sources = sorted((ROOT / "tests" / "python").glob("test_dravik_*.py")) + [ROOT / "bench" / "bench_sort_query.py"]
    for path in sources:
        if not path.exists():
            continue
        for node in ast.walk(ast.parse(path.read_text())):
            if isinstance(node, ast.Constant) and isinstance(node.value, (str, bytes)):
                v = node.value.decode("utf-8", "replace") if isinstance(node.value, bytes) else node.value
                if re.search(r"select", v, re.IGNORECASE) and len(v) < 2000:
                    out.append(v)
    for folder in ("corpus", "regressions"):
        for path in sorted((ROOT / "tests" / "fuzz" / folder / "fuzz_sort_query").glob("*")):
            if path.is_file():
                out.append(path.read_bytes().decode("utf-8", "replace"))
    return list(dict.fromkeys(out))


# ---------------------------------------------------------------------------
# Tokens (the mutator's own, rough on purpose: it only picks places)

_TOKEN = re.compile(
    r"--[^\n]*\n?|/\*.*?\*/|'(?:[^']|'')*'|\"(?:[^\"]|\"\")*\"|`[^`]*`"
    r"|\d+(?:\.\d*)?(?:[eE][+-]?\d+)?|[A-Za-z_][A-Za-z0-9_$]*|\s+|.",
    re.DOTALL,
)


def tokens(s: str) -> list[str]:
    return _TOKEN.findall(s)


def _is_ws(t: str) -> bool:
    return t.isspace()


def _is_word(t: str) -> bool:
    return bool(re.fullmatch(r"[A-Za-z_][A-Za-z0-9_$]*", t))


KEYWORDS = {"select", "from", "where", "order", "by", "group", "having", "limit", "union", "all",
            "distinct", "as", "on", "join", "and", "or", "not", "in", "is", "null", "insert", "into",
            "intersect", "except", "case", "when", "then", "else", "end", "asc", "desc", "nulls",
            "first", "last", "offset", "with", "values", "count", "max", "min", "sum", "avg"}

EXOTIC_SPACES = (["\u00a0", "\u3000", "\ufeff", "\u0085", "\u1680", "\u200b", "\u2028", "\u2029",
                  "\u202f", "\u205f", "\v", "\f", "\r", "\t", "\x1c", "\x1f"]
                 + [chr(c) for c in range(0x2000, 0x200B)])
ORDINALS = ["1", "01", "+1", "1.0", "1e0", "0x1", "(1)", "1::int", "CAST(1 AS INT)", "1.", "-(-1)",
            "2", "02", "+2", "2.0", "(2)", "0b1", "1_0", "1 ", "'1'", "1L", "1::bigint", "+ 1",
            "- -1", "+(1)", "(+1)", "-(-2)"]
COMMENTS = ["/* x */", "/**/", "-- c\n", "#c\n", "/* a /* b */ c */", "/*, */", "-- , z\n",
            "/* UNION */", "/*+ x */", "--\n", "/* FROM */", "/* ' */", "-- '\n", "/*/ */", "/* */ /* */"]
QUOTED_ITEMS = ["'a, b'", "$$a, b$$", "$q$ , FROM t UNION $q$", "E'x\\', b'", "N'x, y'", "U&'d\\0061t'",
                "X'41'", "B'01'", "e'\\''", '"a"', "`a`", "[a]", 'U&"a"', "'it''s, ok'", '"Mixed"',
                "$t$x$t$", "$1", "'--'", "'/*'", "$$ UNION $$", "E'\\\\'", "'\\'", "$a$ $b$ $a$"]
SET_OPERATORS = ["UNION", "UNION ALL", "INTERSECT", "EXCEPT", "UNION DISTINCT", "EXCEPT ALL",
                 "INTERSECT ALL", "MINUS", "union", "UNION BY NAME", "UNION ALL BY NAME"]
KEYWORD_COLUMNS = ["t.limit", 't."limit"', '"order"', 't."order"', '"select"', '"from"', '"group"',
                   't.all', '"all"', '"union"', 't.union', '"Mixed"', '"CamelCol"', "t.from", "t.select",
                   't."from"', "t.group", "t.order"]
FROM_EXPRESSIONS = ["a IS DISTINCT FROM d", "a IS NOT DISTINCT FROM z", "EXTRACT(YEAR FROM ts)",
                    "EXTRACT(MONTH FROM ts) AS m", "SUBSTRING(s FROM 2)", "SUBSTRING(s FROM 2 FOR 3)",
                    "TRIM(LEADING 'x' FROM s)", "TRIM(FROM s)", "TRIM(BOTH 'x' FROM s) AS tr",
                    "POSITION('a' IN s)", "OVERLAY(s PLACING 'z' FROM 2)", "a IS DISTINCT FROM NULL",
                    "(SELECT max(x) FROM u)", "EXISTS (SELECT 1 FROM u)"]
TAILS = [" ORDER BY {o}", " GROUP BY {o}", " ORDER BY {c}, {o}", " ORDER BY {c} DESC, {o}",
         " ORDER BY ALL", " GROUP BY ALL", " ORDER BY ALL DESC", " GROUP BY ALL ORDER BY ALL",
         " LIMIT 3", " ORDER BY {c} LIMIT 3", " ORDER BY {a}", " GROUP BY {a}", " HAVING {a} > 0",
         " ORDER BY {o} LIMIT 2", " GROUP BY {o} ORDER BY {o}", " ORDER BY {k}, {o}", " ORDER BY {c} NULLS FIRST, {o}",
         " QUALIFY {o} > 0", " WINDOW w AS (ORDER BY {o})", " ORDER BY {a}, id"]
COLUMNS = ["a", "b", "c", "d", "x", "y", "z", "s", "id", "ts"]


def _list_span(s: str) -> tuple[int, int] | None:
    """Where the first SELECT's list lies (between SELECT and the next FROM
    or the end), roughly."""
    m = re.search(r"select\s+", s, re.IGNORECASE)
    if not m:
        return None
    f = re.search(r"\sfrom\s", s[m.end():], re.IGNORECASE)
    end = m.end() + f.start() if f else len(s)
    return m.end(), end


def _split_items(text: str) -> list[str]:
    items, depth, cur = [], 0, []
    for ch in text:
        depth += (ch in "([") - (ch in ")]")
        if ch == "," and depth == 0:
            items.append("".join(cur))
            cur = []
        else:
            cur.append(ch)
    items.append("".join(cur))
    return items


def _alias_of(item: str) -> str:
    m = re.search(r"(?:\bas\s+|[\w)\]'\"]\s+)(\"[^\"]*\"|\w+)\s*$", item, re.IGNORECASE)
    if m:
        return m.group(1)
    m = re.fullmatch(r"\s*(?:\w+\.)?(\"[^\"]*\"|\w+)\s*", item)
    return m.group(1) if m else "a"


class Mutator(FamilyMutations):
    def __init__(self, rng: random.Random) -> None:
        self.r = rng
        self.ops: list[Callable[[str], str | None]] = [
            self.exotic_space, self.exotic_space, self.ordinal, self.ordinal, self.comment,
            self.quoted_item, self.requote_word, self.set_operator_tail, self.set_operator_head,
            self.set_operator_inside, self.keyword_column, self.alias, self.alias_clash,
            self.from_expression, self.tail, self.tail, self.nul, self.generic, self.case_flip,
            self.parenthesise_arms, self.fit_schema, self.fit_schema,
        ]
        # The families that reordering items can break, each about as
        # often as all the text-level operators above together.
        self.family_ops: list[Callable[[str], str | None]] = [getattr(self, n) for n in FAMILY_OPS]
        self.last_family = ""  # the family operator the last mutant came from, if any

    def pick(self, seq):
        return self.r.choice(seq)

    def mutate(self, s: str) -> str:
        self.last_family = ""
        for _ in range(self.r.choice([1, 1, 2, 2, 3])):
            for _attempt in range(4):
                family = self.r.random() < 0.5
                op = self.pick(self.family_ops if family else self.ops)
                out = op(s)
                if out is not None and out != s:
                    s = out
                    if family:
                        self.last_family = op.__name__
                    break
        return s

    # -- helpers
    def _items(self, s, at_least=1):
        span = _list_span(s)
        if not span:
            return None
        q, r = span
        items = _split_items(s[q:r])
        return (q, r, items) if len(items) >= at_least else None

    def _replace_items(self, s, q, r, items):
        return s[:q] + ",".join(items) + s[r:]

    def _fill(self, template: str, s: str) -> str:
        parts = self._items(s)
        items = parts[2] if parts else ["a"]
        return template.format(o=self.pick(ORDINALS), c=self.pick(COLUMNS), a=_alias_of(self.pick(items)),
                               k=self.pick(KEYWORD_COLUMNS))

    # -- operators
    def exotic_space(self, s):
        toks = tokens(s)
        places = [i for i, t in enumerate(toks) if _is_ws(t)]
        if not places:
            return None
        i = self.pick(places)
        toks[i] = self.pick(EXOTIC_SPACES) * self.r.choice([1, 1, 2])
        return "".join(toks)

    def ordinal(self, s):
        toks = tokens(s)
        nums = [i for i, t in enumerate(toks) if t[:1].isdigit()]
        if nums and self.r.random() < 0.6:
            toks[self.pick(nums)] = self.pick(ORDINALS)
            return "".join(toks)
        return s + self.pick([" ORDER BY ", " GROUP BY ", " ORDER BY id, ", " ORDER BY x, "]) + self.pick(ORDINALS)

    def comment(self, s):
        toks = tokens(s)
        i = self.r.randrange(len(toks) + 1)
        c = self.pick(COMMENTS)
        return "".join(toks[:i]) + self.pick(["", " "]) + c + self.pick(["", " "]) + "".join(toks[i:])

    def _insert_item(self, s, choices):
        parts = self._items(s)
        if not parts:
            return None
        q, r, items = parts
        items.insert(self.r.randrange(len(items) + 1), " " + self.pick(choices))
        return self._replace_items(s, q, r, items)

    def quoted_item(self, s):
        return self._insert_item(s, QUOTED_ITEMS)

    def requote_word(self, s):
        toks = tokens(s)
        words = [i for i, t in enumerate(toks) if _is_word(t) and t.lower() not in KEYWORDS]
        if not words:
            return None
        i = self.pick(words)
        w = toks[i]
        toks[i] = self.pick([f'"{w}"', f"`{w}`", f"[{w}]", f'U&"{w}"', f'"{w.upper()}"', w.upper(),
                             f"'{w}'", f"${w}$", f"E'{w}'", f"N'{w}'"])
        return "".join(toks)

    def _consts(self, n):
        return ", ".join(self.pick(["9", "1", "5", "0", "'q'", "NULL", "2.5", "'b1'", "3"]) for _ in range(n))

    def set_operator_tail(self, s):
        parts = self._items(s)
        n = len(parts[2]) if parts else 1
        arm = self.pick([f"SELECT {self._consts(n)}", f"SELECT {', '.join(self.r.sample(COLUMNS, n) if n <= len(COLUMNS) else ['a'] * n)} FROM u"])
        return s + " " + self.pick(SET_OPERATORS) + " " + arm

    def set_operator_head(self, s):
        parts = self._items(s)
        if not parts:
            return None
        n = len(parts[2])
        return f"SELECT {self._consts(n)} {self.pick(SET_OPERATORS)} " + s[s.lower().find("select"):]

    def set_operator_inside(self, s):
        """A set operator inside what looks like the list: the first arm has
        no FROM of its own."""
        parts = self._items(s, at_least=2)
        if not parts:
            return None
        q, r, items = parts
        left = ", ".join(self._consts(1) for _ in items)
        return s[:q] + left + f" {self.pick(SET_OPERATORS)} SELECT " + ",".join(items) + s[r:]

    def parenthesise_arms(self, s):
        m = re.search(r"\s(union(?: all)?|intersect|except)\s", s, re.IGNORECASE)
        if not m:
            return None
        return "(" + s[:m.start()] + ")" + m.group(0) + "(" + s[m.end():] + ")"

    def keyword_column(self, s):
        toks = tokens(s)
        words = [i for i, t in enumerate(toks) if _is_word(t) and t.lower() in COLUMNS]
        if words and self.r.random() < 0.6:
            toks[self.pick(words)] = self.pick(KEYWORD_COLUMNS)
            return "".join(toks)
        return s + f" ORDER BY {self.pick(KEYWORD_COLUMNS)}, {self.pick(ORDINALS)}"

    def alias(self, s):
        parts = self._items(s)
        if not parts:
            return None
        q, r, items = parts
        i = self.r.randrange(len(items))
        name = self.pick(["x", "k", "a", "b", '"order"', "n", '"Mixed"', "limit", "y", "z"])
        items[i] = items[i].rstrip() + self.pick([" AS ", " ", " as "]) + name
        out = self._replace_items(s, q, r, items)
        if self.r.random() < 0.5:
            out += self.pick([f" ORDER BY {name}", f" GROUP BY {name}", f" ORDER BY {name}, id",
                              f" HAVING {name} IS NOT NULL", f" ORDER BY {name} DESC"])
        return out

    def alias_clash(self, s):
        """Two items with one output name, or an item naming another's alias."""
        parts = self._items(s, at_least=2)
        if not parts:
            return None
        q, r, items = parts
        i, j = self.r.sample(range(len(items)), 2)
        how = self.r.randrange(3)
        if how == 0:
            name = self.pick(["x", "a", "k"])
            items[i] = items[i].rstrip() + f" AS {name}"
            items[j] = items[j].rstrip() + f" AS {name}"
        elif how == 1:
            items[i] = items[i].rstrip() + f" AS {self.pick(COLUMNS)}"
        else:
            items[i] = items[i].rstrip() + " AS k"
            items[j] = " k + 1" if self.r.random() < 0.5 else " k"
        return self._replace_items(s, q, r, items)

    def from_expression(self, s):
        return self._insert_item(s, FROM_EXPRESSIONS)

    def tail(self, s):
        return s + self._fill(self.pick(TAILS), s)

    def nul(self, s):
        i = self.r.randrange(len(s) + 1)
        return s[:i] + "\x00" + s[i:]

    def generic(self, s):
        toks = tokens(s)
        if len(toks) < 2:
            return None
        i, j = sorted(self.r.sample(range(len(toks)), 2))
        how = self.r.randrange(3)
        if how == 0:
            del toks[i]
        elif how == 1:
            toks[i], toks[j] = toks[j], toks[i]
        else:
            toks.insert(j, toks[i])
        return "".join(toks)

    def fit_schema(self, s):
        """Points a statement written for other tables at t and u, so that
        the benchmark's statements run too."""
        toks = tokens(s)
        prev, changed = "", False
        for i, t in enumerate(toks):
            if not _is_word(t) or t.lower() in KEYWORDS or t.lower() in COLUMNS or t.lower() in ("t", "u"):
                if _is_word(t):
                    prev = t.lower()
                continue
            nxt = next((x for x in toks[i + 1:] if not _is_ws(x)), "")
            if nxt == "(":
                continue  # a function
            if nxt == "." or prev == "#table":
                prev = "#alias"  # qualifiers and aliases stay as they are
                continue
            if prev in ("from", "join", "into", "update"):
                toks[i] = self.pick(["t", "u"])
                prev = "#table"
            else:
                toks[i] = self.pick(COLUMNS)
                prev = t.lower()
            changed = True
        return "".join(toks) if changed else None

    def case_flip(self, s):
        return "".join(c.swapcase() if self.r.random() < 0.3 else c for c in s)


# ---------------------------------------------------------------------------
# Minimising and naming a finding


def minimise(sql: str, still_bad: Callable[[str], bool], budget: int = 400) -> str:
    """Token-wise, then byte-wise removal while the fault stays."""
    calls = 0
    toks = tokens(sql)
    n = 2
    while len(toks) >= 2 and calls < budget:
        chunk = max(1, len(toks) // n)
        removed = False
        for start in range(0, len(toks), chunk):
            cand = toks[:start] + toks[start + chunk:]
            calls += 1
            if cand and still_bad("".join(cand)):
                toks, removed = cand, True
                break
        if removed:
            n = max(n - 1, 2)
        elif chunk == 1:
            break
        else:
            n = min(n * 2, len(toks))
    s = "".join(toks)
    i = 0
    while i < len(s) and calls < budget and len(s) < 300:
        cand = s[:i] + s[i + 1:]
        calls += 1
        if still_bad(cand):
            s = cand
        else:
            i += 1
    # Keywords in capitals and plain spaces read best; keep an odd spelling
    # only where it matters.
    upper = "".join(t.upper() if t.lower() in KEYWORDS else t for t in tokens(s))
    if upper != s and still_bad(upper):
        s = upper
    for i, ch in enumerate(s):
        if ch.isspace() and ch != " " and calls < budget:
            cand = s[:i] + " " + s[i + 1:]
            calls += 1
            if still_bad(cand):
                s = cand
    return s


_EXOTIC = set(EXOTIC_SPACES) - {"\t", "\r"}


def _output_names(sql: str) -> list[str]:
    parts = _list_span(sql)
    if not parts:
        return []
    return [_alias_of(i).strip('"').lower() for i in _split_items(sql[parts[0]:parts[1]])]


# (family, pattern on the lowered statement), first match wins.
_FAMILIES = [
    ("nul-byte", r"\x00"),
    ("odd-whitespace", "[" + "".join(sorted(_EXOTIC)) + "\u0085\u1680\u2028\u2029]"),
    ("set-operator", r"(?<![a-z_])(union|intersect|except|minus)(?![a-z0-9_])"),
    ("by-all", r"\bby\s+all\b"),
    ("empty-item", r",\s*(from\b|$)|select\s+,|,\s*,"),
    ("expression-from", r"\b(distinct\s+from|extract|substring|trim|overlay|position)\b|\(\s*select"),
    ("keyword-column", r"\b(order|group)\s+by\b.*\b(limit|order|select|from|group|all|union)\b\"?\s*,"),
    ("ordinal-spelling", r"\b(order|group)\s+by\b.*(\b0\d|[-+]\s*\(?\s*\d|\d\.|\d[e_]|0x|0b|\(\s*\d|::|cast\s*\()"),
    ("dialect-quote", r"\$\w*\$|\be'|\bn'|u&|\bx'|\bb'|`|\["),
    ("comment", r"--|/\*|#"),
]


# Families of item order (tried before the text-level ones above).
_ITEM_FAMILIES = [
    ("list-end", r"\bas\s+\"?from\b|\.\s*\"?from\b"),
    ("dollar-quote-tag", r"\$[^$\s]*[^\x00-\x7f][^$\s]*\$"),
    ("disguised-ordinal", r"\bby\s+(true|false|\{|[\w.]*\.\*|\(?\s*\w+\.\*|columns\s*\(|distinct\b|all\s+\d)"),
    ("distinct-on", r"\bdistinct\s+on\b"),
    ("windows-with-limit", r"\bover\b.*\bover\b.*\b(limit|offset|fetch)\b"),
    ("bare-column", r"\b(min|max)\s*\(.*\b(min|max)\s*\("),
]


def family(sql: str, c: Corruption) -> str:
    """A rough name for what a minimal statement shows, for grouping."""
    low = sql.lower()
    if c.binding is not None and find_placeholders(sql):
        return "parameter"
    if STATEFUL.search(sql):
        return "evaluation-order"
    for name, pattern in _ITEM_FAMILIES + _FAMILIES:
        if re.search(pattern, low, re.DOTALL):
            return name
    names = _output_names(sql)
    # A name with two values in the shown rows: two items got that name.
    if len(names) != len(set(names)) or re.search(r"\{[^}]*: [^,}/]+/", c.detail):
        return "duplicate-output-name"
    if "referenced" in c.detail or re.search(r"\bas\b|\bhaving\b", low):
        return "output-name-bound-elsewhere"
    if re.search(r"\b(order|group)\s+by\b", low):
        return "ordinal"
    return f"other-{c.kind}"


def bindings_of(sql: str) -> tuple:
    """The bindings a statement is checked with: drawn from its own text,
    so that a minimised or probed statement gets them again."""
    return bindings_for(sql, random.Random(zlib.crc32(sql.encode("utf-8", "surrogatepass"))))


# Text of the families found so far (findings.py), for --explore.
KNOWN = re.compile(
    r"union|intersect|except|minus|by\s+all|distinct\s+from|,\s*(from\b|$|,)|select\s*,"
    r"|\bby\b.*(\+|-|0x|0b|\b(limit|order|select|from|group|all|union)\b)|distinct.*(limit|offset|fetch)"
    r"|distinct|\ball\b|\bis\b"
    r"|[\x00\x0b\x0c\x85\xa0\u1680\u2000-\u200b\u2028\u2029\u202f\u205f\u3000\ufeff]",
    re.IGNORECASE | re.DOTALL)
# Those the rebuilt sorter still lets through (empty items, DISTINCT with a
# row limit, a word taking FROM before a comma, a later item's quantifier,
# a set operator glued to a number); duplicate names are skipped by result.
OPEN = re.compile(
    r",\s*(from\b|$|,)|select\s*,|distinct.*(limit|offset|fetch)|is\s+(not\s+)?distinct\s*,"
    r"|,\s*(distinct|all)\b|\d(union|intersect|except|minus)",
    re.IGNORECASE | re.DOTALL)


# ---------------------------------------------------------------------------
# The run


@dataclass
class Finding:
    family: str
    engine: str
    kind: str
    statement: str
    rewrite: str
    detail: str
    found_as: str
    binding: str = ""


@dataclass
class Stats:
    mutants: int = 0
    rewrites: int = 0
    checked: dict[str, int] = field(default_factory=dict)
    corruptions: int = 0
    findings: dict[tuple[str, str, str], Finding] = field(default_factory=dict)
    # per source (seed, text, tree, or a family operator): [statements, rewritten]
    sources: dict[str, list[int]] = field(default_factory=dict)

    def summary(self) -> str:
        per = ", ".join(f"{k} {v}" for k, v in sorted(self.checked.items()))
        return (f"differential: {self.mutants} mutants run, {self.rewrites} rewritten, "
                f"rewrites checked per engine: {per or 'none'}; corruptions found: {self.corruptions} "
                f"({len(self.findings)} distinct families x engine)")

    def source_table(self) -> str:
        rows = [f"  {name:<22} {n:>7} statements {r:>7} rewritten"
                for name, (n, r) in sorted(self.sources.items())]
        return "statements per source:\n" + "\n".join(rows)


def run(sort, engines: list[Engine], *, seed: int, max_mutants: int, max_seconds: float,
        on_finding: Callable[[Finding], None] | None = None, seeds: list[str] | None = None,
        minimise_budget: int = 400, duplicate_names: bool = True, tree_share: float = 0.25) -> Stats:
    """Checks the seeds, then mutants of them and of what the sorter
    rewrote, with tree_share of the statements from the tree generator;
    stops after max_mutants statements or max_seconds, whichever is first."""
    rng = random.Random(seed)
    mut = Mutator(rng)
    trees = TreeGenerator(random.Random(seed + 1))
    base = list(seeds) if seeds is not None else HAND_SEEDS + fixture_seeds()
    pool = list(base)
    stats = Stats()
    deadline = time.monotonic() + max_seconds
    by_name = {e.name: e for e in engines}

    def record(sql: str, v: Verdict) -> None:
        for c in v.corruptions:
            stats.corruptions += 1
            probe = [by_name[c.engine]] if c.engine in by_name else []
            with_binding = (c.binding,) if c.binding is not None else ()
            if with_binding and any(x.engine == c.engine and x.kind == c.kind for x in
                                    check_statement(sql, sort, probe, duplicate_names).corruptions):
                with_binding, c.binding = (), None  # the values play no part

            def still_bad(cand: str, c=c, probe=probe, with_binding=with_binding) -> bool:
                w = check_statement(cand, sort, probe, duplicate_names, with_binding)
                return any(x.engine == c.engine and x.kind == c.kind for x in w.corruptions)
            # Past the deadline, name the statement as found and stop there.
            small = minimise(sql, still_bad, minimise_budget) if time.monotonic() < deadline else sql
            final = check_statement(small, sort, probe, duplicate_names, with_binding)
            detail = next((x.detail for x in final.corruptions if x.engine == c.engine and x.kind == c.kind), c.detail)
            key = (family(small, c), c.engine, c.kind)
            if key in stats.findings:
                continue
            f = Finding(key[0], c.engine, c.kind, small, final.rewrite, detail, sql,
                        str(c.binding) if c.binding is not None else "")
            stats.findings[key] = f
            if on_finding:
                on_finding(f)

    # The seeds themselves first, then mutants and generated statements.
    queue = [(s, "seed") for s in base]
    while stats.mutants < max_mutants and time.monotonic() < deadline:
        if not queue and rng.random() < tree_share:
            queue = [(t, "tree") for t in trees.texts()]
        if queue:
            sql, source = queue.pop(0)
        else:
            sql = mut.mutate(rng.choice(pool))
            source = mut.last_family or "text"
        stats.mutants += 1
        v = check_statement(sql, sort, engines, duplicate_names, bindings_of(sql))
        counts = stats.sources.setdefault(source, [0, 0])
        counts[0] += 1
        if v.rewrite != sql:
            stats.rewrites += 1
            counts[1] += 1
            # Statements the sorter accepts are where further mutation pays.
            if len(pool) < 4000:
                pool.append(sql)
        for e in v.checked:
            stats.checked[e] = stats.checked.get(e, 0) + 1
        if v.corruptions and not duplicate_names:
            # Exploring: DuckDB's lateral aliases are a family known already.
            v.corruptions = [c for c in v.corruptions if "referenced before" not in c.detail
                             and "cannot be referenced" not in c.detail]
        if v.corruptions:
            record(sql, v)
    return stats


def format_finding(f: Finding, against: str) -> str:
    return (f"### {f.family} ({f.engine}, {f.kind}) — against {against}\n"
            f"- statement: `{f.statement!r}`" + (f" ({f.binding})" if f.binding else "") + "\n"
            f"- rewrite:   `{f.rewrite!r}`\n"
            f"- differs:   {f.detail}\n")


def main(argv: list[str] | None = None) -> int:
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--seed", type=int, default=11)
    p.add_argument("--mutants", type=int, default=10**9)
    p.add_argument("--seconds", type=float, default=60)
    p.add_argument("--postgres", action="store_true", help="start a throwaway PostgreSQL server too")
    p.add_argument("--mariadb", action="store_true", help="start a throwaway MariaDB server too")
    p.add_argument("--notes", help="append each new family to this file as it is found")
    p.add_argument("--against", default="the installed _dravik")
    p.add_argument("--skip-duplicate-names", action="store_true",
                   help="explore: do not compare results whose output names repeat")
    p.add_argument("--json", help="write the findings to this file")
    p.add_argument("--explore", choices=["all", "open"],
                   help="look past known families (all found, or those still open on the rebuilt "
                        "sorter): such statements count as left unchanged")
    p.add_argument("--probe", nargs="+", metavar="SQL",
                   help="check these statements (Python string syntax) instead of fuzzing")
    args = p.parse_args(argv)

    import contextlib  # noqa: PLC0415
    import signal  # noqa: PLC0415

    # A stopped run still stops its PostgreSQL server (the exit stack below).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    import _dravik  # noqa: PLC0415
    from engine_set import EngineMissing, open_engines  # noqa: PLC0415

    with contextlib.ExitStack() as stack:
        try:
            engines = open_engines(stack, postgres=args.postgres, mariadb=args.mariadb)
        except EngineMissing as e:
            print(f"error: {e}", file=sys.stderr)
            return 2

        if args.probe:
            for text in args.probe:
                sql = ast.literal_eval(text) if text[:1] in "'\"" else text
                v = check_statement(sql, _dravik.sort_query, engines, bindings=bindings_of(sql))
                print(f"{sql!r}\n  -> {v.rewrite!r}\n  checked on {v.checked}")
                for c in v.corruptions:
                    print(f"  {c}")
            return 0

        def report(f: Finding) -> None:
            text = format_finding(f, args.against)
            print(text, flush=True)
            if args.notes:
                with open(args.notes, "a") as fh:
                    fh.write(text + "\n")
        sort = _dravik.sort_query
        if args.explore:
            def sort(sql: str, inner=sort) -> str:
                return sql if (KNOWN if args.explore == "all" else OPEN).search(sql) else inner(sql)
        stats = run(sort, engines, seed=args.seed, max_mutants=args.mutants,
                    max_seconds=args.seconds, on_finding=report,
                    duplicate_names=not (args.skip_duplicate_names or args.explore))
    if args.json:
        import dataclasses  # noqa: PLC0415
        import json  # noqa: PLC0415
        pathlib.Path(args.json).write_text(json.dumps(
            [dataclasses.asdict(f) for f in stats.findings.values()], indent=1))
    print(stats.source_table())
    print(stats.summary())
    return 1 if stats.corruptions else 0


if __name__ == "__main__":
    os.environ.setdefault("PYTHONDONTWRITEBYTECODE", "1")
    sys.exit(main())
