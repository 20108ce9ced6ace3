/*
 * Narrows the listing to the filter's ids and refuses a filter that names none.
 */
#include "schemas/hooks/cloud/operate_poi.h"

#include "schemas/hooks/hooks.h"

namespace manage_task_map {

tallowin::Result<tallowin::orm::Query> BeforeListPoi(const ListPoiReq& req, const tallowin::orm::Context&,
                                                     tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  // Only a request without a filter can list without ids; once a filter is present, leaving them
  // out is an error.
  if (!req.filter().has_ids() || req.filter().ids().uuids_size() == 0) return tallowin::Error("ids is empty");
  query.Where(tallowin::records::IdListCondition("id IN ?", req.filter().ids()));
  return query;
}

}  // namespace manage_task_map
