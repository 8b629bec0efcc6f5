"""Writes the stub packages _varnith-stubs and _dravik-stubs for the modules
that this interpreter imports into OUTDIR: pybind11-stubgen's output, with
the one type it gets wrong for these modules made true.

pybind11 names every signed 64-bit integer parameter (counts:
`noisy_count(true_count)`, the counts of `load`) `SupportsInt |
SupportsIndex`, which a float satisfies through its __int__; the modules
refuse floats there, even 2.0. The stubs name what they take: an int, a bool
or anything with __index__. Both scripts/gen-stubs and the wheel's stub check
run this, so the checked-in stubs are compared with like.

Usage: python scripts/stubgen.py OUTDIR   (run from outside the source tree)
"""

import pathlib
import subprocess
import sys

COUNT_AS_SIGNED = "typing.SupportsInt | typing.SupportsIndex"
COUNT_AS_TAKEN = "typing.SupportsIndex"


def main() -> int:
    out = pathlib.Path(sys.argv[1])
    subprocess.run([sys.executable, "-m", "pybind11_stubgen", "_varnith", "_dravik",
                    "--root-suffix=-stubs", "-o", str(out), "--exit-code"],
                   check=True, stdout=subprocess.DEVNULL)
    stub = out / "_varnith-stubs" / "__init__.pyi"
    text = stub.read_text()
    if COUNT_AS_SIGNED not in text:
        print(f"error: {stub} names no count as {COUNT_AS_SIGNED!r}; "
              "pybind11-stubgen changed, check the count types by hand", file=sys.stderr)
        return 1
    stub.write_text(text.replace(COUNT_AS_SIGNED, COUNT_AS_TAKEN))
    return 0


if __name__ == "__main__":
    sys.exit(main())
