/*
 * Narrows the edit layout listing to the filter's ids, leaving the refusal of a missing or empty
 * list to WhereIdsRequired.
 */
#include "schemas/hooks/cloud/operate_edit_layout.h"

#include "schemas/hooks/hooks.h"

namespace manage_task_map {

tallowin::Result<tallowin::orm::Query> BeforeListEditLayout(const ListEditLayoutReq& req, const tallowin::orm::Context&,
                                                            tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  // The null pointer stands for an absent list, so absent and empty lists fail with the same
  // error.
  return tallowin::records::WhereIdsRequired(req.filter().has_ids() ? &req.filter().ids() : nullptr, std::move(query));
}

}  // namespace manage_task_map
