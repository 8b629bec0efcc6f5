"""Tables for running the public corpus's statements (../shared/corpus):
only where the corpus's own sources define them, never guessed.

- TPC-H (tpch.sql0): the eight tables of the TPC-H benchmark's definition, with a
  small fixed-seed filling whose values meet the queries' predicates
  (segments, regions, dates, ship modes), so that most queries return rows.
- sqlglot's optimizer fixtures (sqlglot_optimizer.sql0): the tables x(a, b),
  y(b, c) and z(b, c) that sqlglot's optimizer tests declare for them.

Spider's statements need the Spider databases, and TPC-DS's its 24 tables;
neither ships with the corpus, so those statements fail on every engine
and count as not run.
"""

from __future__ import annotations

import datetime
import random

REGIONS = ["AFRICA", "AMERICA", "ASIA", "EUROPE", "MIDDLE EAST"]
NATIONS = [  # (name, region key), as the benchmark numbers them
    ("ALGERIA", 0), ("ARGENTINA", 1), ("BRAZIL", 1), ("CANADA", 1), ("EGYPT", 4), ("ETHIOPIA", 0),
    ("FRANCE", 3), ("GERMANY", 3), ("INDIA", 2), ("INDONESIA", 2), ("IRAN", 4), ("IRAQ", 4), ("JAPAN", 2),
    ("JORDAN", 4), ("KENYA", 0), ("MOROCCO", 0), ("MOZAMBIQUE", 0), ("PERU", 1), ("CHINA", 2),
    ("ROMANIA", 3), ("SAUDI ARABIA", 4), ("VIETNAM", 2), ("RUSSIA", 3), ("UNITED KINGDOM", 3),
    ("UNITED STATES", 1),
]
SEGMENTS = ["AUTOMOBILE", "BUILDING", "FURNITURE", "HOUSEHOLD", "MACHINERY"]
PRIORITIES = ["1-URGENT", "2-HIGH", "3-MEDIUM", "4-NOT SPECIFIED", "5-LOW"]
SHIP_MODES = ["AIR", "AIR REG", "FOB", "MAIL", "RAIL", "SHIP", "TRUCK"]
INSTRUCTIONS = ["DELIVER IN PERSON", "COLLECT COD", "NONE", "TAKE BACK RETURN"]
CONTAINERS = ["SM CASE", "SM BOX", "SM PACK", "SM PKG", "MED BAG", "MED BOX", "MED PKG", "MED PACK",
              "LG CASE", "LG BOX", "LG PACK", "LG PKG", "JUMBO PKG", "WRAP CASE"]
TYPES = ["ECONOMY ANODIZED STEEL", "PROMO BURNISHED COPPER", "STANDARD POLISHED BRASS",
         "LARGE BRUSHED BRASS", "MEDIUM PLATED TIN", "SMALL PLATED NICKEL", "PROMO POLISHED STEEL"]
COLORS = ["forest", "green", "lime", "almond", "blue", "khaki", "navy", "ivory"]

TPCH_COLUMNS = {
    "region": [("r_regionkey", "INTEGER"), ("r_name", "CHAR(25)"), ("r_comment", "VARCHAR(152)")],
    "nation": [("n_nationkey", "INTEGER"), ("n_name", "CHAR(25)"), ("n_regionkey", "INTEGER"),
               ("n_comment", "VARCHAR(152)")],
    "part": [("p_partkey", "INTEGER"), ("p_name", "VARCHAR(55)"), ("p_mfgr", "CHAR(25)"), ("p_brand", "CHAR(10)"),
             ("p_type", "VARCHAR(25)"), ("p_size", "INTEGER"), ("p_container", "CHAR(10)"),
             ("p_retailprice", "DECIMAL(15,2)"), ("p_comment", "VARCHAR(23)")],
    "supplier": [("s_suppkey", "INTEGER"), ("s_name", "CHAR(25)"), ("s_address", "VARCHAR(40)"),
                 ("s_nationkey", "INTEGER"), ("s_phone", "CHAR(15)"), ("s_acctbal", "DECIMAL(15,2)"),
                 ("s_comment", "VARCHAR(101)")],
    "partsupp": [("ps_partkey", "INTEGER"), ("ps_suppkey", "INTEGER"), ("ps_availqty", "INTEGER"),
                 ("ps_supplycost", "DECIMAL(15,2)"), ("ps_comment", "VARCHAR(199)")],
    "customer": [("c_custkey", "INTEGER"), ("c_name", "VARCHAR(25)"), ("c_address", "VARCHAR(40)"),
                 ("c_nationkey", "INTEGER"), ("c_phone", "CHAR(15)"), ("c_acctbal", "DECIMAL(15,2)"),
                 ("c_mktsegment", "CHAR(10)"), ("c_comment", "VARCHAR(117)")],
    "orders": [("o_orderkey", "INTEGER"), ("o_custkey", "INTEGER"), ("o_orderstatus", "CHAR(1)"),
               ("o_totalprice", "DECIMAL(15,2)"), ("o_orderdate", "DATE"), ("o_orderpriority", "CHAR(15)"),
               ("o_clerk", "CHAR(15)"), ("o_shippriority", "INTEGER"), ("o_comment", "VARCHAR(79)")],
    "lineitem": [("l_orderkey", "INTEGER"), ("l_partkey", "INTEGER"), ("l_suppkey", "INTEGER"),
                 ("l_linenumber", "INTEGER"), ("l_quantity", "DECIMAL(15,2)"), ("l_extendedprice", "DECIMAL(15,2)"),
                 ("l_discount", "DECIMAL(15,2)"), ("l_tax", "DECIMAL(15,2)"), ("l_returnflag", "CHAR(1)"),
                 ("l_linestatus", "CHAR(1)"), ("l_shipdate", "DATE"), ("l_commitdate", "DATE"),
                 ("l_receiptdate", "DATE"), ("l_shipinstruct", "CHAR(25)"), ("l_shipmode", "CHAR(10)"),
                 ("l_comment", "VARCHAR(44)")],
}


