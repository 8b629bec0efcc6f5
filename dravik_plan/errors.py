"""The one exception type of the planner."""


class UserError(Exception):
    """A mistake in the input; reported as one line, never a traceback."""
