// The user-facing docstrings of _varnith, kept verbatim (indentation,
// blank lines and the UTF-8 em dash and arrows are part of the text).
#pragma once

namespace varnith_doc {

// Holds the help text that Python users of _varnith see, one constant per documented item, with no
// logic of its own. Each constant points to a null-terminated literal with static storage, so a
// binding may keep the pointer for the life of the program. As inline variables they can be
// included by several sources and still be one object each. The texts lean on one another: kLoad
// supplies the row counts behind the kJoinOrder example, and kLaplaceSample describes the noise
// that kNoisyCount adds.
inline constexpr const char* kModule =
    "\n"
    "        Varnith \u2014 Differentially private table size estimator.\n"
    "\n"
    "        Adds Laplace(sensitivity/epsilon) noise to table row-count estimates\n"
    "        from pg_class and stores them in a hash map + min-heap.  The heap\n"
    "        drives smallest-first join ordering in the DRAVIK pipeline without ever\n"
    "        storing or exposing true table sizes.\n"
    "    ";

// The absolute value of a Laplace(0, b) draw is exponential with mean b, so noise only raises a
// count. Sensitivity 1 and epsilon 0.5 give b = 2, an average of 2 rows added.
inline constexpr const char* kLaplaceSample =
    "\n"
    "        Draw one non-negative sample from Laplace(0, scale).\n"
    "\n"
    "        Uses the inverse-CDF method then takes the absolute value so the\n"
    "        result is always >= 0 (table sizes cannot be negative).\n"
    "\n"
    "        Args:\n"
    "            scale (float): b = sensitivity / epsilon.  Must be > 0.\n"
    "        Returns:\n"
    "            float: Non-negative Laplace sample.\n"
    "        ";

// Must agree with fuzz::noise_bounds: a count of 100 at scale 2 may come back as 100 to 175, and a
// negative count never gives less than 0.
inline constexpr const char* kNoisyCount =
    "\n"
    "        Add Laplace noise to a true row count and return a non-negative integer.\n"
    "\n"
    "        Satisfies epsilon-differential privacy for the given sensitivity.\n"
    "\n"
    "        Args:\n"
    "            true_count (int):    Raw row count (e.g. from pg_class.reltuples).\n"
    "            epsilon (float):     Privacy budget.  Smaller => more noise.\n"
    "            sensitivity (float): Query sensitivity, default 1 (one row).\n"
    "        Returns:\n"
    "            int: Noisy, non-negative row-count estimate.\n"
    "        ";

// Indented 12 spaces instead of 8. Python's inspect.cleandoc strips the smallest common margin, so
// one line with fewer spaces would shift all the others.
inline constexpr const char* kInit =
    "\n"
    "            Create a TableSizeEstimator.\n"
    "\n"
    "            Args:\n"
    "                epsilon (float): Privacy budget (default 0.5).\n"
    "                                 Smaller => more Laplace noise => more privacy.\n"
    "            ";

inline constexpr const char* kLoad =
    "\n"
    "            Load raw catalog row-count estimates, apply Laplace noise, and\n"
    "            rebuild the internal hash map and min-heap.\n"
    "\n"
    "            Args:\n"
    "                catalog (list[tuple[str, int]]): List of (table_name, true_row_count)\n"
    "                                                 pairs, e.g. from pg_class.reltuples.\n"
    "            Example:\n"
    "                >>> est.load([(\"users\", 100), (\"orders\", 200), (\"products\", 50)])\n"
    "            ";

// -1 cannot be mistaken for an estimate, because noisy counts are non-negative.
inline constexpr const char* kNoisySize =
    "\n"
    "            Look up the noisy estimate for a single table.\n"
    "\n"
    "            Args:\n"
    "                table_name (str): Table name (case-insensitive).\n"
    "            Returns:\n"
    "                int: Noisy row count, or -1 if the table is not in the map.\n"
    "            ";

// The example output follows the kLoad counts 50, 100 and 200. Sorting uses noisy values, so close
// counts can swap.
inline constexpr const char* kJoinOrder =
    "\n"
    "            Return the given table names sorted smallest-first using noisy estimates.\n"
    "            Tables not in the map are sorted last.\n"
    "\n"
    "            Args:\n"
    "                tables (list[str]): Table names from a FROM/JOIN clause.\n"
    "            Returns:\n"
    "                list[str]: Same names reordered smallest \u2192 largest.\n"
    "\n"
    "            Example:\n"
    "                >>> est.join_order([\"orders\", \"users\", \"products\"])\n"
    "                ['products', 'users', 'orders']\n"
    "            ";

inline constexpr const char* kHeapSnapshot =
    "\n"
    "            Return all tracked tables sorted smallest \u2192 largest as TableEntry objects.\n"
    "            Non-destructive \u2014 the internal heap is unchanged.\n"
    "\n"
    "            Returns:\n"
    "                list[TableEntry]: Sorted snapshot of the heap.\n"
    "            ";

// A single line, so it needs no leading newline or margin.
inline constexpr const char* kTableCount =
    "Number of tables currently tracked in the estimator.";
inline constexpr const char* kEpsilon =
    "Privacy budget this estimator was constructed with.";

}  // namespace varnith_doc
