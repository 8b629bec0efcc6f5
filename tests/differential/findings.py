"""Statements the differential run found corrupted by an earlier sorter,
one or more per family, each minimised. The sorter must leave every one of
them unchanged (a rule refuses it); test_differential.py checks that and
runs each through the engines as well."""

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
]
