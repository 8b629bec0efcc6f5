"""Mutations aimed at the ways a reordered list can change what a statement
does on some engine: evaluation order and session state, placeholders,
the names engines derive for items, spellings an engine reads as an
ordinal, text that ends the list early, and engine rules that depend on
item order (SQLite's bare columns beside min/max, DISTINCT ON, several
windows under a row limit). Each yields a statement; the values bound to
its placeholders come from bindings_for.

Mixed into the fuzzer's Mutator, whose helpers (_items, _replace_items,
_insert_item, pick, r) they use."""

from __future__ import annotations

import random

from placeholders import Binding, find

# -- evaluation order: calls that read or change session state, per engine
STATE_CALLS = {
    "pg-sequence": ["nextval('sq')", "currval('sq')", "setval('sq', 5)", "lastval()", "nextval('sq2')",
                    "setval('sq', 7, false)", "nextval('sq') AS n"],
    "mariadb-sequence": ["NEXT VALUE FOR sq", "nextval(sq)", "lastval(sq)", "setval(sq, 5)",
                         "PREVIOUS VALUE FOR sq", "NEXTVAL(sq2)", "NEXT VALUE FOR sq AS n"],
    "seed": ["setseed(0.5)", "random()", "setseed(0.25)", "random() AS r", "round(random() * 100)"],
    "mariadb-rand": ["rand(1)", "rand()", "rand(2)", "round(rand(3) * 10)", "rand(a)"],
    "settings": ["set_config('dravik.k', 'v', false)", "current_setting('dravik.k', true)",
                 "set_config('dravik.k', 'w', true)", "current_setting('dravik.k', true) AS cs"],
    "last-insert-id": ["LAST_INSERT_ID(5)", "LAST_INSERT_ID()", "LAST_INSERT_ID(a)", "LAST_INSERT_ID(7) AS li"],
    "user-locks": ["GET_LOCK('k', 0)", "RELEASE_LOCK('k')", "IS_FREE_LOCK('k')", "IS_USED_LOCK('k') IS NULL",
                   "RELEASE_ALL_LOCKS()"],
    "advisory-locks": ["pg_advisory_lock(1)", "pg_try_advisory_lock(1)", "pg_advisory_unlock(1)",
                       "pg_try_advisory_xact_lock(2)", "pg_advisory_unlock_all()"],
    "user-variables": ["@v", "(SELECT @v := 5)", "@v IS NULL", "coalesce(@v, 0) + 1", "(SELECT @v := a)"],
    # SQLite: a user-defined function that counts its calls, and its reader.
    "user-function": ["bump()", "peek()", "bump() * 10", "peek() AS seen", "bump() AS n"],
}

# -- placeholders, in the list and in BY lists
PLACEHOLDER_ITEMS = ["%s", "%(n)s", "?", ":n", "@n", "$1", "$2", "$n", "?1", ":1", "%(m)s", "$1 || 'x'",
                     "$1 + 1", "CAST(%s AS int)", "? + 1", "%s AS p", ":m", "$1::int", "upper(%s)"]
PLACEHOLDER_TAILS = [" ORDER BY %s", " ORDER BY ?", " ORDER BY :n", " GROUP BY %s", " ORDER BY $1",
                     " ORDER BY %(n)s", " ORDER BY ?1", " ORDER BY %s, id", " ORDER BY id, ?", " ORDER BY @n",
                     " ORDER BY %s DESC", " ORDER BY $n", " LIMIT %s", " ORDER BY :1"]
PLACEHOLDER_WINDOWS = ["rank() OVER (ORDER BY %s)", "row_number() OVER (PARTITION BY ? ORDER BY id)",
                       "sum(a) OVER (ORDER BY :n)"]

