// Python binding of the SELECT-list sorter; the rewrite itself lives in
// sort_query.cpp.
#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

#include "dravik/sort_query.h"

namespace py = pybind11;

namespace {

constexpr const char* kModuleDoc =
    "\n"
    "        DRAVIK \u2014 Selvenic column sorter.\n"
    "\n"
    "        Alphabetically sorts the SELECT column list of a SQL statement\n"
    "        (case-insensitive) to improve AST parse-cache locality and reduce\n"
    "        side-channel leakage from column ordering.\n"
    "    ";

constexpr const char* kSortQueryDoc =
    "\n"
    "        Sort the SELECT column list of a SQL query alphabetically.\n"
    "\n"
    "        Args:\n"
    "            sql (str): Input SQL string.\n"
    "\n"
    "        Returns:\n"
    "            str: SQL with SELECT columns sorted alphabetically.\n"
    "                 Returns the original string unchanged if no SELECT list\n"
    "                 is found (e.g. SELECT * or non-SELECT statements).\n"
    "\n"
    "        Example:\n"
    "            >>> sort_query(\"SELECT salary, name, age FROM employees\")\n"
    "            'SELECT age, name, salary FROM employees'\n"
    "        ";

}  // namespace

PYBIND11_MODULE(_dravik, m) {
  m.doc() = kModuleDoc;
  // A view of the argument's bytes avoids copying large statements; the
  // sorter only reads them and no Python code runs meanwhile.
  m.def("sort_query",
        [](std::string_view sql) { return dravik::sort_select_list(sql); },
        py::arg("sql"), kSortQueryDoc);
}
