"""Rewrites of _dravik.sort_query.

The sorter finds the column list with the search "(SELECT\\s+)(.*?)(\\s+FROM\\s)"
(ignore-case, dot excluding LF and CR), splits it at top-level commas, trims,
sorts by an A-Z-only case fold and joins with ", ". On top of that it refuses
(returns the statement unchanged) whenever reordering might change what the
statement does: odd text before SELECT, quotes, comments, dollar quotes,
semicolons or unbalanced brackets in the list, INTO, set operations and
ordinal ORDER BY / GROUP BY after it, TOP and MySQL select modifiers; a
leading DISTINCT, DISTINCT ON (...) or ALL stays in front.

The rows of testkit/sorter_cases.tsv pin concrete cases (the C++ tests read
the same rows and also check which rule refuses); the two properties compare
against the plain rewrite of testkit/plain_rewrite.py, with the refusals
layered on top.
"""

import itertools
import re

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import _dravik
import sorter_cases
from plain_rewrite import LIST_RE, PATTERN_WS, TRIM, fold, split_items

# Hypothesis warns about the size of its own strategy reprs on failure.
pytestmark = pytest.mark.filterwarnings("ignore:Generating overly large repr")

# ---------------------------------------------------------------------------
# The table

SHORT_CASES = [c for c in sorter_cases.read() if c.shape is None]


@pytest.mark.parametrize("case", SHORT_CASES, ids=lambda c: f"line{c.line}")
def test_rows_of_the_case_table(case):
    sql, expected = case.build()
    try:
        text = sql.decode()
    except UnicodeDecodeError:
        # The module returns str: bytes that are not UTF-8 are refused.
        with pytest.raises(UnicodeDecodeError):
            _dravik.sort_query(sql)
        return
    for arg in (text, sql):
        assert _dravik.sort_query(arg).encode() == expected, (case.label, arg)


# What the table's readers refuse (sorter_cases.h refuses the same).
@pytest.mark.parametrize("text, error", [
    (b"rewritten\tb a\tb a", "changes nothing"),
    (b"rewritten\tb a", "2 cells"),
    (b"in order\ta\ta", "3 cells"),
    (b"rewritten b, a    a, b", "in lower-case words"),
    (b"head\tx\nhead\tx", "twice"),
    (b"head\tx\\q", "unknown escape"),
    (b"head\tx\\x4", "two hex digits"),
    (b"head\tx\\", "lone"),
    (b"head\tx ", "ends in a space"),
    (b"head\tx\ry", "raw control byte"),
    (b"head\t\xff", "not UTF-8"),
    (b"head\t@no_such_shape\tcrc32=00000000", "no shape"),
    (b"no match\t@many_lines", "2 cells"),
    (b"no match\t@many_lines\tcrc32=0000000", "crc32= and eight hex digits"),
    (b"no match\t@many_lines\tcrc32=00000000", "builds crc32="),
])
def test_the_table_reader_refuses_what_it_cannot_read_truly(text, error):
    with pytest.raises(sorter_cases.TableError, match=error):
        for case in sorter_cases.parse(text):
            case.build()


def test_the_table_reader_decodes_every_escape():
    [case] = sorter_cases.parse(b"rewritten\t\\\\\\t\\n\\r\\v\\f\\0\\&\\x80\\u00e9\xc3\xa9 \\x20\tx")
    assert case.sql == b"\\\t\n\r\v\f\0\x80\xc3\xa9\xc3\xa9  "


def sort_bytes(sql):
    return _dravik.sort_query(sql).encode("utf-8")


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
