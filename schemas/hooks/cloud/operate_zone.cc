/*
 * Builds the conditions for listing zone records and zone data. Both hooks leave the query alone
 * without a filter and skip an empty id list. They differ on deletion: zone info applies a
 * deletion condition for any filter, while zone data has no such condition.
 */
#include "schemas/hooks/cloud/operate_zone.h"

#include "schemas/hooks/hooks.h"

namespace manage_task_map {

using tallowin::orm::IdCondition;
using tallowin::records::DeletedCondition;
using tallowin::records::IdListCondition;

tallowin::Result<tallowin::orm::Query> BeforeListZoneInfo(const ListZoneInfoReq& req, const tallowin::orm::Context&,
                                                          tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListZoneInfoReqFilter& f = req.filter();
  // Comes before the ids and applies to them too: a listed id whose row is deleted is not returned
  // unless the flag is set.
  query.Where(DeletedCondition(f.isdeleted()));
  if (f.has_ids() && f.ids().uuids_size() > 0) query.Where(IdListCondition("id IN ?", f.ids()));
  return query;
}

tallowin::Result<tallowin::orm::Query> BeforeListZoneData(const ListZoneDataReq& req, const tallowin::orm::Context&,
                                                          tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListZoneDataReqFilter& f = req.filter();
  // Not the filter's field order: customer, next version, zone, ids.
  if (f.has_customerid()) query.Where(IdCondition("customer_id = %s", f.customerid().uuid()));
  if (f.has_nextversion()) query.Where(IdCondition("next_version = %s", f.nextversion().uuid()));
  if (f.has_zonenativeid()) query.Where(IdCondition("zone_native_id = %s", f.zonenativeid().uuid()));
  // Ids narrow the listing further rather than replacing the customer, version and zone conditions
  // above. An empty list is skipped, since binding it would still add a condition.
  if (f.has_ids() && f.ids().uuids_size() > 0) query.Where(IdListCondition("id IN ?", f.ids()));
  return query;
}

}  // namespace manage_task_map
