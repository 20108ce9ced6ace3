// What the zone transfers share: the five site-map clients of one numbered
// environment, the reads that need a record in the reply, and lists read to
// their last page.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/clients/site_map_clients.h"
#include "cli/customer/cells.h"
#include "query/paging.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cli::customer {

using clients::CallContext;

// The clients of one environment's customer API server, over one connection.
struct SiteMapClients {
  std::unique_ptr<clients::OperateZoneServerClient> zone;
  std::unique_ptr<clients::OperatePoiServerClient> poi;
  std::unique_ptr<clients::OperateSegServerClient> seg;
  std::unique_ptr<clients::OperateEditLayoutServerClient> edit_layout;
  std::unique_ptr<clients::OperateCompartmentServerClient> compartment;
};

// Connects to environment n (0 to 3) of the customer endpoint table.
Result<SiteMapClients> ConnectEnv(int n);

// The record of a read or create reply: "<step>: ..." for a failed call,
// "<step>: the reply carries no record" for a reply without one (an empty
// step: the call's error alone).
template <typename Resp>
auto ResultOf(const std::string& step, clients::CallResult<Resp>&& resp)
    -> Result<std::decay_t<decltype(resp->result())>> {
  if (!resp.ok()) return step.empty() ? resp.error() : StepFailed(step, resp.error());
  if (!resp->has_result())
    return Error(step.empty() ? "the reply carries no record" : step + ": the reply carries no record");
  return std::move(*resp->mutable_result());
}

// Sends req again and again, following the reply's paging markers until the
// last page, and gathers the results. A server whose next offset does not
// move on is an error, so it cannot make the loop spin.
template <typename Req, typename Call>
auto ListAll(const std::string& step, Req req, Call call)
    -> Result<std::vector<std::decay_t<decltype(call(req)->results(0))>>> {
  using Record = std::decay_t<decltype(call(req)->results(0))>;
  std::vector<Record> out;
  for (;;) {
    auto resp = call(req);
    if (!resp.ok()) return StepFailed(step, resp.error());
    for (auto& r : *resp->mutable_results()) out.push_back(std::move(r));
    if (!resp->has_page_info() || query::NoMore(&resp->page_info())) return out;
    int32_t next = resp->page_info().offset();
    int32_t at = req.has_paging() ? req.paging().offset() : 0;
    if (next <= at)
      return Errorf("%s: the server's next page (offset %d) does not move on from %d", step.c_str(), next, at);
    req.mutable_paging()->set_offset(next);
  }
}

// Whether a record's identifier field names a record: present and not the
// nil identifier (the platform sends an unset identifier as nil).
bool NamesRecord(bool present, const utils::UUID& id);

// The valid, non-nil identifiers of a list, each once, in their order.
std::vector<UUID> DistinctIds(const utils::UUIDs* ids);

}  // namespace tallowin::cli::customer
