"""Fixtures of the planner's tests; the helpers live in plan_helpers."""

from plan_helpers import pg_cluster  # noqa: F401  (a session fixture)
