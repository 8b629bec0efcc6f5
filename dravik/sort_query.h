// dravik_sort_query: returns a SQL statement with the column list of its
// first SELECT sorted case-insensitively (A-Z fold only, bytes compared
// unsigned), or the statement unchanged when there is no such list or when
// reordering it might change what the statement does.
//
// Only the bytes of the column list ever change. Runs in time linear in the
// input plus the sort of the items, with constant stack; throws nothing but
// std::bad_alloc.
#pragma once

#include <string>
#include <string_view>

#if defined(_WIN32)
#define DRAVIK_API
#else
#define DRAVIK_API __attribute__((visibility("default")))
#endif

namespace dravik {
std::string sort_select_list(std::string_view sql);
}  // namespace dravik

DRAVIK_API std::string dravik_sort_query(const std::string& sql);
