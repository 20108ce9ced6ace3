/*
 * Turns compiled route bindings into a table of route entries, checking each pattern and adding a
 * query filter where a binding has one. The first refused pattern ends the build, so no partial
 * table comes out. CloudRouteTable picks the cloud group's bindings, runs the build once and hands
 * out a pointer into the kept result.
 */
#include "schemas/routes.h"

#include <sstream>

namespace tallowin::schemas {

Result<RouteTable> BuildRouteTable(const std::vector<RouteBinding>& bindings) {
  RouteTable table;
  table.reserve(bindings.size());
  for (const RouteBinding& b : bindings) {
    Result<httprule::RoutePattern> pattern =
        httprule::NewRoutePattern(b.version, b.ops, b.pool, b.verb, {.assume_colon_verb = true});
    if (!pattern) return Error::Wrap("Pattern initialization failed: ", pattern.error());
    RouteEntry e{std::string(b.service), std::string(b.method), std::string(b.http_method), std::string(b.path),
                 std::string(b.body),    std::nullopt,          std::move(*pattern)};
    if (b.has_filter) {
      std::vector<std::vector<std::string>> paths;
      for (const std::string& dotted : b.filter_paths) {
        std::vector<std::string> names;
        std::stringstream in(dotted);
        // "a.b" gives the names a and b.
        for (std::string name; std::getline(in, name, '.');) names.push_back(name);
        paths.push_back(std::move(names));
      }
      e.filter = httprule::NewQueryParamFilter(paths);
    }
    table.push_back(std::move(e));
  }
  return table;
}

Result<const RouteTable*> CloudRouteTable() {
  // A failed build is kept too, so later calls return the same error.
  static const Result<RouteTable> built = [] {
    std::vector<RouteBinding> cloud;
    for (RouteBinding& b : RouteBindings()) {
      if (b.file.group() == Group::kCloud) cloud.push_back(std::move(b));
    }
    return BuildRouteTable(cloud);
  }();
  if (!built) return built.error();
  return &built.value();
}

}  // namespace tallowin::schemas
