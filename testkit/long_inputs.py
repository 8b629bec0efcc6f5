"""Long inputs for the sorter, each made to about a given size: the shapes
that drive a backtracking search, a scan that restarts per candidate or a
recursive lexer into quadratic work or deep recursion, and the common
shapes of big statements. sorter_cases.tsv names each shape in a row that
says what the sorter must return; the tests build them at
sorter_cases.LONG_INPUT_BYTES, the benchmarks at many sizes.

long_inputs.h builds the same shapes, byte for byte, for the C++ tests
and benchmark; the readers of the table refuse a shape without a row or a
row without a shape, so the two lists cannot drift apart unseen.

SHAPES[name](n) gives (statement, rewrite), rewrite None when the sorter
must return the statement unchanged.
"""

from __future__ import annotations

from collections.abc import Callable

Shape = Callable[[int], tuple[bytes, bytes | None]]


def _count(n: int, fixed: int, unit: int) -> int:
    """How many units of `unit` bytes bring `fixed` bytes to about n."""
    return max(1, (n - fixed) // unit)


def _filled(head: bytes, unit: bytes, tail: bytes = b"", new_head: bytes | None = None,
            new_tail: bytes = b"") -> Shape:
    """head, unit repeated to about n bytes in all, tail; the rewrite, if
    any, puts new_head and new_tail around the same middle."""
    def make(n: int) -> tuple[bytes, bytes | None]:
        middle = unit * _count(n, len(head) + len(tail), len(unit))
        return head + middle + tail, None if new_head is None else new_head + middle + new_tail
    return make


def _blanks_between_items(n):
    blanks = b" " * _count(n // 2, 5, 1)
    return b"SELECT b," + blanks + b"a" + blanks, None


def _reversed_list(n):
    """Distinct names, written in reverse order without blanks."""
    names = [b"c%07d" % i for i in range(_count(n, 14, 9))]
    return (b"SELECT " + b",".join(reversed(names)) + b" FROM t",
            b"SELECT " + b", ".join(names) + b" FROM t")


def _wide_list(n):
    """Distinct names in a scrambled order (i * 2654435761 mod 2**32 is one
    to one, and the same in every language)."""
    names = [b"c%010d" % (i * 2654435761 % 2**32) for i in range(_count(n, 14, 13))]
    return (b"SELECT " + b", ".join(names) + b" FROM t",
            b"SELECT " + b", ".join(sorted(names)) + b" FROM t")


def _unspaced_one_letter_items(n):
    k = _count(n, 17, 2)
    return b"SELECT c," + b"a," * k + b"b FROM t", b"SELECT " + b"a, " * k + b"b, c FROM t"


def _many_quoted_items(n):
    """Quoted names holding commas, numbered; sorted, the numbers come in
    text order."""
    items, size = [], 18
    while size < n or not items:
        items.append(b'"x,%d", ' % len(items))
        size += len(items[-1])
    return (b"SELECT b, " + b"".join(items) + b"a FROM t",
            b"SELECT " + b"".join(sorted(items)) + b"a, b FROM t")


def _deep_parentheses(n):
    d = _count(n, 18, 2)
    nest = b"(" * d + b"a" + b")" * d
    return b"SELECT b, " + nest + b" FROM t", b"SELECT " + nest + b", b FROM t"


def _deep_brackets_mismatched(n):
    d = _count(n, 18, 4)
    return b"SELECT b, " + b"[(" * d + b"a" + b"])" * d + b" FROM t", None


def _deep_parentheses_in_tail(n):
    d = _count(n, 26, 2)
    tail = b" FROM t WHERE " + b"(" * d + b"1" + b")" * d
    return b"SELECT b, a" + tail, b"SELECT a, b" + tail


SHAPES: dict[str, Shape] = {
    # A search that backtracks over a blank run or restarts per SELECT.
    "blanks_after_select": _filled(b"SELECT", b" "),
    "mixed_blanks_after_select": _filled(b"SELECT", b" \t\v\f"),
    "blanks_after_select_then_from": _filled(b"SELECT", b" ", b"FROM t"),
    "blanks_after_select_then_list": _filled(b"SELECT", b" ", b"b, a FROM t", b"SELECT", b"a, b FROM t"),
    "blanks_inside_one_item": _filled(b"SELECT a", b" ", b"b"),
    "blanks_between_items": _blanks_between_items,
    "select_x_without_from": _filled(b"", b"SELECT x "),
    "select_x_then_from": _filled(b"", b"SELECT x ", b"FROM t"),
    "select_x_then_from_on_next_line": _filled(b"", b"SELECT x ", b"\nFROM t"),
    "selects_only": _filled(b"", b"SELECT "),
    "from_without_blank_after": _filled(b"SELECT a", b" FROM("),
    "from_glued_to_words": _filled(b"SELECT a", b" \tFROMx"),
    # Many lines: lists that span them, and SELECTs inside them.
    "failed_lists_then_statement": _filled(b"", b"SELECT a,\n", b"SELECT b, a FROM t"),
    "many_lines": _filled(b"SELECT a,\n b FROM t,\n", b"SELECT a,\n b FROM t,\n", b"",
                          b"SELECT a, b FROM t,\n"),
    "short_lines_then_statement": _filled(b"", b"x\n", b"SELECT b, a FROM t"),
    # Huge lists.
    "reversed_list": _reversed_list,
    "wide_list": _wide_list,
    "many_quoted_items": _many_quoted_items,
    # The most items per byte: the most records per byte.
    "one_letter_items": _filled(b"SELECT c, ", b"a, ", b"b FROM t", b"SELECT ", b"b, c FROM t"),
    "unspaced_one_letter_items": _unspaced_one_letter_items,
    "qualified_one_letter_items": _filled(b"SELECT t.c, ", b"t.a, ", b"t.b FROM t", b"SELECT ",
                                          b"t.b, t.c FROM t"),
    # Beside one expression, every bare column's name is compared as a name.
    "one_letter_items_after_an_expression": _filled(b"SELECT c + 1, ", b"a, ", b"b FROM t", b"SELECT ",
                                                    b"b, c + 1 FROM t"),
    # More names per byte than their records have room for: left alone.
    "quoted_one_letter_items": _filled(b'SELECT "c", ', b'"a", ', b'"b" FROM t'),
    "aliases_without_as": _filled(b"SELECT ", b"a b, ", b"c FROM t"),
    "literal_items": _filled(b"SELECT ", b"1, ", b"2 FROM t"),
    # Deep nesting.
    "deep_parentheses": _deep_parentheses,
    "deep_parentheses_unclosed": _filled(b"SELECT b, ", b"(", b"a FROM t"),
    "alternating_brackets_unclosed": _filled(b"SELECT b, ", b"({", b"a FROM t"),
    "deep_brackets_mismatched": _deep_brackets_mismatched,
    "deep_parentheses_in_tail": _deep_parentheses_in_tail,
    # Long quoted text, comments and tails.
    "quote_never_closed": _filled(b"SELECT b, '", b"x, ", b"a FROM t"),
    "long_block_comment_before": _filled(b"/*", b"x", b"*/ SELECT b, a FROM t", b"/*", b"*/ SELECT a, b FROM t"),
    "many_line_comments_before": _filled(b"", b"-- c\n", b"SELECT b, a FROM t", b"", b"SELECT a, b FROM t"),
    "long_tail_of_near_keywords": _filled(b"SELECT b, a FROM t WHERE ", b"reunion = 1 AND ", b"x",
                                          b"SELECT a, b FROM t WHERE ", b"x"),
    "long_order_by_ending_in_ordinal": _filled(b"SELECT b, a FROM t ORDER BY ", b"c, ", b"1"),
    "long_tail_of_quoted_set_operators": _filled(b"SELECT b, a FROM t WHERE s IN (", b"'union', ", b"'x')",
                                                 b"SELECT a, b FROM t WHERE s IN (", b"'x')"),
    # The common shape of a big statement: a few columns, a long tail.
    "short_list_long_tail": _filled(
        b"SELECT o_totalprice, c_name, o_orderdate, o_orderkey FROM orders WHERE ", b"o_custkey = 42 AND ",
        b"true", b"SELECT c_name, o_orderdate, o_orderkey, o_totalprice FROM orders WHERE ", b"true"),
    "long_in_list_tail": _filled(
        b"SELECT region, customer_id, amount FROM orders WHERE id IN (0", b", 1234567", b")",
        b"SELECT amount, customer_id, region FROM orders WHERE id IN (0", b")"),
}
