"""Fixtures of the planner's tests: the throwaway PostgreSQL server comes
from the shared test support; the planner helpers live in plan_helpers."""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))

from server_fixtures import pg_cluster  # noqa: E402, F401  (a session fixture)
