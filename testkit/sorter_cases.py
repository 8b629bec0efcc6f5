"""Reads sorter_cases.tsv, the table of what the sorter must return (its
header says how a row is written), for the Python tests and benchmarks;
sorter_cases.h reads the same file for the C++ ones."""

from __future__ import annotations

import pathlib
import re
import zlib
from dataclasses import dataclass

import long_inputs

TABLE = pathlib.Path(__file__).with_name("sorter_cases.tsv")
LONG_INPUT_BYTES = 4 << 20  # the size the tests build long inputs at
REWRITTEN = "rewritten"


class TableError(ValueError):
    pass


@dataclass(frozen=True)
class Case:
    line: int  # in sorter_cases.tsv
    group: str
    reason: str  # REWRITTEN, or the rule that leaves the input unchanged
    sql: bytes  # empty for a long input
    output: bytes | None  # the rewrite; None when unchanged or long
    shape: str | None  # the long_inputs shape that builds the input
    crc32: int | None = None  # of that input, as the row gives it

    @property
    def label(self) -> str:
        return f"{TABLE.name}:{self.line} [{self.group}]"

    def build(self) -> tuple[bytes, bytes]:
        """The input and what the sorter must return for it."""
        if self.shape is None:
            return self.sql, self.sql if self.output is None else self.output
        sql, rewrite = long_inputs.SHAPES[self.shape](LONG_INPUT_BYTES)
        if zlib.crc32(sql) != self.crc32:
            raise TableError(f"{self.label}: the shape {self.shape} builds crc32={zlib.crc32(sql):08x}, "
                             "the row says otherwise: long_inputs.py and .h differ, or the row is stale")
        if (rewrite is None) == (self.reason == REWRITTEN):
            raise TableError(f"{self.label}: the shape {self.shape} and the row disagree on a rewrite")
        return sql, sql if rewrite is None else rewrite


_ESCAPE = re.compile(rb"\\(?:x([0-9a-fA-F]{2})|u([0-9a-fA-F]{4})|(.)|$)", re.DOTALL)
_SIMPLE = {b"\\": b"\\", b"t": b"\t", b"n": b"\n", b"r": b"\r", b"v": b"\v", b"f": b"\f", b"0": b"\0", b"&": b""}
_SHAPE = re.compile(rb"@([a-z0-9_]+)")
_CRC32 = re.compile(rb"crc32=([0-9a-fA-F]{8})")
_RAW_CONTROL = re.compile(rb"[\x00-\x08\x0a-\x1f\x7f]")
_REASON = re.compile(rb"[a-z]+(?: [a-z]+)*")


def unescape(cell: bytes, where: str) -> bytes:
    def one(m: re.Match[bytes]) -> bytes:
        if m.group(1):
            return bytes([int(m.group(1), 16)])
        if m.group(2):
            return chr(int(m.group(2), 16)).encode("utf-8", "surrogatepass")
        e = m.group(3)
        if e in _SIMPLE:
            return _SIMPLE[e]
        if e is None:
            raise TableError(f"{where}: a cell ends in a lone \\")
        if e in (b"x", b"u"):
            raise TableError(f"{where}: \\{e.decode()} takes {'two' if e == b'x' else 'four'} hex digits")
        raise TableError(f"{where}: unknown escape {m.group(0).decode(errors='replace')}")

    if cell.endswith(b" "):
        raise TableError(f"{where}: a cell ends in a space; write it as \\x20")
    return _ESCAPE.sub(one, cell)


def read(path: pathlib.Path = TABLE) -> list[Case]:
    """The table at path, which must have a row for every long-input shape."""
    cases = parse(path.read_bytes())
    rowless = set(long_inputs.SHAPES) - {c.shape for c in cases}
    if rowless:
        raise TableError(f"{TABLE.name}: no row for the shapes {', '.join(sorted(rowless))}")
    return cases


def parse(data: bytes) -> list[Case]:
    """The rows of a table's text."""
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise TableError(f"{TABLE.name}: not UTF-8 at byte {e.start}; write such bytes as \\xHH") from None
    cases, seen, group = [], {}, ""
    for number, line in enumerate(data.split(b"\n"), start=1):
        where = f"{TABLE.name}:{number}"
        if _RAW_CONTROL.search(line):
            raise TableError(f"{where}: a raw control byte; write it as an escape")
        if not line.strip(b" \t") or line.startswith(b"#"):
            continue
        if line.startswith(b"[") and line.endswith(b"]"):
            group = line[1:-1].decode()
            continue
        cells = [c for c in line.split(b"\t") if c]
        if not _REASON.fullmatch(line.split(b"\t")[0]):
            raise TableError(f"{where}: a row starts with its reason, in lower-case words")
        reason = cells[0].decode()
        shape = _SHAPE.fullmatch(cells[1]) if len(cells) > 1 else None
        want = 3 if shape or reason == REWRITTEN else 2
        if len(cells) != want:
            raise TableError(f"{where}: {len(cells)} cells; a {'long input' if shape else reason} row has {want}")
        if shape:
            key = cells[1]
            crc = _CRC32.fullmatch(cells[2])
            if crc is None:
                raise TableError(f"{where}: a long input's third cell is crc32= and eight hex digits")
            case = Case(number, group, reason, b"", None, shape.group(1).decode(), int(crc.group(1), 16))
            if case.shape not in long_inputs.SHAPES:
                raise TableError(f"{where}: no shape {case.shape} in long_inputs.py")
        else:
            sql = key = unescape(cells[1], where)
            output = unescape(cells[2], where) if want == 3 else None
            if output == sql:
                raise TableError(f"{where}: a rewrite that changes nothing; give the rule that refuses")
            case = Case(number, group, reason, sql, output, None)
        if key in seen:
            raise TableError(f"{where}: an input written twice (first on line {seen[key]})")
        seen[key] = number
        cases.append(case)
    return cases
