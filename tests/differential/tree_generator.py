"""Random statements built as syntax trees (sqlglot's) over the harness's
tables and printed in each engine's dialect, so that the check sees shapes
no seed statement holds: expressions of every kind in the list, aliases
that meet column, derived and keyword names, grouping, windows, scalar
subqueries, DISTINCT, ORDER BY by name, alias and expression, row limits.
Deterministic for a seed."""

from __future__ import annotations

import logging
import random

from sqlglot import exp

# sqlglot warns about what a dialect cannot print; the text just differs.
logging.getLogger("sqlglot").setLevel(logging.ERROR)

DIALECTS = ("sqlite", "duckdb", "postgres", "mysql")

INT_COLUMNS = ["a", "d", "x", "z", "id", "limit", "select", "Mixed"]
TEXT_COLUMNS = ["b", "y", "s", "order", "CamelCol"]
ALL_COLUMNS = INT_COLUMNS + TEXT_COLUMNS + ["c", "ts"]
U_COLUMNS = ["id", "a", "b", "c", "d", "x", "y"]
ALIASES = ["a", "b", "k", "n", "x", "y", "id", "from", "order", "max", "count", "lower", "int4", "?column?",
           "a + 1", "1", "K", "Mixed", "mixed", "sum", "row", "case", "coalesce", "abs", "rank", "é", "É"]
KEYWORD_NAMES = {"limit", "select", "order", "from", "Mixed", "CamelCol"}


def _col(name: str, table: str | None = None) -> exp.Column:
    quoted = name in KEYWORD_NAMES or not name.islower()
    return exp.column(exp.to_identifier(name, quoted=quoted), table=table)


