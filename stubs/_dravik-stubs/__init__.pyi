"""
        DRAVIK — Selvenic column sorter.

        Alphabetically sorts the SELECT column list of a SQL statement
        (case-insensitive) to improve AST parse-cache locality and reduce
        side-channel leakage from column ordering.
    
"""
from __future__ import annotations
__all__: list[str] = ['sort_query']
def sort_query(sql: str) -> str:
    """
            Sort the SELECT column list of a SQL query alphabetically.
    
            Args:
                sql (str): Input SQL string.
    
            Returns:
                str: SQL with SELECT columns sorted alphabetically.
                     Returns the original string unchanged if no SELECT list
                     is found (e.g. SELECT * or non-SELECT statements).
    
            Example:
                >>> sort_query("SELECT salary, name, age FROM employees")
                'SELECT age, name, salary FROM employees'
    """
