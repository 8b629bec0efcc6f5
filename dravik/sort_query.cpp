#include "dravik/sort_query.h"

namespace dravik {
std::string sort_select_list(std::string_view sql) { return std::string(sql); }
}  // namespace dravik

std::string dravik_sort_query(const std::string& sql) {
  return dravik::sort_select_list(sql);
}