class TreeGenerator:
    def __init__(self, rng: random.Random) -> None:
        self.r = rng

    def pick(self, seq):
        return self.r.choice(seq)

    # -- expressions
    def int_expr(self, depth: int = 0, qualify: bool = False) -> exp.Expression:
        roll = self.r.random()
        if depth > 2 or roll < 0.35:
            return _col(self.pick(INT_COLUMNS), "t" if qualify and self.r.random() < 0.5 else None)
        if roll < 0.45:
            return exp.Literal.number(self.r.choice([0, 1, 2, 3, 10]))
        if roll < 0.65:
            op = self.pick([exp.Add, exp.Sub, exp.Mul, exp.Mod])
            return exp.Paren(this=op(this=self.int_expr(depth + 1, qualify), expression=self.int_expr(depth + 1, qualify))) \
                if self.r.random() < 0.3 else op(this=self.int_expr(depth + 1, qualify),
                                                 expression=self.int_expr(depth + 1, qualify))
        if roll < 0.75:
            return exp.Abs(this=self.int_expr(depth + 1, qualify))
        if roll < 0.85:
            return exp.Coalesce(this=self.int_expr(depth + 1, qualify),
                                expressions=[exp.Literal.number(self.r.choice([0, -1]))])
        if roll < 0.92:
            return exp.Case(ifs=[exp.If(this=exp.GT(this=self.int_expr(depth + 1, qualify),
                                                    expression=exp.Literal.number(1)),
                                        true=self.int_expr(depth + 1, qualify))],
                            default=exp.Literal.number(0) if self.r.random() < 0.5 else None)
        return exp.Cast(this=self.int_expr(depth + 1, qualify), to=exp.DataType.build("int"))

    def text_expr(self, depth: int = 0) -> exp.Expression:
        roll = self.r.random()
        if depth > 1 or roll < 0.4:
            return _col(self.pick(TEXT_COLUMNS))
        if roll < 0.5:
            return exp.Literal.string(self.pick(["x", "b1", "", "Q"]))
        if roll < 0.7:
            return self.pick([exp.Lower, exp.Upper])(this=self.text_expr(depth + 1))
        if roll < 0.85:
            return exp.Coalesce(this=self.text_expr(depth + 1), expressions=[exp.Literal.string("-")])
        return exp.Substring(this=self.text_expr(depth + 1), start=exp.Literal.number(2))

    def scalar_subquery(self) -> exp.Expression:
        agg = self.pick([exp.Max, exp.Min, exp.Count])(this=_col(self.pick(U_COLUMNS), "u"))
        sub = exp.select(agg).from_("u")
        if self.r.random() < 0.5:
            sub = sub.where(exp.EQ(this=_col("id", "u"), expression=_col("id", "t")))
        return exp.Subquery(this=sub)

    def window(self) -> exp.Expression:
        """A window whose values the rows determine: SQL leaves those of
        order-sensitive functions over unordered windows open."""
        over: dict = {}
        if self.r.random() < 0.5:
            over["partition_by"] = [_col(self.pick(["y", "z", "d"]))]
        roll = self.r.random()
        if roll < 0.4:  # ranks: ties get equal values
            fn = exp.Anonymous(this=self.pick(["rank", "dense_rank"]), expressions=[])
            over["order"] = exp.Order(expressions=[exp.Ordered(this=_col(self.pick(["id", "a", "b", "y"])))])
        elif roll < 0.7:  # ordered by the unique id
            fn = self.pick([exp.RowNumber(), exp.Sum(this=_col("a")),
                            exp.Anonymous(this="lag", expressions=[_col("b")])])
            over["order"] = exp.Order(expressions=[exp.Ordered(this=_col("id"))])
        else:  # over the whole partition, order-insensitive
            fn = self.pick([exp.Sum(this=_col("a")), exp.Count(this=exp.Star()), exp.Max(this=_col("b"))])
        return exp.Window(this=fn, **over)

    def plain_item(self, qualify: bool) -> exp.Expression:
        roll = self.r.random()
        if roll < 0.3:
            return _col(self.pick(ALL_COLUMNS), "t" if qualify and self.r.random() < 0.5 else None)
        if roll < 0.55:
            return self.int_expr(qualify=qualify)
        if roll < 0.75:
            return self.text_expr()
        if roll < 0.85:
            return self.scalar_subquery()
        return self.window()

    def aggregate(self) -> exp.Expression:
        kind = self.pick([exp.Max, exp.Min, exp.Sum, exp.Count, exp.Avg])
        arg = exp.Star() if kind is exp.Count and self.r.random() < 0.4 else self.int_expr(1)
        return kind(this=arg)

    def maybe_alias(self, e: exp.Expression) -> exp.Expression:
        if self.r.random() < 0.45:
            name = self.pick(ALIASES)
            return exp.alias_(e, exp.to_identifier(name, quoted=not name.isalpha() or not name.islower()
                                                   or name in KEYWORD_NAMES or self.r.random() < 0.3))
        return e

    # -- statements
    def statement(self) -> exp.Select:
        qualify = self.r.random() < 0.3
        grouped = self.r.random() < 0.35
        n = self.r.choice([2, 2, 3, 3, 4, 5])
        if grouped:
            keys = self.r.sample(["y", "z", "d", "b"], self.r.choice([1, 2]))
            items = [self.maybe_alias(_col(k) if self.r.random() < 0.6 else self.aggregate()) for k in keys]
            items += [self.maybe_alias(self.aggregate()) for _ in range(max(0, n - len(items)))]
            sel = exp.select(*items).from_("t").group_by(*[_col(k) for k in keys])
            if self.r.random() < 0.3:
                sel = sel.having(exp.GT(this=exp.Count(this=exp.Star()), expression=exp.Literal.number(1)))
        else:
            items = [self.maybe_alias(self.plain_item(qualify)) for _ in range(n)]
            sel = exp.select(*items).from_("t")
            if qualify and self.r.random() < 0.5:
                sel = sel.join("u", on=exp.EQ(this=_col("id", "u"), expression=_col("id", "t")), join_type="left")
            if self.r.random() < 0.3:
                sel = sel.where(exp.GT(this=_col("id", "t" if qualify else None), expression=exp.Literal.number(2)))
        if self.r.random() < 0.15:
            sel = sel.distinct()
        sel = self._order_and_limit(sel, items)
        return sel

    def _order_and_limit(self, sel: exp.Select, items: list[exp.Expression]) -> exp.Select:
        roll = self.r.random()
        if roll < 0.5:
            keys = []
            for it in self.r.sample(items, self.r.choice([1, min(2, len(items))])):
                if isinstance(it, exp.Alias) and self.r.random() < 0.6:
                    keys.append(exp.column(exp.to_identifier(it.alias, quoted=True)))
                else:
                    keys.append((it.this if isinstance(it, exp.Alias) else it).copy())
            if self.r.random() < 0.4 and not sel.args.get("group") and not sel.args.get("distinct"):
                keys.append(_col("id"))
            sel = sel.order_by(*[exp.Ordered(this=k, desc=self.r.random() < 0.3) for k in keys])
        if self.r.random() < 0.25:
            sel = sel.limit(self.r.choice([1, 2, 3]))
            if self.r.random() < 0.3:
                sel = sel.offset(1)
        return sel

    def texts(self) -> list[str]:
        """One statement, printed in every dialect (each text once)."""
        tree = self.statement()
        out = []
        for d in DIALECTS:
            try:
                text = tree.sql(dialect=d)
            except Exception:  # noqa: BLE001  (a shape one dialect cannot print)
                continue
            if "\n" not in text:
                out.append(text)
        return list(dict.fromkeys(out))
