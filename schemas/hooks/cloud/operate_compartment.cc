/*
 * Narrows the compartment list query to the ids in the filter, and passes it through unchanged
 * when the request has no filter.
 */
#include "schemas/hooks/cloud/operate_compartment.h"

#include "schemas/hooks/hooks.h"

namespace manage_task_map {

tallowin::Result<tallowin::orm::Query> BeforeListCompartmentData(const ListCompartmentDataReq& req,
                                                                 const tallowin::orm::Context&,
                                                                 tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  tallowin::Result<tallowin::orm::Query> listed =
      tallowin::records::WhereIdsRequired(req.filter().has_ids() ? &req.filter().ids() : nullptr, std::move(query));
  // A failed result holds no query, so the condition is added only on success.
  if (listed) listed->Where("ensure_delete = ?", {false});
  return listed;
}

}  // namespace manage_task_map
