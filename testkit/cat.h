// cat(a, b, ...): strings and string views joined into one std::string by
// appends (operator+ on a literal trips a false -Wrestrict warning of GCC 12).
#pragma once

#include <string>
#include <string_view>

namespace testkit {

template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string s;
  (s.append(std::string_view(parts)), ...);
  return s;
}

}  // namespace testkit
