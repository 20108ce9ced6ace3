/*
 * Packs a set of field paths into two integer arrays and tests request paths against them.
 * Building first numbers the names and links them in a temporary tree, then walks the tree breadth
 * first and gives each node a base at which its codes land on free slots. Excludes repeats the
 * same base-plus-code steps and stops at the first path end it meets.
 */
#include "robot-libs/httprule/query_filter.h"

#include <deque>
#include <memory>

namespace tallowin::httprule {
namespace {

constexpr int kEnd = 0;    // the code that ends a path
constexpr int kFree = -2;  // check[] of a slot that no state uses
constexpr int kRoot = -1;  // check[] of the root

struct Node {
  std::map<int, std::unique_ptr<Node>> children;  // by code; kEnd has no node
  bool ends = false;
};

}  // namespace

QueryParamFilter NewQueryParamFilter(const std::vector<std::vector<std::string>>& paths) {
  QueryParamFilter f;
  Node root;
  for (const auto& path : paths) {
    // An empty path would mark the root as an end and so exclude every request path.
    if (path.empty()) continue;
    Node* n = &root;
    for (const std::string& name : path) {
      // A name seen before keeps its code, also at another depth. The first name gets 1, which
      // leaves 0 for kEnd.
      auto [it, added] = f.encoding.emplace(name, static_cast<int>(f.encoding.size()) + 1);
      auto& child = n->children[it->second];
      if (!child) child = std::make_unique<Node>();
      n = child.get();
    }
    n->ends = true;
  }
  if (root.children.empty()) return f;

  f.base.assign(1, 0);
  f.check.assign(1, kRoot);
  auto grow = [&f](size_t size) {
    if (f.base.size() < size) {
      f.base.resize(size, 0);
      f.check.resize(size, kFree);
    }
  };
  std::deque<std::pair<const Node*, int>> todo{{&root, 0}};
  while (!todo.empty()) {
    auto [node, state] = todo.front();
    todo.pop_front();
    std::vector<int> codes;
    // kEnd goes first and the map yields rising codes, so codes.back() below is the largest. The
    // list is never empty, since a node without children ends a path.
    if (node->ends) codes.push_back(kEnd);
    for (const auto& [code, child] : node->children) codes.push_back(code);
    // The smallest base whose slots are all free (slot 0 is the root's).
    int b = 1;
    // Slots past the array's end count as free, so the search terminates. For the single path a.b,
    // with codes 1 and 2, the root takes base 1 and puts a in slot 2, a takes base 1 and puts b in
    // slot 3, and b puts its end in slot 1.
    for (;; ++b) {
      bool fits = true;
      for (int c : codes) {
        size_t t = static_cast<size_t>(b + c);
        if (t < f.check.size() && f.check[t] != kFree) {
          fits = false;
          break;
        }
      }
      if (fits) break;
    }
    f.base[state] = b;
    grow(static_cast<size_t>(b + codes.back() + 1));
    for (int c : codes) f.check[b + c] = state;
    for (const auto& [code, child] : node->children) todo.emplace_back(child.get(), b + code);
  }
  return f;
}

bool QueryParamFilter::Excludes(std::span<const std::string> path) const {
  if (base.empty()) return false;
  auto ends_at = [this](int s) {
    size_t t = static_cast<size_t>(base[s] + kEnd);
    return t < check.size() && check[t] == s;
  };
  int s = 0;
  for (const std::string& name : path) {
    if (ends_at(s)) return true;
    auto it = encoding.find(name);
    if (it == encoding.end()) return false;
    size_t t = static_cast<size_t>(base[s] + it->second);
    // Slots of different states interleave, so a used slot is a valid step only when check names s
    // as its owner.
    if (t >= check.size() || check[t] != s) return false;
    s = static_cast<int>(t);
  }
  return ends_at(s);
}

}  // namespace tallowin::httprule
