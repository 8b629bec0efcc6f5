"""The README and the changelog speak of the product alone: they are the
package's public page, read by people who have none of the places the
project is built in, and by users of a first release."""

from __future__ import annotations

import pathlib
import re

import pytest

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]

# What a reader outside the project cannot reach or has never had.
FORBIDDEN = [
    # tools, machines and package sources of the team's own setup
    ("README.md", r"`issues` tool"),
    ("README.md", r"team's (?:machines|index|package index)"),
    ("README.md", r"package mirror"),
    # the kernel release of the machine bench/run measured on
    ("README.md", r"Measured by [^\n]*Linux \d[^;\n]*"),
    # earlier behaviour of a release that has no predecessor
    ("README.md", r"\bused to (?:give|pass|be)\b|\bused before\b|\breplaces an earlier\b"),
    ("CHANGELOG.md", r"\bused to\b|\bno longer\b|\bBefore,|\(was [^)]*\)|, was \d|\bis gone\b"),
]


@pytest.mark.parametrize("name, pattern", FORBIDDEN)
def test_docs_name_no_internal_place_and_no_earlier_behaviour(name: str, pattern: str) -> None:
    text = (CHECKOUT / name).read_text()
    found = [m.group(0) for m in re.finditer(pattern, text)]
    assert found == [], f"{name}: {found}"