def _date(r: random.Random) -> str:
    return str(datetime.date(1992, 1, 1) + datetime.timedelta(days=r.randrange(0, 2400)))


def tpch_rows(seed: int = 5) -> dict[str, list[tuple]]:
    r = random.Random(seed)
    parts, suppliers, customers, orders = 30, 10, 25, 60
    rows: dict[str, list[tuple]] = {
        "region": [(i, n, f"region {n.lower()}") for i, n in enumerate(REGIONS)],
        "nation": [(i, n, rk, f"nation {i}") for i, (n, rk) in enumerate(NATIONS)],
        "part": [(k, f"{r.choice(COLORS)} {r.choice(COLORS)} {r.choice(COLORS)}", f"Manufacturer#{1 + k % 5}",
                  f"Brand#{1 + k % 5}{1 + k % 4}", r.choice(TYPES), r.choice([1, 3, 9, 14, 15, 19, 23, 36, 45, 49]),
                  r.choice(CONTAINERS), round(900 + k * 1.5, 2), f"part {k}") for k in range(1, parts + 1)],
        "supplier": [(k, f"Supplier#{k:09d}", f"addr {k}", r.randrange(25), f"{10 + k}-123-456-7890",
                      round(r.uniform(-999, 9999), 2),
                      "Customer Complaints" if k == 3 else f"supplier {k}") for k in range(1, suppliers + 1)],
        "customer": [(k, f"Customer#{k:09d}", f"addr {k}", r.randrange(25),
                      f"{r.choice([13, 31, 23, 29, 30, 18, 17])}-555-{k:03d}-0000", round(r.uniform(-999, 9999), 2),
                      r.choice(SEGMENTS), f"customer {k}") for k in range(1, customers + 1)],
    }
    rows["partsupp"] = [(p, s, r.randrange(1, 9999), round(r.uniform(1, 1000), 2), f"ps {p} {s}")
                        for p in range(1, parts + 1) for s in r.sample(range(1, suppliers + 1), 2)]
    rows["orders"], rows["lineitem"] = [], []
    for o in range(1, orders + 1):
        date = _date(r)
        rows["orders"].append((o, r.randrange(1, customers + 1), r.choice("OFP"), round(r.uniform(1000, 400000), 2),
                               date, r.choice(PRIORITIES), f"Clerk#{r.randrange(1000):09d}", 0,
                               r.choice(["special requests", "regular", "pending deposits"])))
        for line in range(1, r.randrange(1, 6)):
            ship = datetime.date.fromisoformat(date) + datetime.timedelta(days=r.randrange(1, 120))
            rows["lineitem"].append((
                o, r.randrange(1, parts + 1), r.randrange(1, suppliers + 1), line, r.randrange(1, 51),
                round(r.uniform(900, 100000), 2), r.choice([0.0, 0.02, 0.05, 0.06, 0.07, 0.1]),
                r.choice([0.0, 0.02, 0.04, 0.08]), r.choice("RAN"), r.choice("OF"), str(ship),
                str(ship + datetime.timedelta(days=r.randrange(-30, 30))),
                str(ship + datetime.timedelta(days=r.randrange(1, 30))), r.choice(INSTRUCTIONS),
                r.choice(SHIP_MODES), f"line {o} {line}"))
    return rows


# sqlglot's optimizer tests: x(a INT, b INT), y(b INT, c INT), z(b INT, c INT).
XYZ_COLUMNS = {"x": [("a", "INTEGER"), ("b", "INTEGER")], "y": [("b", "INTEGER"), ("c", "INTEGER")],
               "z": [("b", "INTEGER"), ("c", "INTEGER")]}
XYZ_ROWS = {
    "x": [(1, 2), (2, 2), (3, None), (None, 1), (2, 5)],
    "y": [(2, 7), (1, 1), (5, None), (2, 3)],
    "z": [(1, 4), (2, 2), (None, 9)],
}


def corpus_tables() -> dict[str, tuple[list, list]]:
    """name: (columns, rows), in the shape the engines take."""
    rows = tpch_rows()
    out = {name: (cols, rows[name]) for name, cols in TPCH_COLUMNS.items()}
    out.update({name: (cols, XYZ_ROWS[name]) for name, cols in XYZ_COLUMNS.items()})
    return out
