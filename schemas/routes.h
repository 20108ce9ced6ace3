// The HTTP route table of the cloud API: one entry per HTTP binding of the
// cloud services, files in their table order, then methods in declaration
// order. The templates were compiled when the program was built
// (tools/protoc-gen-frame); the table checks each compiled pattern again when
// it is first asked for. Nothing in the tool serves HTTP, so nothing builds
// the table before a caller needs it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "robot-libs/httprule/pattern.h"
#include "robot-libs/httprule/query_filter.h"
#include "robot-libs/utils/error.h"
#include "schemas/frame.h"

namespace tallowin::schemas {

struct RouteEntry {
  std::string service;  // full name
  std::string method;
  std::string http_method;
  std::string path;
  std::string body;  // "*" or empty
  // The fields query parameters may not set, for a binding whose request
  // comes from the query parameters.
  std::optional<httprule::QueryParamFilter> filter;
  httprule::RoutePattern pattern;
};
using RouteTable = std::vector<RouteEntry>;

// The routes of the given bindings, or "Pattern initialization failed: ..."
// for the first pattern the check refuses.
Result<RouteTable> BuildRouteTable(const std::vector<RouteBinding>& bindings);

// The cloud API's table, built on the first call and kept.
Result<const RouteTable*> CloudRouteTable();

}  // namespace tallowin::schemas
