// The plain SELECT-list rewrite that the sorter stands for, in std::regex:
// search (SELECT\s+)(.*?)(\s+FROM\s) with ECMAScript | icase, split the
// list at commas outside parentheses, trim blanks, sort by the A-Z fold
// (bytes unsigned; ties under the fold by the raw bytes, as the sorter
// does), join with ", ". It knows none of the checks that make the sorter
// leave a statement alone: the tests layer the refusals they expect on top
// of it, and the benchmark measures the sorter against it.
// plain_rewrite.py is the same rewrite in Python.
//
// std::regex recurses per character: on inputs of a few hundred kilobytes
// it can overflow the stack, and it goes quadratic on a long blank run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

inline constexpr const char* kSelectListPattern = "(SELECT\\s+)(.*?)(\\s+FROM\\s)";
inline constexpr auto kSelectListSyntax = std::regex::ECMAScript | std::regex::icase;

inline const std::regex& select_list_regex() {
  static const std::regex re(kSelectListPattern, kSelectListSyntax);
  return re;
}

struct ListMatch {
  std::size_t p, q, r;  // SELECT at p, the list at [q, r)
};

inline std::optional<ListMatch> search_list(const std::string& s,
                                            const std::regex& re = select_list_regex()) {
  std::smatch m;
  if (!std::regex_search(s, m, re)) return std::nullopt;
  const auto q = static_cast<std::size_t>(m.position(2));
  return ListMatch{static_cast<std::size_t>(m.position(0)), q,
                   q + static_cast<std::size_t>(m.length(2))};
}

// The list cut at commas outside parentheses, each piece trimmed of
// " \t\n\r"; empty pieces are kept except a last one.
inline std::vector<std::string> split_items(std::string_view list) {
  std::vector<std::string> items;
  std::string cur;
  long depth = 0;
  for (char c : list) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      items.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) items.push_back(std::move(cur));
  for (std::string& t : items) {
    const auto b = t.find_first_not_of(" \t\n\r");
    t = b == std::string::npos ? std::string() : t.substr(b, t.find_last_not_of(" \t\n\r") - b + 1);
  }
  return items;
}

inline unsigned char fold(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + 32) : u;
}

inline bool folded_less(std::string_view a, std::string_view b) {
  const auto by_fold = [](char x, char y) { return fold(x) < fold(y); };
  const auto by_byte = [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), by_fold)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), by_fold)) return false;
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), by_byte);
}

// s with the list that m found sorted.
inline std::string rewrite_list(const std::string& s, const ListMatch& m) {
  std::vector<std::string> items = split_items(std::string_view(s).substr(m.q, m.r - m.q));
  std::sort(items.begin(), items.end(), folded_less);
  std::string out = s.substr(0, m.q);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += items[i];
  }
  out.append(s, m.r, std::string::npos);
  return out;
}

inline std::string plain_rewrite(const std::string& s, const std::regex& re = select_list_regex()) {
  const std::optional<ListMatch> m = search_list(s, re);
  return m ? rewrite_list(s, *m) : s;
}

}  // namespace testkit