# -- names engines derive: an expression, and names some engine gives it
DERIVED_NAMES = [
    ("a + 1", ["a + 1", "(a + 1)", "?column?"]),
    ("1", ["1", "?column?"]),
    ("'x'", ["'x'", "x", "?column?"]),
    ("max(a)", ["max", "max(a)"]),
    ("count(*)", ["count", "count(*)", "count_star()"]),
    ("CAST(1 AS int)", ["int4", "CAST(1 AS INTEGER)", "CAST(1 AS int)"]),
    ("CAST(a AS int)", ["a", "CAST(a AS int)", "CAST(a AS INTEGER)"]),
    ("a::int", ["a", "CAST(a AS INTEGER)"]),
    ("1::int", ["int4", "CAST(1 AS INTEGER)"]),
    ("row(a, b)", ["row", "row(a, b)"]),
    ("lower(b)", ["lower", "lower(b)"]),
    ("NULL", ["NULL", "?column?"]),
    ("(a)", ["a", "(a)"]),
    ("t.a", ["a"]),
    ("TRUE", ["TRUE", "true", "bool"]),
    ("coalesce(a, 0)", ["coalesce", "COALESCE(a, 0)", "coalesce(a, 0)"]),
    ("CASE WHEN a > 1 THEN 1 END", ["case", "CASE WHEN a > 1 THEN 1 END",
                                    "CASE  WHEN ((a > 1)) THEN (1) ELSE NULL END"]),
    ("ARRAY[1]", ["array"]),
    ("(SELECT max(x) FROM u)", ["max", "(SELECT max(x) FROM u)"]),
    ("EXISTS (SELECT 1)", ["exists", "EXISTS (SELECT 1)"]),
    ("b || 'x'", ["?column?", "(b || 'x')", "b || 'x'"]),
    ("-a", ["-a", "(- a)", "?column?", "-(a)"]),
    ("a*2", ["a*2", "(a * 2)", "?column?"]),
    ("(t).*", ["a", "b", "id"]),
    ("(t.*).*", ["a", "b", "id"]),
    ("t.*", ["a", "b", "id"]),
    ("COLUMNS('^[ab]$')", ["a", "b"]),
    ("unnest({'k': 1, 'j': 2})", ["k", "j"]),
    ("{'k': a}", ["main.struct_pack(k := a)", "struct_pack(k := a)"]),
    ("*", ["a", "b", "id", "x"]),
]
OTHER_VALUES = ["2", "a", "b", "'q'", "x", "id + 10", "NULL", "c"]
# Names that fold to one another under Unicode rules (MariaDB folds
# identifiers so; the sorter's own fold is A-Z only).
FOLDED_PAIRS = [("k", "K"), ("É", "é"), ("Ä", "ä"), ("ǅ", "ǆ"), ("\u212a", "k"), ("ſ", "s"), ("Σ", "σ"),
                ("ς", "σ"), ("İ", "i"), ("ß", "ẞ"), ("Ω", "ω"), ("Å", "\u212b")]

# -- ordinals in disguise, by engine
DISGUISED_ORDINALS = [" ORDER BY TRUE", " ORDER BY FALSE", " ORDER BY {x 1}", " ORDER BY {fn 1}",
                      " ORDER BY {x 2}", " ORDER BY t.*", " ORDER BY COLUMNS(t.*)", " ORDER BY COLUMNS(*)",
                      " ORDER BY (t.*)", " GROUP BY DISTINCT 1", " GROUP BY DISTINCT 2", " GROUP BY ALL 1",
                      " GROUP BY ALL 2", " GROUP BY DISTINCT y, 1", " ORDER BY b'1'", " ORDER BY {d '2020-01-05'}",
                      " ORDER BY TRUE DESC", " GROUP BY {x 1}", " ORDER BY {d 2}", " ORDER BY {t 1}", " ORDER BY 1 = 1", " ORDER BY .1e1",
                      " ORDER BY t.* DESC", " ORDER BY 1 COLLATE \"C\"", " ORDER BY ROW(1)", " ORDER BY -0",
                      " GROUP BY TRUE", " ORDER BY {fn TRUE}", " ORDER BY 1::bool", " ORDER BY 'a' = 'a'"]

# -- text that ends the list early, or quotes the scanner may not know
LIST_ENDS = ["a AS from", "t . from", "t. from", "t .from", "t.from", 'a AS "from"', "b AS FROM",
             't . "from"', "a AS From", "t . fRoM", "x AS from", "t.\"from\" AS from"]
DOLLAR_TAGS = ["é", "ä", "ß", "日", "é1", "_é", "ñ_x", "Ω"]

