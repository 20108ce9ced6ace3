// List helpers shared by the command tree and the commands.
#pragma once

#include <type_traits>
#include <vector>

namespace tallowin {

// A new list holding fn(item) for each item, in order.
template <typename T, typename F>
auto Map(const std::vector<T>& items, F fn) {
  std::vector<std::decay_t<std::invoke_result_t<F, const T&>>> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(fn(item));
  return out;
}

// True when pred holds for every item (stops at the first that fails);
// true for an empty list.
template <typename T, typename P>
bool All(const std::vector<T>& items, P pred) {
  for (const auto& item : items) {
    if (!pred(item)) return false;
  }
  return true;
}

}  // namespace tallowin
