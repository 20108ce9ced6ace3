/*
 * Narrows the IoT vendor listing by ids and device type, each only when the filter gives it.
 */
#include "schemas/hooks/cloud/operate_iot_vendor.h"

#include "schemas/hooks/hooks.h"

namespace manage_task_map {

using tallowin::records::IdListCondition;

tallowin::Result<tallowin::orm::Query> BeforeListIotVendor(const ListIotVendorReq& req, const tallowin::orm::Context&,
                                                           tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListIotVendorReqFilter& f = req.filter();
  // The size test matters because IdListCondition does not skip an empty list: it would still
  // return a condition, bound to no ids.
  if (f.has_ids() && f.ids().uuids_size() > 0) query.Where(IdListCondition("id IN ?", f.ids()));
  // Type 0 (IotDeviceType_UNKNOWN) cannot be asked for.
  if (f.type() != 0) query.Where("type = ?", {static_cast<int32_t>(f.type())});
  return query;
}

}  // namespace manage_task_map