# -- engine rules that follow item order
EXTREME_AGGREGATES = ["min(id)", "max(id)", "min(a)", "max(d)", "max(x)", "min(ts)", "max(c)"]
BARE_COLUMNS = ["y", "b", "s", "z", "d", "id"]
# Windows whose values the rows determine (ties cannot change them): SQL
# leaves the values of order-sensitive functions over unordered windows
# open, so those are no finding; which rows a limit keeps is one.
WINDOWS = ["rank() OVER (ORDER BY a)", "row_number() OVER (ORDER BY id)", "sum(a) OVER (ORDER BY id)",
           "lag(b) OVER (ORDER BY id)", "first_value(b) OVER (ORDER BY id DESC)",
           "count(*) OVER (PARTITION BY y)", "dense_rank() OVER (ORDER BY y)", "rank() OVER (ORDER BY b DESC)",
           "sum(x) OVER (ORDER BY id ROWS BETWEEN 1 PRECEDING AND CURRENT ROW)", "max(d) OVER (PARTITION BY z)",
           "dense_rank() OVER (PARTITION BY y ORDER BY a)"]
ROW_LIMITS = [" LIMIT 3", " OFFSET 2", " FETCH FIRST 3 ROWS ONLY", " LIMIT 2 OFFSET 1", " ORDER BY y LIMIT 3",
              " ORDER BY a LIMIT 2", " LIMIT 1"]

FAMILY_OPS = ("evaluation_order", "parameters", "derived_names", "folded_mentions", "disguised_ordinal",
              "list_end", "dollar_quote", "bare_column", "distinct_on", "windows_with_limit")


def _quoted(name: str, rng: random.Random) -> str:
    if name.replace("_", "").isalnum() and name.isascii() and not name[0].isdigit() and rng.random() < 0.5:
        return name
    return '"' + name.replace('"', '""') + '"'


