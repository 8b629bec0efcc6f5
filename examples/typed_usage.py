"""Every public name of _varnith and _dravik, with the types a caller sees.

CI runs `mypy --strict` on this file against the installed wheel, so a
stub that drifts from the modules, or a stub package missing from the
wheel, fails there. It also runs as a plain script.
"""

from __future__ import annotations

import _dravik
import _varnith
from _varnith import TableEntry, TableSizeEstimator


def plan(catalog: list[tuple[str, int]], tables: list[str]) -> list[str]:
    est: TableSizeEstimator = TableSizeEstimator(epsilon=0.5)
    est.load(catalog)
    count: int = est.table_count
    eps: float = est.epsilon
    size: int = est.noisy_size("users")
    assert count == len(catalog) and eps == 0.5 and size >= 100
    snapshot: list[TableEntry] = est.heap_snapshot()
    for entry in snapshot:
        name: str = entry.table_name
        noisy: int = entry.noisy_size
        print(f"{name:<10} {noisy:>6}  {entry!r}")
    return est.join_order(tables)


def main() -> None:
    doc: str | None = _varnith.__doc__
    assert doc is not None and _dravik.__doc__ is not None
    sample: float = _varnith.laplace_sample(scale=1.0)
    noisy: int = _varnith.noisy_count(100, epsilon=0.5, sensitivity=1.0)
    assert sample >= 0.0 and noisy >= 100
    order = plan([("users", 100), ("orders", 200), ("products", 50)],
                 ["orders", "users", "products"])
    print("join order:", order)
    sorted_sql: str = _dravik.sort_query(sql="SELECT salary, name, age FROM employees")
    print(sorted_sql)


if __name__ == "__main__":
    main()
