/*
 * Adds the conditions of an IoT device filter to the listing's query. Each field is tested
 * separately, so a filter with nothing set returns the query just as a request without a filter
 * does.
 */
#include "schemas/hooks/cloud/operate_iot_device.h"

#include "schemas/hooks/hooks.h"

namespace manage_task_map {

using tallowin::orm::IdCondition;
using tallowin::records::IdListCondition;

tallowin::Result<tallowin::orm::Query> BeforeListIotDevice(const ListIotDeviceReq& req, const tallowin::orm::Context&,
                                                           tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListIotDeviceReqFilter& f = req.filter();
  // Not the filter's field order: ids, next version, type, customer.
  if (f.has_ids() && f.ids().uuids_size() > 0) query.Where(IdListCondition("id IN ?", f.ids()));
  if (f.has_nextversion()) query.Where(IdCondition("next_version = %s", f.nextversion().uuid()));
  // Type 0 (IotDeviceType_UNKNOWN) cannot be asked for.
  if (f.type() != 0) query.Where("type = ?", {static_cast<int32_t>(f.type())});
  // Presence of the message is what counts here, not its content, unlike the id list, which must
  // also hold at least one entry.
  if (f.has_customerid()) query.Where(IdCondition("customer_id = %s", f.customerid().uuid()));
  return query;
}

}  // namespace manage_task_map
