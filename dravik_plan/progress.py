"""A row counter for long catalog reads, shown only on a terminal."""

from __future__ import annotations

from typing import TextIO

# About half a second of CSV parsing between updates; catalogs smaller than
# this read too fast to need a counter at all.
EVERY = 1 << 16


class Progress:
    """Counts rows and, when `stream` is a terminal, rewrites one status
    line every EVERY rows; `done` erases it. In a pipe or a file, or when
    `quiet`, it writes nothing, so logs and captured output stay clean."""

    def __init__(self, stream: TextIO, label: str, quiet: bool = False) -> None:
        self._stream = stream
        self._label = label
        self._live = not quiet and stream.isatty()
        self._shown = False
        self.count = 0

    def step(self) -> None:
        self.count += 1
        if self._live and self.count % EVERY == 0:
            self._stream.write(f"\r{self._label}: {self.count:,} rows ...")
            self._stream.flush()
            self._shown = True

    def done(self) -> None:
        if self._shown:
            self._stream.write("\r\033[K")
            self._stream.flush()
            self._shown = False
