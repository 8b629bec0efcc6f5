// The user-facing docstrings of _dravik, kept verbatim: indentation, blank
// lines, the UTF-8 em dash and the trailing blanks before each closing
// delimiter are part of the text.
#pragma once

namespace dravik_doc {

inline constexpr const char* kModule = R"doc(
        DRAVIK — Selvenic column sorter.

        Alphabetically sorts the SELECT column list of a SQL statement
        (case-insensitive) to improve AST parse-cache locality and reduce
        side-channel leakage from column ordering.
    )doc";

inline constexpr const char* kSortQuery = R"doc(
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
        )doc";

}  // namespace dravik_doc
