"""Statements the differential run found corrupted by an earlier sorter,
one or more per family, each minimised. The sorter must leave every one of
them unchanged (a rule refuses it); test_differential.py checks that and
runs each through the engines as well (with the values its placeholders
were found with, in BOUND_FINDINGS)."""

from placeholders import Binding

# (family, statement)
FINDINGS = [
    # A set operator inside what looks like the list: the first arm has no FROM.
    ("set-operator", "SELECT 9, 1 UNION SELECT 5, 0 FROM t"),
    ("set-operator", "SELECT 9, 1 UNION SELECT a, z FROM t"),
    ("set-operator", "SELECT 5, '' INTERSECT SELECT a, b FROM t"),
    ("set-operator", "SELECT 5, '' EXCEPT SELECT a, b FROM t"),
    ("set-operator", "SELECT 9, 1UNION SELECT 5, 0 FROM t"),
    ("set-operator", "SELECT 1, 0 UNION BY NAME SELECT a FROM t"),
    ("set-operator", "SELECT '', 5EXCEPT SELECT DISTINCT ON(x) '' st, 1 s FROM t"),
    ("set-operator", "SELECT NULL, 1INTERSECT SELECT b, \"order\" FROM t"),
    # A FROM that belongs to an expression ends the match early.
    ("expression-from", "SELECT z, a IS DISTINCT FROM d FROM t"),
    ("expression-from", "SELECT z, a IS NOT DISTINCT FROM d FROM t"),
    # ... or starts to, once another item is moved next to FROM.
    ("expression-from", "SELECT a IS DISTINCT, [a] FROM A FROM t"),
    ("expression-from", "SELECT a IS DISTINCT, FROM d FROM t"),
    # A later item's DISTINCT / ALL becomes the whole list's.
    ("moved-quantifier", "SELECT z, DISTINCT y FROM t"),
    ("moved-quantifier", "SELECT z, ALL y FROM t"),
    # A keyword-named column must not end the ordinal check.
    ("keyword-column", "SELECT b, a FROM t ORDER BY t.limit, 1"),
    # BY ALL orders by list position (DuckDB).
    ("by-all", "SELECT b, a FROM t ORDER BY ALL"),
    ("by-all", "SELECT b, a FROM t ORDER BY ALL LIMIT 3"),
    ("by-all", "SELECT y, b FROM t GROUP BY ALL ORDER BY ALL"),
    # Other spellings of an integer taken as an ordinal (SQLite).
    ("ordinal-spelling", "SELECT b, a FROM t ORDER BY +1"),
    ("ordinal-spelling", "SELECT b, a FROM t ORDER BY x, +1"),
    ("ordinal-spelling", "SELECT b, a FROM t ORDER BY x, 0x1"),
    ("ordinal-spelling", "SELECT y, count(*) AS n FROM t GROUP BY +1"),
    ("ordinal-spelling", "SELECT b, a FROM t ORDER BY -(-1)"),
    ("ordinal-spelling", "SELECT b, a FROM t ORDER BY- -1"),
    ("ordinal-spelling", "SELECT b, '' FROM t GROUP BY-(-1)"),
    # Whitespace to some engine that the scanner takes for a word byte.
    ("odd-whitespace", "SELECT b, a FROM t ORDER BY\u00a01"),
    ("odd-whitespace", "SELECT b, a FROM t ORDER BY\u20051"),
    ("odd-whitespace", "SELECT b, a FROM t\u3000UNION SELECT 1, 2"),
    ("odd-whitespace", "SELECT DISTINCT\u00a0b, a FROM t"),
    ("odd-whitespace", "SELECT DISTINCT\ufeffb, a FROM t"),
    ("odd-whitespace", "SELECT y, b FROM t GROUP BY ALL ORDER BY\ufeffALL"),
    ("odd-whitespace", "SELECT '''',\x0b\"\" FROM t"),
    # Two items with one output name.
    ("duplicate-output-name", "SELECT x, a x FROM t"),
    ("duplicate-output-name", "SELECT b, a AS b FROM t ORDER BY b"),
    ("duplicate-output-name", "SELECT a, '' a FROM t"),
    ("duplicate-output-name", "SELECT 5, 0 FROM t"),  # PostgreSQL: ?column? twice
    ("duplicate-output-name", "SELECT 't''', 'a' FROM t"),
    ("duplicate-output-name", "SELECT B'', 'a' FROM t"),
    ("duplicate-output-name", "SELECT E't', '' FROM t"),
    ("duplicate-output-name", "SELECT X'41', N'x' FROM t"),
    ("duplicate-output-name", "SELECT b X, a x FROM t ORDER BY x"),
    ("duplicate-output-name", "SELECT b AS 'k', a k FROM t"),  # a string alias names the column
    ("duplicate-output-name", "SELECT b, a 'b' FROM t"),
    ("duplicate-output-name", "SELECT a '\"''\"', \"'\", b FROM t ORDER BY b"),
    ("duplicate-output-name", "SELECT b, 0b FROM t"),  # DuckDB: the number 0, named b
    ("duplicate-output-name", "SELECT b \"K\", a k FROM t ORDER BY k"),  # one name to SQLite and DuckDB
    ("duplicate-output-name", "SELECT \"n\"b, \"B\" FROM t"),
    # DISTINCT sorts by the list in its order (PostgreSQL), so LIMIT keeps other rows.
    ("distinct-limit", "SELECT DISTINCT y, b FROM t LIMIT 3"),
    ("distinct-limit", "SELECT DISTINCT y, b FROM t OFFSET 2"),
    ("distinct-limit", "SELECT DISTINCT TRIM(s), a FROM t LIMIT 3"),
    # An item naming another item's alias (DuckDB binds it laterally).
    ("alias-reference", "SELECT k, a k FROM t"),
    ("alias-reference", "SELECT z k, k FROM t"),
    ("alias-reference", "SELECT k + 1, a k FROM t"),
    ("alias-reference", "SELECT k + 1, a \"K\" FROM t"),
    # An empty item is dropped, so a statement that fails starts to run.
    ("empty-item", "SELECT a, FROM t"),
    ("empty-item", "SELECT , FROM t"),
    # NUL: engines read the statement only up to it.
    ("nul-byte", "SELECT b,\x00 FROM "),
    ("nul-byte", "SELECT 9,\x00 FROM "),
    ("nul-byte", "SELECT 5\x00,'' FROM "),
    # Items run left to right: calls that read or change session state.
    ("evaluation-order", "SELECT nextval('sq'), currval('sq') FROM t"),
    ("evaluation-order", "SELECT nextval('sq'), lastval() FROM t"),
    ("evaluation-order", "SELECT set_config('x.y', '1', false), current_setting('x.y') FROM t"),
    ("evaluation-order", "SELECT setseed(0.5), random() FROM t"),
    ("evaluation-order", "SELECT random() r, (5), random() FROM t"),
    ("evaluation-order", "SELECT IS_FREE_LOCK('k'), GET_LOCK('k', 0) FROM t"),
    ("evaluation-order", "SELECT IS_USED_LOCK('k') IS NULL, GET_LOCK('k', 0) FROM t ORDER BY d"),
    ("evaluation-order", "SELECT pg_advisory_unlock(1), pg_advisory_lock(1) FROM t"),
    ("evaluation-order", "SELECT nextval('sq') S, nextval('sq'), 1 FROM t"),
    # A user-defined function with a side effect (SQLite: bump() counts calls).
    ("evaluation-order", "SELECT peek(), bump() FROM t WHERE id = 1"),
    # Names an engine derives for an item, met by another item's alias.
    ("derived-name", "SELECT a + 1, 1 AS \"a + 1\" FROM t"),
    ("derived-name", "SELECT a + 1, \"a + 1\" FROM t"),  # MariaDB: a string named a + 1
    ("derived-name", "SELECT NULL \"count(*)\", count(*) FROM t"),
    ("derived-name", "SELECT 1, '' AS \"1\", b FROM t GROUP BY \"\""),
    ("derived-name", "SELECT NULL \"1\", 1 FROM t"),
    ("derived-name", "SELECT x \"CASE WHEN a > 1 THEN 1 END\", CASE WHEN a > 1 THEN 1 END FROM t"),
    ("derived-name", "SELECT EXISTS (SELECT 1), '' AS \"EXISTS (SELECT 1)\" FROM t"),
    ("derived-name", "SELECT d \"CAST(a AS int)\", CAST(a AS int) FROM t"),
    ("derived-name", "SELECT y \"b || 'x'\", b || 'x' FROM t"),
    ("derived-name", "SELECT x \"(a * 2)\", a*2 FROM t"),
    ("derived-name", "SELECT 2 \"-(a)\", -a FROM t"),
    ("derived-name", "SELECT lower(b), 2 \"lower(b)\" FROM t"),
    ("derived-name", "SELECT CAST(1 AS int), c \"CAST(1 AS INTEGER)\" FROM t"),
    ("derived-name", "SELECT CAST(1 AS int), 2 AS int4 FROM t"),
    ("derived-name", "SELECT b int4, 1::int, b FROM t"),
    ("derived-name", "SELECT x \"?column?\", CAST(d AS INTEGER)-a FROM t"),
    ("derived-name", "SELECT x \"?column?\", '', s FROM t"),
    ("expansion-name", "SELECT z a, COLUMNS('[a]') FROM t"),
    ("expansion-name", "SELECT x a, (t).* FROM t"),
    # MariaDB folds names by Unicode rules and lets a subquery read an
    # earlier item's name.
    ("folded-name", "SELECT x \"Σ\", (SELECT \"σ\"+1) FROM t"),
    ("folded-name", "SELECT b \"k\", (SELECT \"K\"+1) FROM t"),
    ("folded-name", "SELECT (CASE WHEN 1 THEN a END) \"É\", ((0)), (3) \"é\" FROM t GROUP BY d, b ORDER BY \"É\""),
    # Spellings some engine reads as a position.
    ("disguised-ordinal", "SELECT b, a FROM t ORDER BY t.*"),
    ("disguised-ordinal", "SELECT b, a FROM t ORDER BY (t.*)"),
    ("disguised-ordinal", "SELECT b, a FROM t ORDER BY COLUMNS(t.*)"),
    ("disguised-ordinal", "SELECT b, a FROM t ORDER BY {x 1}"),
    ("disguised-ordinal", "SELECT b, a FROM t ORDER BY {fn 1}"),
    ("disguised-ordinal", "SELECT y, b FROM t ORDER BY {n TRUE}"),
    ("disguised-ordinal", "SELECT b, a FROM t ORDER BY TRUE DESC LIMIT 3"),
    ("disguised-ordinal", "SELECT y, COUNT(*) FROM t GROUP BY TRUE"),
    ("disguised-ordinal", "SELECT y, COUNT(*) FROM t GROUP BY {x 1}"),
    ("disguised-ordinal", "SELECT y, COUNT(*) FROM t GROUP BY DISTINCT 1"),
    ("disguised-ordinal", "SELECT y, COUNT(*) FROM t GROUP BY DISTINCT 2"),
    # Text that ends the list before its end.
    ("list-end", "SELECT b, a AS from FROM t"),
    ("list-end", "SELECT (z) a, x, t. FROM FROM t"),
    ("list-end", "SELECT $é$x, z$é$, b FROM t"),
    ("list-end", "SELECT b$Ω$, $Ω$ FROM t"),
    ("list-end", "SELECT a, $_é$, b$_é$ FROM t"),
    # Engine rules that follow item order.
    ("bare-column", "SELECT MIN(a), z, MAX(id) FROM t"),
    ("windows-with-limit", "SELECT SUM(a) OVER (ORDER BY d) w, dense_rank() OVER (PARTITION BY y ORDER BY a) FROM t LIMIT 2"),
    ("windows-with-limit", "SELECT rank() OVER (ORDER BY a) w, dense_rank() OVER (ORDER BY y) FROM t OFFSET 2"),
]

# Placeholders: (family, statement, the values it corrupted with). An
# interpolating client turns a bound integer into an ordinal; SQLite
# numbers named and $n placeholders by first appearance.
BOUND_FINDINGS = [
    ("parameter", "SELECT b, a FROM t ORDER BY %s", Binding((1,), client_side=True)),
    ("parameter", "SELECT b, a FROM t ORDER BY %(n)s", Binding((), {"n": 1}, client_side=True)),
    ("parameter", "SELECT x, \"\" FROM t ORDER BY ?", Binding((1,), client_side=True)),
    ("parameter", "SELECT b, a FROM t ORDER BY ?", Binding((1,))),  # MariaDB's PREPARE: an ordinal too
    ("parameter", "SELECT b, a FROM t ORDER BY :n", Binding((), {"n": 1}, client_side=True)),
    ("parameter", "SELECT b, a FROM t ORDER BY $1", Binding((1,), client_side=True)),
    ("parameter", "SELECT $2, $1 FROM t", Binding((1, 2))),
    ("parameter", "SELECT $b, $a FROM t", Binding((1, 2))),
    ("parameter", "SELECT 2, $1 FROM t", Binding((1,), client_side=True)),
]
