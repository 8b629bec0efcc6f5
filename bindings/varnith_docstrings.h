// The user-facing docstrings of _varnith, kept verbatim: indentation, blank
// lines, the UTF-8 em dash and arrows and the trailing blanks before each
// closing delimiter are part of the text.
#pragma once

namespace varnith_doc {

// Bound as the module's __doc__. The raw string begins with the newline after its opening
// parenthesis, so the Python text starts with a line break. Editing the indentation changes what
// help() has to work with.
inline constexpr const char* kModule = R"doc(
        Varnith — Differentially private table size estimator.

        Adds Laplace(sensitivity/epsilon) noise to table row-count estimates
        from pg_class and stores them in a hash map + min-heap.  The map
        drives smallest-first join ordering in the DRAVIK pipeline without ever
        storing or exposing true table sizes.
    )doc";

// The binding gives scale no default, so callers work out b themselves: sensitivity 1.0 with
// epsilon 0.5 gives 2.0.
inline constexpr const char* kLaplaceSample = R"doc(
        Draw one non-negative sample from Laplace(0, scale).

        Uses the inverse-CDF method then takes the absolute value so the
        result is always >= 0 (table sizes cannot be negative).

        Args:
            scale (float): b = sensitivity / epsilon.  Must be > 0.
        Returns:
            float: Non-negative Laplace sample.
        )doc";

// The default quoted for sensitivity repeats py::arg("sensitivity") = 1.0 in the binding, so
// change both together. epsilon has no default here, unlike in the estimator's constructor.
inline constexpr const char* kNoisyCount = R"doc(
        Add Laplace noise to a true row count and return a non-negative integer.

        Satisfies epsilon-differential privacy for the given sensitivity.

        Args:
            true_count (int):    Raw row count (e.g. from pg_class.reltuples).
            epsilon (float):     Privacy budget.  Smaller => more noise.
            sensitivity (float): Query sensitivity, default 1 (one row).
        Returns:
            int: Noisy, non-negative row-count estimate.
        )doc";

// The 0.5 must match py::arg("epsilon") in the binding. A second __init__ on a constructed
// instance raises TypeError, so another epsilon needs a new object.
inline constexpr const char* kInit = R"doc(
            Create a TableSizeEstimator.

            Args:
                epsilon (float): Privacy budget (default 0.5).
                                 Smaller => more Laplace noise => more privacy.
            )doc";

// The argument caster reads the whole catalog before the native load runs, so one bad pair raises
// TypeError and leaves the estimator as it was. The quotes and parentheses in the example are
// harmless, because only the doc delimiter ends the raw string.
inline constexpr const char* kLoad = R"doc(
            Load raw catalog row-count estimates, apply Laplace noise, and
            rebuild the internal hash map and min-heap.

            Args:
                catalog (list[tuple[str, int]]): List of (table_name, true_row_count)
                                                 pairs, e.g. from pg_class.reltuples.
            Example:
                >>> est.load([("users", 100), ("orders", 200), ("products", 50)])
            )doc";

// An unknown name is reported through the return value, so callers must test for -1 before using
// the result as a size.
inline constexpr const char* kNoisySize = R"doc(
            Look up the noisy estimate for a single table.

            Args:
                table_name (str): Table name (case-insensitive).
            Returns:
                int: Noisy row count, or -1 if the table is not in the map.
            )doc";

// The caster copies the names, so the caller's own list keeps its order. The example follows from
// the counts in load's example: 50, 100, 200.
inline constexpr const char* kJoinOrder = R"doc(
            Return the given table names sorted smallest-first using noisy estimates.
            Tables not in the map are sorted last.

            Args:
                tables (list[str]): Table names from a FROM/JOIN clause.
            Returns:
                list[str]: Same names reordered smallest → largest.

            Example:
                >>> est.join_order(["orders", "users", "products"])
                ['products', 'users', 'orders']
            )doc";

// The binding takes a const estimator, and TableEntry exposes its two fields as read-only
// properties.
inline constexpr const char* kHeapSnapshot = R"doc(
            Return all tracked tables sorted smallest → largest as TableEntry objects.
            Non-destructive — the internal heap is unchanged.

            Returns:
                list[TableEntry]: Sorted snapshot of the heap.
            )doc";

// A property docstring, kept to one line without the surrounding blanks of the raw strings.
inline constexpr const char* kTableCount =
    "Number of tables currently tracked in the estimator.";
// Read-only in Python: the binding defines no setter.
inline constexpr const char* kEpsilon =
    "Privacy budget this estimator was constructed with.";

}  // namespace varnith_doc
