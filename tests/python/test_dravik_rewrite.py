"""Rewrites of _dravik.sort_query.

The sorter finds the column list with the search "(SELECT\\s+)(.*?)(\\s+FROM\\s)"
(ignore-case, dot excluding LF and CR), splits it at top-level commas, trims,
sorts by an A-Z-only case fold and joins with ", ". On top of that it refuses
(returns the statement unchanged) whenever reordering might change what the
statement does: odd text before SELECT, quotes, comments, dollar quotes,
semicolons or unbalanced brackets in the list, INTO, set operations and
ordinal ORDER BY / GROUP BY after it, TOP and MySQL select modifiers; a
leading DISTINCT, DISTINCT ON (...) or ALL stays in front.

The tables pin concrete cases; the two properties compare against a
reference built from the search above, with the refusals layered on top.
"""

import itertools
import re

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import _dravik

# Hypothesis warns about the size of its own strategy reprs on failure.
pytestmark = pytest.mark.filterwarnings("ignore:Generating overly large repr")

# ---------------------------------------------------------------------------
# Reference

PATTERN_WS = b" \t\n\v\f\r"
TRIM = b" \t\r\n"  # VT and FF are whitespace to the search but are not trimmed
_FOLD = bytes.maketrans(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ", b"abcdefghijklmnopqrstuvwxyz")
# On bytes, Python's \s is exactly the six bytes above. The dot must also
# stop at CR, hence the class instead of ".".
LIST_RE = re.compile(rb"(SELECT\s+)([^\r\n]*?)(\s+FROM\s)", re.IGNORECASE)


def fold(b):
    return b.translate(_FOLD)


def split_items(column_list):
    """Top-level commas split (parentheses only), empty pieces kept except a
    last one, every piece trimmed."""
    items, cur, depth = [], bytearray(), 0
    for c in column_list:
        if c == 0x28:
            depth += 1
        elif c == 0x29:
            depth -= 1
        elif c == 0x2C and depth == 0:
            items.append(bytes(cur))
            cur.clear()
            continue
        cur.append(c)
    if cur:
        items.append(bytes(cur))
    return [i.strip(TRIM) for i in items]


def sorted_list(items):
    return b", ".join(sorted(items, key=fold))


def matches_rewrite(actual, head, items, tail):
    """actual == head + sorted items joined by ", " + tail, where items whose
    folded forms are equal may come in any order among themselves."""
    if len(actual) < len(head) + len(tail):
        return False
    if not (actual.startswith(head) and actual.endswith(tail)):
        return False
    mid = actual[len(head):len(actual) - len(tail)]
    pos, first = 0, True
    for key, group in itertools.groupby(sorted(items, key=fold), key=fold):
        group = list(group)
        got = []
        for _ in group:
            if not first:
                if mid[pos:pos + 2] != b", ":
                    return False
                pos += 2
            first = False
            got.append(mid[pos:pos + len(key)])  # folding keeps lengths
            pos += len(key)
        if sorted(got) != sorted(group):
            return False
    return pos == len(mid)


def sort_bytes(sql):
    return _dravik.sort_query(sql).encode("utf-8")


# ---------------------------------------------------------------------------
# Tables. Statements are str; None as the expectation means "unchanged".


def check(sql, expected):
    got = _dravik.sort_query(sql)
    assert got == (sql if expected is None else expected), (sql, got)


PART_CASES = [
    ("SELECT salary, name, age FROM employees", "SELECT age, name, salary FROM employees"),
    ("select b, a from t", "select a, b from t"),
    ("SeLeCt b, a FrOm t", "SeLeCt a, b FrOm t"),
    ("SELECT * FROM t", None),
    ("SELECT a FROM t", None),
    ("SELECT b,a FROM t", "SELECT a, b FROM t"),
    ("SELECT b  ,  a FROM t", "SELECT a, b FROM t"),
    ("SELECT  b , a  FROM  t", "SELECT  a, b  FROM  t"),
    ("SELECT\tb,\ta\tFROM t", "SELECT\ta, b\tFROM t"),
    # VT and FF are whitespace to DuckDB and not to SQLite: left alone.
    ("SELECT\v\fb, a\f\vFROM\vt", None),
    ("SELECT max(b, c), a FROM t", "SELECT a, max(b, c) FROM t"),
    ("SELECT max(b,c), a FROM t", "SELECT a, max(b,c) FROM t"),
    ("SELECT Zeta, alpha, Beta FROM t", "SELECT alpha, Beta, Zeta FROM t"),
    ("SELECT b, _id, A FROM t", "SELECT _id, A, b FROM t"),
    ("SELECT b, [x], a FROM t", "SELECT [x], a, b FROM t"),
    ("SELECT b, [x], ^y, a FROM t", None),  # two unnamed expressions: ?column? twice
    # Empty items: dropping the trailing one would let a statement that
    # fails in PostgreSQL and SQLite run.
    ("SELECT b, a, FROM t", None),
    ("SELECT a, , b FROM t", None),
    ("SELECT a,,b FROM t", None),
    ("SELECT ,a FROM t", None),
    ("SELECT x(, a FROM t", None),
    ("SELECT b, a FROM (SELECT d, c FROM u) t", "SELECT a, b FROM (SELECT d, c FROM u) t"),
    ("SELECT b, a\nFROM t", "SELECT a, b\nFROM t"),
    ("SELECT\nb, a FROM t", "SELECT\na, b FROM t"),
    ("SELECT b, a\r\nFROM t", "SELECT a, b\r\nFROM t"),
    ("SELECT b, a FROM\nt", "SELECT a, b FROM\nt"),
    ("SELECT\n  b,\n  a\nFROM t", None),
    ("SELECT b,\r a FROM t", None),
    ("SELECT  FROM a\nSELECT b, a FROM t", None),
    ("SELECT b, a FROM", None),
    ("SELECT b, a FROM(t)", None),
    ("SELECT b, a FROMAGE x FROM t", "SELECT a FROMAGE x, b FROM t"),
    ("SELECTED b, a FROM t", None),
    ("SELECT b,\va FROM t", None),
    ("SELECT é, z FROM t", "SELECT z, é FROM t"),
    ("SELECT b, a FROM t WHERE x IN (SELECT d, c FROM u)", "SELECT a, b FROM t WHERE x IN (SELECT d, c FROM u)"),
    ("SELECT b, a FROM t; SELECT d, c FROM u", "SELECT a, b FROM t; SELECT d, c FROM u"),
    ("", None),
    ("UPDATE t SET a = 1", None),
]


@pytest.mark.parametrize("sql, expected", PART_CASES)
def test_plain_lists(sql, expected):
    check(sql, expected)


def test_items_equal_under_folding_go_by_their_bytes():
    # "b" and "B" are two PostgreSQL columns: one output for either order.
    for sql in ('SELECT "b", "B", a FROM t', 'SELECT "B", a, "b" FROM t'):
        assert _dravik.sort_query(sql) == 'SELECT "B", "b", a FROM t'
    # Bare b and B are one column.
    assert _dravik.sort_query("SELECT b, B, a FROM t") == "SELECT a, B, b FROM t"


# Cases where the literal rewrite would alter or break the statement.
MENDED_CASES = [
    # The first comma sits at depth -1; reordering would regroup the brackets.
    ("SELECT z), (b, a FROM t", None),
    ("SELECT 'x,y' AS c, a FROM t", None),  # quote-aware: already in order
    ("SELECT b, 'x,y' AS c FROM t", "SELECT 'x,y' AS c, b FROM t"),
    ("SELECT b, a -- c, d\nFROM t", None),
    ("SELECT b, (SELECT y, x FROM u) AS s FROM t", None),
    ("SELECT b, EXTRACT(year FROM d), a FROM t", None),
    ("SELECT b, a FROM t UNION SELECT d, c FROM u", None),
    ("SELECT a,\n b FROM (SELECT y, x FROM t)", None),
    ("SELECT FROM a\nSELECT b, a FROM t", None),
    ("xSELECT b, a FROM t", None),
    ("INSERT INTO t2 SELECT b, a FROM t", None),
    ("SELECT DISTINCT b, a FROM t", "SELECT DISTINCT a, b FROM t"),
]


@pytest.mark.parametrize("sql, expected", MENDED_CASES)
def test_cases_the_literal_rewrite_gets_wrong(sql, expected):
    check(sql, expected)


QUOTE_CASES = [
    ("SELECT b, 'it''s, ok', a FROM t", "SELECT 'it''s, ok', a, b FROM t"),
    ("SELECT b, '', a FROM t", "SELECT '', a, b FROM t"),
    ('SELECT b, "x,y", a FROM t', 'SELECT "x,y", a, b FROM t'),
    ("SELECT b, `x,y`, a FROM t", "SELECT `x,y`, a, b FROM t"),
    ("SELECT b, ')', a FROM t", "SELECT ')', a, b FROM t"),
    ("SELECT b, ')', '(', a FROM t", None),  # PostgreSQL names both ?column?
    ("SELECT b, '[', a FROM t", "SELECT '[', a, b FROM t"),
    ("SELECT b, '-- x /* y # ; $$', a FROM t", "SELECT '-- x /* y # ; $$', a, b FROM t"),
    ("SELECT b, 'INTO', a FROM t", "SELECT 'INTO', a, b FROM t"),
    ("SELECT b, '\"', \"'\", a FROM t", "SELECT \"'\", '\"', a, b FROM t"),
    ("SELECT b, 'x\\y', a FROM t", None),  # the dialect's escaping is unknown
    ('SELECT b, "x\\y", a FROM t', None),
    ("SELECT b, 'it\\'s', a FROM t", None),
    ("SELECT b, 'open, a FROM t", None),
    ("SELECT b, 'x FROM y', a FROM t", None),  # the search stops inside the quote
    ('SELECT b, a AS "x FROM t', None),
    ("SELECT b, `a, c FROM t", None),
]


@pytest.mark.parametrize("sql, expected", QUOTE_CASES)
def test_quoted_text_is_opaque(sql, expected):
    check(sql, expected)


BRACKET_CASES = [
    ("SELECT b, ARRAY[1,2], a FROM t", "SELECT a, ARRAY[1,2], b FROM t"),
    ("SELECT [b], [a] FROM t", None),  # two unnamed expressions
    ("SELECT b, m[f(1, 2)], a FROM t", "SELECT a, b, m[f(1, 2)] FROM t"),
    ("SELECT b, [a, c FROM t", None),
    ("SELECT b, a], c FROM t", None),
    ("SELECT b, f(a], c FROM t", None),
    ("SELECT b, f[a), c FROM t", None),
    ("SELECT b, (a)), c FROM t", None),
    ("SELECT b, ((a), c FROM t", None),
]


@pytest.mark.parametrize("sql, expected", BRACKET_CASES)
def test_parentheses_and_square_brackets_nest_together(sql, expected):
    check(sql, expected)


LIST_REFUSAL_CASES = [
    ("SELECT b, a /* x */ FROM t", None),
    ("SELECT b /* x, */, a FROM t", None),
    ("SELECT b, a -- x FROM t", None),
    ("SELECT b, a # x FROM t", None),
    ("SELECT b, $$x$$, a FROM t", None),
    ("SELECT b, $q$x$q$, a FROM t", None),
    ("SELECT b, $_t$x$_t$, a FROM t", None),
    ("SELECT $2, $1 FROM t", "SELECT $1, $2 FROM t"),
    ("SELECT b, a$x$ FROM t", "SELECT a$x$, b FROM t"),  # "$x$" continues an identifier
    ("SELECT b, a;SELECT c FROM t", None),
    ("SELECT b, a INTO x, y FROM t", None),
    ("SELECT b, a into\tx FROM t", None),
    ("SELECT b, into_x, a FROM t", "SELECT a, b, into_x FROM t"),
    ("SELECT b, a AS intox FROM t", "SELECT a AS intox, b FROM t"),
]


@pytest.mark.parametrize("sql, expected", LIST_REFUSAL_CASES)
def test_list_contents_that_block_a_rewrite(sql, expected):
    check(sql, expected)


PREFIX_CASES = [
    ("(SELECT b, a FROM t)", "(SELECT a, b FROM t)"),
    (" \t\n( (SELECT b, a FROM t))", " \t\n( (SELECT a, b FROM t))"),
    ("/* app */ SELECT b, a FROM t", "/* app */ SELECT a, b FROM t"),
    ("/**/SELECT b, a FROM t", "/**/SELECT a, b FROM t"),
    ("-- note\nSELECT b, a FROM t", "-- note\nSELECT a, b FROM t"),
    ("/* a */\n-- b\n(SELECT b, a FROM t)", "/* a */\n-- b\n(SELECT a, b FROM t)"),
    ("/* x, 'y */ SELECT b, a FROM t", "/* x, 'y */ SELECT a, b FROM t"),
    ("/* SELECT x */ SELECT b, a FROM t", None),  # the match starts inside the comment
    ("/* select */\nSELECT b, a FROM t", "/* select */\nSELECT a, b FROM t"),  # no match in it
    ("-- select\nSELECT b, a FROM t", None),  # its blank run crosses the line: a match
    ("-- SELECT b, a FROM t", None),
    ("/* a /* b */ */ SELECT b, a FROM t", None),
    ("/* open SELECT b, a FROM t", None),
    ("WITH c AS (SELECT 1) SELECT b, a FROM c", None),
    ("CREATE TABLE x AS SELECT b, a FROM t", None),
    ("DECLARE c CURSOR FOR SELECT b, a FROM t", None),
    ("EXPLAIN SELECT b, a FROM t", None),
    ("'x' SELECT b, a FROM t", None),
    (") SELECT b, a FROM t", None),
]


@pytest.mark.parametrize("sql, expected", PREFIX_CASES)
def test_text_before_select(sql, expected):
    check(sql, expected)


TAIL_CASES = [
    ("SELECT b, a FROM t UNION ALL SELECT d, c FROM u", None),
    ("SELECT b, a FROM t\nintersect SELECT d, c FROM u", None),
    ("SELECT b, a FROM t EXCEPT SELECT d, c FROM u", None),
    ("SELECT b, a FROM t MINUS SELECT d, c FROM u", None),
    ("SELECT b, a FROM t)UNION(SELECT d, c FROM u", None),
    ("SELECT b, a FROM t -- union", None),
    ("SELECT b, a FROM t /* UNION */", None),
    ("SELECT b, a FROM t WHERE s = 'UNION'", "SELECT a, b FROM t WHERE s = 'UNION'"),
    ("SELECT b, a FROM t WHERE s = 'it''s a union'", "SELECT a, b FROM t WHERE s = 'it''s a union'"),
    ('SELECT b, a FROM "union"', 'SELECT a, b FROM "union"'),
    ("SELECT b, a FROM unions", "SELECT a, b FROM unions"),
    ("SELECT b, a FROM t WHERE reunion = 1", "SELECT a, b FROM t WHERE reunion = 1"),
    ("SELECT b, a FROM t_minus", "SELECT a, b FROM t_minus"),
    ("SELECT b, a FROM t ORDER BY b", "SELECT a, b FROM t ORDER BY b"),
    ("SELECT b, a FROM t ORDER BY 1", None),
    ("SELECT b, a FROM t order  by\t2", None),
    ("SELECT b, a FROM t ORDER BY b, 2", None),
    ("SELECT b, a FROM t ORDER BY 2 DESC", None),
    ("SELECT b, a FROM t ORDER BY 1 NULLS LAST", None),
    ("SELECT b, a FROM t GROUP BY 1", None),
    ("SELECT b, a FROM t GROUP BY b, a ORDER BY 1", None),
    ("SELECT b, a FROM t\nGROUP BY\n1,\n2", None),
    ("SELECT b, a FROM t GROUP BY b, a", "SELECT a, b FROM t GROUP BY b, a"),
    ("SELECT b, a FROM t ORDER BY x1, b2", "SELECT a, b FROM t ORDER BY x1, b2"),
    ("SELECT b, a FROM t ORDER BY b LIMIT 10", "SELECT a, b FROM t ORDER BY b LIMIT 10"),
    ("SELECT b, a FROM t WHERE c = 'ORDER BY 1'", "SELECT a, b FROM t WHERE c = 'ORDER BY 1'"),
]


@pytest.mark.parametrize("sql, expected", TAIL_CASES)
def test_text_after_the_list(sql, expected):
    check(sql, expected)


MODIFIER_CASES = [
    ("SELECT DISTINCT b, a FROM t", "SELECT DISTINCT a, b FROM t"),
    ("select distinct\tb, a from t", "select distinct\ta, b from t"),
    ("SELECT ALL b, a FROM t", "SELECT ALL a, b FROM t"),
    ("SELECT DISTINCT ON (x) b, a FROM t", "SELECT DISTINCT ON (x) a, b FROM t"),
    ("SELECT DISTINCT ON (y, x) b, a FROM t", "SELECT DISTINCT ON (y, x) a, b FROM t"),
    ("SELECT distinct on(x) b, a FROM t", "SELECT distinct on(x) a, b FROM t"),
    ("SELECT DISTINCT ON (x) b, 1 FROM t", "SELECT DISTINCT ON (x) 1, b FROM t"),
    # DISTINCT ON takes output-column numbers like ORDER BY does.
    ("SELECT DISTINCT ON (1) b, a FROM t", None),
    ("SELECT DISTINCT ON (x, 2) b, a FROM t", None),
    # DISTINCT applies to the whole list here; it must not travel with "(b)".
    ("SELECT DISTINCT(b), a FROM t", None),
    ("SELECT distinct_id, a FROM t", "SELECT a, distinct_id FROM t"),
    ("SELECT alldata, a FROM t", "SELECT a, alldata FROM t"),
    ("SELECT topic, a FROM t", "SELECT a, topic FROM t"),
    ("SELECT TOP 5 b, a FROM t", None),
    ("SELECT top(5) b, a FROM t", None),
    ("SELECT DISTINCT TOP 5 b, a FROM t", None),
    ("SELECT DISTINCTROW b, a FROM t", None),
    ("SELECT DISTINCT SQL_CALC_FOUND_ROWS b, a FROM t", None),
] + [
    (f"SELECT {word} b, a FROM t", None)
    for word in ["HIGH_PRIORITY", "STRAIGHT_JOIN", "SQL_SMALL_RESULT", "SQL_BIG_RESULT",
                 "SQL_BUFFER_RESULT", "SQL_CACHE", "sql_no_cache", "Sql_Calc_Found_Rows"]
]


@pytest.mark.parametrize("sql, expected", MODIFIER_CASES)
def test_leading_modifiers(sql, expected):
    check(sql, expected)


# ---------------------------------------------------------------------------
# Property 1: statements over the alphabet of the search itself (keywords in
# mixed case, every whitespace byte, commas, parentheses, identifiers,
# non-ASCII text and NUL). Quotes, comments and brackets are left to
# property 2, so the refusals that can arise here are few and checked below.


def _mixed_case(word):
    return st.lists(st.booleans(), min_size=len(word), max_size=len(word)).map(
        lambda ups: bytes(c - 32 if up and 0x61 <= c <= 0x7A else c for c, up in zip(word, ups))
    )


_ws_byte = st.sampled_from([bytes([c]) for c in PATTERN_WS])
_ws_run = st.lists(_ws_byte, min_size=1, max_size=3).map(b"".join)
_mod_sep = st.sampled_from([b" ", b"\t", b"  ", b" \t"])
_SET_QUANTIFIERS = [b"distinct", b"all"]
_BLOCKING_FIRST_WORDS = [b"top 5", b"top(3)", b"distinctrow", b"sql_no_cache",
                         b"straight_join", b"high_priority", b"sql_calc_found_rows"]
_modifier = st.one_of(
    st.just(b""),
    st.tuples(st.sampled_from(_SET_QUANTIFIERS).flatmap(_mixed_case), _mod_sep).map(b"".join),
    st.tuples(st.sampled_from(_BLOCKING_FIRST_WORDS).flatmap(_mixed_case), _mod_sep).map(b"".join),
    st.tuples(
        st.sampled_from(_SET_QUANTIFIERS).flatmap(_mixed_case), _mod_sep,
        st.sampled_from(_BLOCKING_FIRST_WORDS).flatmap(_mixed_case), _mod_sep,
    ).map(b"".join),
)
_select = _mixed_case(b"select")
_from = _mixed_case(b"from")
_select_head = st.tuples(_select, _ws_run, _modifier).map(b"".join)
_from_piece = st.tuples(_ws_run, _from, _ws_run).map(b"".join)
_TEXT = [b"a", b"b", b"B", b"Zeta", b"_id", b"x1", b"\x00",
         "é".encode(), "\u2014".encode(), "😀".encode(), "\u0080".encode()]
_KEYWORD_PIECES = [b"INTO", b"into", b"UNION", b"Intersect", b"except", b"MINUS"]
_piece = st.one_of(
    st.sampled_from(_TEXT + _KEYWORD_PIECES + [b",", b", ", b"(", b")"]),
    _ws_byte, _select, _from, _select_head, _from_piece,
)
_pieces = st.lists(_piece, max_size=8).map(b"".join)


def _weighted(common, rare, times):
    """common about `times` times as often as rare. one_of picks among its
    branches evenly but merges repeats of one strategy object, hence the
    distinct copies."""
    return st.one_of(*[common.map(lambda x: x) for _ in range(times)], rare)


# List material: items of text, spaces and brackets, joined by commas with
# spacing, now and then with anything at all mixed in.
_item_piece = _weighted(
    st.sampled_from(_TEXT * 3 + [b" ", b"\t", b"\v", b"\f", b"(", b")", b"(a)", b"f(b, c)"]), _piece, 6)
_soup_item = st.lists(_item_piece, min_size=1, max_size=3).map(b"".join)
_soup_sep = st.sampled_from([b",", b", ", b" , ", b",\t", b",,", b", ,"])
_list_pieces = st.tuples(st.lists(_soup_item, min_size=1, max_size=5), st.lists(_soup_sep, min_size=4, max_size=4)).map(
    lambda t: t[0][0] + b"".join(sep + item for sep, item in zip(t[1], t[0][1:])))
_safe_prefix = st.lists(st.sampled_from([b" ", b"(", b"\n", b"\t", b"\v"]), max_size=3).map(b"".join)

_search_statement = _weighted(
    st.tuples(_weighted(_safe_prefix, _pieces, 3), _select_head, _list_pieces, _from_piece, _pieces).map(b"".join),
    st.lists(_piece, max_size=30).map(b"".join),
    3,
)

_IDENT = rb"[A-Za-z0-9_]"
_BLOCKING_RE = re.compile(
    rb"(?:top|distinctrow|high_priority|straight_join|sql_small_result|sql_big_result"
    rb"|sql_buffer_result|sql_cache|sql_no_cache|sql_calc_found_rows)(?!" + _IDENT + rb")",
    re.IGNORECASE,
)
_QUANTIFIER_RE = re.compile(rb"(distinct|all)(?!" + _IDENT + rb")([ \t\n\v\f\r]*)", re.IGNORECASE)


def _word_occurrences(text, words):
    """(clear, unclear): whether words occur as whole words; an occurrence
    that touches a byte >= 0x80 is unclear, since whether such bytes extend
    an identifier is up to the dialect."""
    clear = unclear = False
    pattern = rb"(?<!" + _IDENT + rb")(?:" + b"|".join(words) + rb")(?!" + _IDENT + rb")"
    for m in re.finditer(pattern, text, re.IGNORECASE):
        before = text[m.start() - 1] if m.start() else 0
        after = text[m.end()] if m.end() < len(text) else 0
        if before >= 0x80 or after >= 0x80:
            unclear = True
        else:
            clear = True
    return clear, unclear


def sound_outcomes(s):
    """Every acceptable result for a statement of property 1, as a list of
    either s itself (unchanged) or (head, items, tail) rewrites."""
    m = LIST_RE.search(s)
    if m is None or m.start(2) == m.end(2):
        return [s]
    q, r = m.span(2)
    prefix, column_list, tail = s[:m.start()], s[q:r], s[r:]
    if prefix.translate(None, PATTERN_WS + b"("):
        return [s]
    depth = 0
    for c in column_list:
        depth += (c == 0x28) - (c == 0x29)
        if depth < 0:
            return [s]
    if depth:
        return [s]
    into_clear, into_unclear = _word_occurrences(column_list, [b"into"])
    setop_clear, setop_unclear = _word_occurrences(tail, [b"union", b"intersect", b"except", b"minus"])
    if into_clear or setop_clear:
        return [s]
    # INTO after the list is outside the rules; leaving it alone is fine too.
    either = into_unclear or setop_unclear or any(_word_occurrences(tail, [b"into"]))

    quant = _QUANTIFIER_RE.match(column_list)
    body = column_list[quant.end():] if quant else column_list
    if _BLOCKING_RE.match(body):
        return [s]
    if quant:
        kw_end = quant.end(1)
        run = quant.group(2)
        # Whether VT/FF after the keyword stay with it or start the first
        # item is open; either way the bytes keep their place.
        runs = {run, run[: len(run) - len(run.lstrip(TRIM))]}
        outcomes = [(s[: q + kw_end + len(w)], split_items(column_list[kw_end + len(w):]), tail)
                    for w in runs]
    else:
        outcomes = [(s[:q], split_items(column_list), tail)]
    return outcomes + ([s] if either else [])


def _acceptable(actual, outcomes):
    return any(actual == o if isinstance(o, bytes) else matches_rewrite(actual, *o)
               for o in outcomes)


@settings(derandomize=True, database=None, max_examples=1000, deadline=None,
          suppress_health_check=[HealthCheck.too_slow])
@given(_search_statement)
def test_matches_reference_on_search_alphabet(s):
    actual = sort_bytes(s)
    # The sorter refuses more than the reference (names, VT, FF, NUL, ...);
    # what it does rewrite must be a sound outcome.
    outcomes = sound_outcomes(s) + [s]
    assert _acceptable(actual, outcomes), (s, actual, outcomes)


def test_reference_self_check():
    # Guards the reference itself against drifting from the search rules.
    assert sound_outcomes(b"SELECT  b , a  FROM  t") == [(b"SELECT  ", [b"b", b"a"], b"  FROM  t")]
    assert sound_outcomes(b"SELECT  FROM a\nSELECT b, a FROM t") == [b"SELECT  FROM a\nSELECT b, a FROM t"]
    assert sound_outcomes(b"SELECT a,\n b FROM (SELECT y, x FROM t)") == [b"SELECT a,\n b FROM (SELECT y, x FROM t)"]
    assert split_items(b"z), (b, a") == [b"z), (b", b"a"]
    assert split_items(b"a,,b,") == [b"a", b"", b"b"]
    assert matches_rewrite(b"S b, B, a T", b"S ", [b"B", b"a", b"b"], b" T") is False
    assert matches_rewrite(b"S a, B, b T", b"S ", [b"B", b"a", b"b"], b" T")


# ---------------------------------------------------------------------------
# Property 2: lists built from known items (quoted text of every kind,
# calls, arrays, aliases, CASE), so the sound result is known by
# construction: the items sorted, or the statement unchanged when a piece
# that blocks the rewrite was put in.

# Generated identifiers steer clear of reserved words: real statements quote
# those, and a bare one (a function called BY, a column called UNION) is
# fair reason for the sorter to hold back.
_KEYWORDS = {b"select", b"from", b"into", b"distinct", b"all", b"top", b"on", b"distinctrow",
             b"high_priority", b"straight_join", b"sql_small_result", b"sql_big_result",
             b"sql_buffer_result", b"sql_cache", b"sql_no_cache", b"sql_calc_found_rows",
             b"unique", b"by", b"order", b"group", b"partition", b"union", b"intersect", b"except",
             b"minus", b"for", b"limit", b"offset", b"fetch", b"having", b"window", b"where",
             b"as", b"case", b"when", b"then", b"else", b"end", b"and", b"or", b"not", b"in",
             b"is", b"null", b"array", b"over", b"values", b"with", b"join", b"using"}
_ident = st.one_of(
    st.from_regex(rb"[A-Za-z_][A-Za-z0-9_]{0,5}", fullmatch=True).filter(lambda w: fold(w) not in _KEYWORDS),
    st.sampled_from(["é", "naïve", "Ωmega", "日付"]).map(str.encode),
)
_QUOTED_BITS = [b"a", b"Z", b" ", b"\t", b"\v", b"\x00", b",", b", ", b"(", b")", b"[", b"]",
                b"--", b"/*", b"*/", b"#", b";", b"$$", b"$q$", b"UNION", b"into", b"ORDER BY 1",
                "é".encode()]
# Rare: a backslash is refused (unknown escaping), and a FROM in quoted text
# ends the search inside the quote.
_RARE_QUOTED_BITS = [b"\\", b" FROM "]


def _quoted(q, others):
    plain = st.lists(st.sampled_from(_QUOTED_BITS + [q + q] + others), max_size=6).map(b"".join)
    rare = st.sampled_from([b""] * 40 + _RARE_QUOTED_BITS)
    return st.tuples(plain, rare, plain).map(lambda t: q + b"".join(t) + q)


_literal = st.one_of(_quoted(b"'", [b'"', b"`"]), _quoted(b'"', [b"'", b"`"]), _quoted(b"`", [b"'", b'"']))
_arg_sep = st.sampled_from([b", ", b",", b" , "])
_leaf = st.one_of(
    _ident, _ident, _literal, _literal,
    st.from_regex(rb"[0-9]{1,3}", fullmatch=True),
    st.sampled_from([b"*", b"t.*", b"$1", b"$2", b"x$y", b"a$b$", b"s.col", b"NULL"]),
)


def _compound(inner):
    args = st.lists(inner, max_size=3)
    return st.one_of(
        st.tuples(_ident, args, _arg_sep).map(lambda t: t[0] + b"(" + t[2].join(t[1]) + b")"),
        st.tuples(args, _arg_sep).map(lambda t: b"ARRAY[" + t[1].join(t[0]) + b"]"),
        st.tuples(inner, _ident).map(lambda t: t[0] + b" AS " + t[1]),
        st.tuples(inner, inner).map(lambda t: b"(" + t[0] + b" + " + t[1] + b")"),
        st.tuples(inner, inner, inner).map(
            lambda t: b"CASE WHEN " + t[0] + b" THEN " + t[1] + b" ELSE " + t[2] + b" END"),
    )


_item = st.recursive(_leaf, _compound, max_leaves=6)
# At most one of these per statement, so that two cannot cancel out.
_BLOCKING_ITEMS = [b"a -- c", b"a /* c */", b"a # c", b"a; b", b"$$x$$", b"$q$x$q$", b"$_t$ x $_t$",
                   b"a INTO b", b"f(a", b"a)", b"g[1", b"h(1]", b"x]", b"(a]"]
_blocking_item = st.sampled_from([None] * 7 * len(_BLOCKING_ITEMS) + _BLOCKING_ITEMS)
_item_sep = st.sampled_from([b", ", b",", b" , ", b",\t", b"\t,  "])
_safe_modifiers = [b"", b"DISTINCT ", b"distinct ", b"ALL ", b"DISTINCT ON (x) ", b"DISTINCT ON (a, 'x,y') "]
_blocking_modifiers = [b"TOP 5 ", b"SQL_NO_CACHE ", b"DISTINCT TOP 3 ", b"DISTINCTROW "]
_safe_prefixes = [b"", b"(", b"  ", b"\n", b"-- note\n", b"--\n", b"/* app */ ", b"/**/", b"/* a */\n/* b */ ("]
_blocking_prefixes = [b"INSERT INTO t2 ", b"WITH c AS (SELECT 1) ", b"CREATE TABLE x AS ", b"EXPLAIN ",
                      b"/* a /* b */ */ ", b"/* open ", b"-- open ", b"x", b"'q' "]
_safe_tails = [b"", b" WHERE s = 'UNION'", b" WHERE s = 'it''s a UNION'", b" ORDER BY b",
               b" ORDER BY b DESC LIMIT 10", b" GROUP BY a, b", b" WHERE reunion = 1",
               b' WHERE "union" = 1', b" WHERE c = 'ORDER BY 1'", b" -- trailing note",
               b"\nWHERE x_minus = 2", b" ORDER BY x1, b2"]
_blocking_tails = [b" UNION SELECT 1, 2", b" union all select 1, 2", b"\nINTERSECT SELECT 1, 2",
                   b" EXCEPT SELECT 1, 2", b" MINUS SELECT 1, 2", b" ORDER BY 1", b" GROUP BY a, 2",
                   b" -- UNION", b" /* union */"]


def _choice(safe, blocking):
    """(bytes, blocks), about one in eight blocking."""
    return st.sampled_from([(b, False) for b in safe] * (len(blocking) * 7 // len(safe) + 1)
                           + [(b, True) for b in blocking])


@st.composite
def _built_statement(draw):
    items = draw(st.lists(_item, min_size=1, max_size=6))
    seps = [draw(_item_sep) for _ in items[1:]]
    blocks = False
    poison = draw(_blocking_item)
    if poison is not None:
        items.insert(draw(st.integers(0, len(items))), poison)
        seps.append(draw(_item_sep))
        blocks = True
    prefix, b1 = draw(_choice(_safe_prefixes, _blocking_prefixes))
    modifier, b2 = draw(_choice(_safe_modifiers, _blocking_modifiers))
    tail, b3 = draw(_choice(_safe_tails, _blocking_tails))
    column_list = items[0] + b"".join(sep + item for sep, item in zip(seps, items[1:]))
    before_list = prefix + draw(_select) + draw(st.sampled_from([b" ", b"\t", b"\n", b"  "]))
    from_kw = draw(st.sampled_from([b" ", b"\n", b"\t"])) + draw(_from) + draw(st.sampled_from([b" ", b"\n"]))
    s = before_list + modifier + column_list + from_kw + b"t" + tail
    blocks = blocks or b1 or b2 or b3 or b"\\" in column_list
    return s, len(before_list), len(before_list + modifier), items, len(before_list + modifier + column_list), blocks


@settings(derandomize=True, database=None, max_examples=1000, deadline=None,
          suppress_health_check=[HealthCheck.too_slow])
@given(_built_statement())
def test_matches_construction_on_quoted_and_nested_items(case):
    s, q, items_start, items, r, blocks = case
    actual = sort_bytes(s)
    m = LIST_RE.search(s)
    # A FROM inside quoted text ends the search early and leaves a quote
    # open in what it found, which blocks as well.
    if blocks or m is None or m.span(2) != (q, r):
        assert actual == s, (s, actual)
    else:
        # Deny by default refuses more than the construction knows of
        # (items that may share an output name, VT, NUL, ...).
        assert actual == s or matches_rewrite(actual, s[:items_start], items, s[r:]), (s, actual)