class FamilyMutations:
    r: random.Random

    def _spread(self, s: str, new_items: list[str]) -> str | None:
        """new_items inserted into s's list at random places (in their
        order), or a statement over t of its own."""
        parts = self._items(s)
        if parts is None or self.r.random() < 0.4:
            items = [f" {i}" for i in new_items] + ([f" {self.pick(BARE_COLUMNS)}"] if self.r.random() < 0.5 else [])
            self.r.shuffle(items)
            tail = self.pick(["", " WHERE id = 1", " WHERE id < 4", " ORDER BY id", ""])
            return "SELECT" + ",".join(items) + " FROM t" + tail
        q, r, items = parts
        for it in new_items:
            items.insert(self.r.randrange(len(items) + 1), f" {it}")
        return self._replace_items(s, q, r, items)

    def evaluation_order(self, s):
        group = STATE_CALLS[self.pick(sorted(STATE_CALLS))]
        return self._spread(s, self.r.sample(group, self.r.choice([2, 2, 3])))

    def parameters(self, s):
        how = self.r.randrange(3)
        if how == 0:
            return self._spread(s, self.r.sample(PLACEHOLDER_ITEMS, self.r.choice([1, 2, 2])))
        if how == 1:
            base = self._spread(s, []) if self.r.random() < 0.3 else s
            return (base or s) + self.pick(PLACEHOLDER_TAILS)
        return self._spread(s, [self.pick(PLACEHOLDER_WINDOWS)])

    def derived_names(self, s):
        expr, names = self.pick(DERIVED_NAMES)
        name = _quoted(self.pick(names), self.r)
        other = f"{self.pick(OTHER_VALUES)} AS {name}"
        out = self._spread(s, [expr, other] if self.r.random() < 0.5 else [other, expr])
        if out and " by " not in out.lower() and self.r.random() < 0.3:
            out += self.pick([f" ORDER BY {name}", f" ORDER BY {name}, id", f" GROUP BY {name}"])
        return out

    def folded_mentions(self, s):
        """An alias, and a later or earlier item mentioning it spelled in
        another case (ASCII or Unicode)."""
        one, two = self.pick(FOLDED_PAIRS)
        if self.r.random() < 0.5:
            one, two = two, one
        alias = f"{self.pick(['a', 'b', 'x', 'id + 1'])} AS {_quoted(one, self.r)}"
        mention = self.pick([f"(SELECT {_quoted(two, self.r)})", f"{_quoted(two, self.r)} + 1",
                             f"(SELECT {_quoted(two, self.r)} + 1)", _quoted(two, self.r),
                             f"(SELECT max({_quoted(two, self.r)}) FROM u)"])
        return self._spread(s, [alias, mention] if self.r.random() < 0.5 else [mention, alias])

    def disguised_ordinal(self, s):
        base = s if self.r.random() < 0.6 else self.pick(["SELECT b, a FROM t", "SELECT y, count(*) FROM t",
                                                          "SELECT z, a, b FROM t", "SELECT y, b FROM t"])
        return base + self.pick(DISGUISED_ORDINALS)

    def list_end(self, s):
        parts = self._items(s)
        if parts is None:
            return None
        q, r, items = parts
        i = self.r.randrange(len(items) + 1)
        items.insert(i, " " + self.pick(LIST_ENDS))
        return self._replace_items(s, q, r, items)

    def dollar_quote(self, s):
        tag = self.pick(DOLLAR_TAGS)
        inner = self.pick(["x, z", "a, b FROM t", "y, ", ", b", "q, FROM u, r"])
        head, _, rest = inner.partition(",")
        return self._spread(s, [f"${tag}${head}", f"{rest.strip() or 'm'}${tag}$"])

    def bare_column(self, s):
        aggs = self.r.sample(EXTREME_AGGREGATES, 2)
        items = [*aggs, self.pick(BARE_COLUMNS)]
        self.r.shuffle(items)
        tail = self.pick(["", " GROUP BY y", " WHERE id > 1", " GROUP BY z", ""])
        return "SELECT " + ", ".join(items) + " FROM t" + tail

    def distinct_on(self, s):
        key = self.pick(["b", "y", "a", "z", "lower(b)", "a + 0"])
        items = self.r.sample(["b", "y", "a", "id", "z", f"{key} AS k", "x", "s"], self.r.choice([2, 3]))
        order = self.pick([f" ORDER BY {key}", f" ORDER BY {key}, id", f" ORDER BY {key}, a DESC",
                           " ORDER BY k", f" ORDER BY {key}, {self.pick(items)}"])
        return f"SELECT DISTINCT ON ({key}) " + ", ".join(items) + " FROM t" + order

    def windows_with_limit(self, s):
        items = [w + (f" AS w{i}" if self.r.random() < 0.5 else "")
                 for i, w in enumerate(self.r.sample(WINDOWS, self.r.choice([2, 2, 3])))]
        items += [self.pick(BARE_COLUMNS)] if self.r.random() < 0.6 else []
        self.r.shuffle(items)
        return "SELECT " + ", ".join(items) + " FROM t" + self.pick(ROW_LIMITS)


def bindings_for(sql: str, rng: random.Random) -> tuple[Binding | None, ...]:
    """A few bindings for the statement's placeholders, as applications bind
    them: small integers (which an interpolating client turns into
    ordinals), strings, by position and by name, bound and client-side.
    None stands for the text run as it is; it leads where the text may
    mean something without values (MariaDB's @variables)."""
    places = find(sql)
    if not places:
        return ()
    positional = sum(p.kind in ("format", "qmark") for p in places)
    numbered = max([p.key for p in places if p.kind == "numbered"], default=0)
    names = list(dict.fromkeys(p.key for p in places if p.kind in ("named", "pyformat")))
    k = max(positional, numbered, len(names), 1)
    ints = list(range(1, k + 1))
    rng.shuffle(ints)
    strs = [rng.choice(["b1", "x", "a", "Q", "2"]) for _ in range(k)]
    out: list[Binding | None] = []
    if any(p.prefix == "@" for p in places):
        out.append(None)
    for values in (tuple(ints), tuple(strs) if rng.random() < 0.5 else tuple(ints[::-1])):
        by_name = dict(zip(names, values)) if names else None
        out.append(Binding(values, by_name, client_side=True))
        out.append(Binding(values, by_name, client_side=False))
        if names:
            out.append(Binding(values, None, client_side=False))  # by index, as SQLite numbers them
    return tuple(out[:6])
