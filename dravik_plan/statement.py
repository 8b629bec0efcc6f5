"""The tables a statement joins, found with sqlglot."""

from __future__ import annotations

import re
from dataclasses import dataclass

import sqlglot
import sqlglot.errors
from sqlglot import exp
from sqlglot.dialects.dialect import Dialect

from dravik_plan.catalog import Catalog, fold
from dravik_plan.errors import UserError

# sqlglot describes tokens by their repr; show the user the text instead.
_TOKEN_REPR = re.compile(r"<Token token_type: TokenType\.(\w+), text: (.*?), line: .*?>")


def _token_text(m: re.Match[str]) -> str:
    return "the end of the statement" if m[1] == "SENTINEL" else repr(m[2])


def check_dialect(name: str) -> None:
    """Raises ValueError with sqlglot's one-line reason for an unknown dialect."""
    Dialect.get_or_raise(name)


@dataclass
class QueryTable:
    shown: str  # as written in the statement
    key: str  # the catalog key it resolves to


def tables_of(statement: str, dialect: str, catalog: Catalog) -> list[QueryTable]:
    try:
        parsed = [e for e in sqlglot.parse(statement, read=dialect) if e is not None]
    except sqlglot.errors.ParseError as e:
        detail = e.errors[0] if e.errors else {}
        desc = _TOKEN_REPR.sub(_token_text, str(detail.get("description") or str(e).splitlines()[0]))
        line, col = detail.get("line"), detail.get("col")
        at = f" (line {line}, column {col})" if line is not None else ""
        raise UserError(f"cannot parse the statement{at}: {desc}") from None
    except sqlglot.errors.SqlglotError as e:
        raise UserError(f"cannot parse the statement: {str(e).splitlines()[0]}") from None
    if not parsed:
        raise UserError("the statement is empty")
    if len(parsed) > 1:
        raise UserError(f"give one statement, not {len(parsed)}")
    tree = parsed[0]
    ctes = {fold(cte.alias_or_name) for cte in tree.find_all(exp.CTE)}
    found: list[QueryTable] = []
    seen: set[str] = set()
    for table in tree.find_all(exp.Table):
        # Only FROM and JOIN items; INSERT or UPDATE targets are not joined.
        if not isinstance(table.parent, (exp.From, exp.Join)) or not table.name:
            continue
        if not table.db and fold(table.name) in ctes:
            continue
        key = catalog.key_for(table.name, table.db)
        # One table named twice appears once; names the catalog left out
        # because they differ only in case stay apart, as they are apart
        # in the database.
        same = key if fold(key) in catalog.case_clashes else fold(key)
        if same in seen:
            continue
        seen.add(same)
        shown = f"{table.db}.{table.name}" if table.db else table.name
        found.append(QueryTable(shown=shown, key=key))
    if not found:
        raise UserError("the statement names no table in a FROM or JOIN clause")
    return found
