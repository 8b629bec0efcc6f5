// The key two names share when MariaDB may take them for one: it compares
// names with case and accents folded beyond ASCII ("É", "é" and "e" are one
// name, as are "İ" and "i" or the Kelvin sign and "k"). A letter whose base
// is an ASCII letter becomes that letter, lower case; every other character
// beyond ASCII, and every byte that is not UTF-8, one marker byte, so that
// any two such match; A-Z are lowered. The key is never longer than the
// name. Linear in the name, a binary search per character beyond ASCII.
#pragma once

#include <cstddef>
#include <string_view>

namespace dravik::detail {

// Writes the key of `name` to `out` (room for name.size() bytes); returns
// its length.
std::size_t name_key(std::string_view name, char* out);

}  // namespace dravik::detail
