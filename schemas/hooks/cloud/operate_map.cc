/*
 * Builds the conditions for listing maps and the links between maps and zones. Both hooks return
 * the query untouched without a filter and add an id condition only for an id that is present.
 * Only the link listing also looks at deletion.
 */
#include "schemas/hooks/cloud/operate_map.h"

#include "schemas/hooks/hooks.h"

namespace manage_task_map {

using tallowin::orm::IdCondition;
using tallowin::records::DeletedCondition;

tallowin::Result<tallowin::orm::Query> BeforeListMap(const ListMapReq& req, const tallowin::orm::Context&,
                                                     tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListMapReqFilter& f = req.filter();
  if (f.has_customerid()) query.Where(IdCondition("customer_id = %s", f.customerid().uuid()));
  if (f.has_nextversion()) query.Where(IdCondition("next_version = %s", f.nextversion().uuid()));
  return query;
}

tallowin::Result<tallowin::orm::Query> BeforeListMapZoneRelation(const ListMapZoneRelationReq& req,
                                                                 const tallowin::orm::Context&,
                                                                 tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListMapZoneRelationReqFilter& f = req.filter();
  if (f.has_mapid()) query.Where(IdCondition("map_id = %s", f.mapid().uuid()));
  if (f.has_zoneid()) query.Where(IdCondition("zone_id = %s", f.zoneid().uuid()));
  // Added even when neither id is set, so the mere presence of a filter hides deleted links.
  // Setting the flag swaps the sets rather than joining them: true lists deleted links only.
  query.Where(DeletedCondition(f.isdeleted()));
  return query;
}

}  // namespace manage_task_map
