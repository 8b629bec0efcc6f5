"""The typical use of _varnith and _dravik on a small shipped catalog."""
import csv
import pathlib

import _dravik
import _varnith

CATALOG = pathlib.Path(__file__).with_name("catalog_small.csv")

with CATALOG.open(newline="") as f:
    catalog = [(row["table_name"], int(row["row_count"])) for row in csv.DictReader(f)]

est = _varnith.TableSizeEstimator(0.5)
est.load(catalog)
print("noisy size of users:", est.noisy_size("users"))
print("join order:", est.join_order(["orders", "users", "products"]))
for entry in est.heap_snapshot():
    print(" ", entry)
print(_dravik.sort_query("SELECT salary, name, age FROM employees"))
