"""dravik-plan: plans one SQL statement the way the DRAVIK pipeline does.

Reads true row counts from a catalog (a CSV file, by default the TPC-H
scale-factor-1 sizes shipped in this package, or a live PostgreSQL database),
loads them into a _varnith.TableSizeEstimator, finds the tables of the
statement's FROM and JOIN clauses, and prints their noisy sizes, the join
order and the statement after _dravik.sort_query. Run it as `dravik-plan`
or `python -m dravik_plan`; it needs the `demo` extra (sqlglot, psycopg).
"""

from importlib.metadata import PackageNotFoundError, version

try:
    __version__ = version("dravik-native")
except PackageNotFoundError:  # a source tree that was never installed
    __version__ = "0+unknown"

