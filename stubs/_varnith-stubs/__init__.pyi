"""
        Varnith — Differentially private table size estimator.

        Adds Laplace(sensitivity/epsilon) noise to table row-count estimates
        from pg_class and stores them in a hash map + min-heap.  The map
        drives smallest-first join ordering in the DRAVIK pipeline without ever
        storing or exposing true table sizes.
    
"""
from __future__ import annotations
import collections.abc
import typing
__all__: list[str] = ['TableEntry', 'TableSizeEstimator', 'laplace_sample', 'noisy_count']
class TableEntry:
    def __repr__(self) -> str:
        ...
    @property
    def noisy_size(self) -> int:
        ...
    @property
    def table_name(self) -> str:
        ...
class TableSizeEstimator:
    def __init__(self, epsilon: typing.SupportsFloat | typing.SupportsIndex = 0.5) -> None:
        """
                    Create a TableSizeEstimator.
        
                    Args:
                        epsilon (float): Privacy budget (default 0.5).
                                         Smaller => more Laplace noise => more privacy.
        """
    def heap_snapshot(self) -> list[TableEntry]:
        """
                    Return all tracked tables sorted smallest → largest as TableEntry objects.
                    Non-destructive — the internal heap is unchanged.
        
                    Returns:
                        list[TableEntry]: Sorted snapshot of the heap.
        """
    def join_order(self, tables: collections.abc.Sequence[str]) -> list[str]:
        """
                    Return the given table names sorted smallest-first using noisy estimates.
                    Tables not in the map are sorted last.
        
                    Args:
                        tables (list[str]): Table names from a FROM/JOIN clause.
                    Returns:
                        list[str]: Same names reordered smallest → largest.
        
                    Example:
                        >>> est.join_order(["orders", "users", "products"])
                        ['products', 'users', 'orders']
        """
    def load(self, catalog: collections.abc.Sequence[tuple[str, typing.SupportsIndex]]) -> None:
        """
                    Load raw catalog row-count estimates, apply Laplace noise, and
                    rebuild the internal hash map and min-heap.
        
                    Args:
                        catalog (list[tuple[str, int]]): List of (table_name, true_row_count)
                                                         pairs, e.g. from pg_class.reltuples.
                    Example:
                        >>> est.load([("users", 100), ("orders", 200), ("products", 50)])
        """
    def noisy_size(self, table_name: str) -> int:
        """
                    Look up the noisy estimate for a single table.
        
                    Args:
                        table_name (str): Table name (case-insensitive).
                    Returns:
                        int: Noisy row count, or -1 if the table is not in the map.
        """
    @property
    def epsilon(self) -> float:
        """
        Privacy budget this estimator was constructed with.
        """
    @property
    def table_count(self) -> int:
        """
        Number of tables currently tracked in the estimator.
        """
def laplace_sample(scale: typing.SupportsFloat | typing.SupportsIndex) -> float:
    """
            Draw one non-negative sample from Laplace(0, scale).
    
            Uses the inverse-CDF method then takes the absolute value so the
            result is always >= 0 (table sizes cannot be negative).
    
            Args:
                scale (float): b = sensitivity / epsilon.  Must be > 0.
            Returns:
                float: Non-negative Laplace sample.
    """
def noisy_count(true_count: typing.SupportsIndex, epsilon: typing.SupportsFloat | typing.SupportsIndex, sensitivity: typing.SupportsFloat | typing.SupportsIndex = 1.0) -> int:
    """
            Add Laplace noise to a true row count and return a non-negative integer.
    
            Satisfies epsilon-differential privacy for the given sensitivity.
    
            Args:
                true_count (int):    Raw row count (e.g. from pg_class.reltuples).
                epsilon (float):     Privacy budget.  Smaller => more noise.
                sensitivity (float): Query sensitivity, default 1 (one row).
            Returns:
                int: Noisy, non-negative row-count estimate.
    """
