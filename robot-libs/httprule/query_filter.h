// The request fields that query parameters may not set, as a double-array
// trie over field paths: each distinct field name has a code, and a state s
// goes to t = base[s] + code when check[t] == s; code 0 ends a path. State 0
// is the root. An empty set has empty arrays.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

namespace tallowin::httprule {

struct QueryParamFilter {
  std::map<std::string, int> encoding;  // field name -> code, from 1
  std::vector<int> base;
  std::vector<int> check;

  // True when the path, or a path it begins with, is in the set: a query
  // parameter "a.b.c" may not set anything under an excluded "a.b".
  bool Excludes(std::span<const std::string> path) const;
};

// The filter of the given field paths (each a list of field names).
QueryParamFilter NewQueryParamFilter(const std::vector<std::vector<std::string>>& paths);

}  // namespace tallowin::httprule
