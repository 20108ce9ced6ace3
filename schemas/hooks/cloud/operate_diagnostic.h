// List hooks of cloud/operate_diagnostic.proto.
#pragma once

#include "cloud/operate_diagnostic.pb.h"
#include "robot-libs/orm/model.h"
#include "robot-libs/orm/query.h"
#include "robot-libs/utils/error.h"

namespace manage_task_map {

// Devices (listed, then one), the failure type (always; unset is HISTORY),
// customer, creation time from, occurrence window (only with both ends),
// event number (above 0), level and model (100: any; 0 is NONE_*), then the
// search: a device identifier (canonical, 32 digits, braced or "urn:uuid:"),
// or else text in the device name, description and event number. An empty device list adds nothing. Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListDiagEventInfo(const ListDiagEventInfoReq& req,
                                                               const tallowin::orm::Context& ctx,
                                                               tallowin::orm::Query query);
// Device, then the failure type (always; unset is HISTORY). `limit` adds
// nothing. Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListLastDiagEventTime(const ListLastDiagEventTimeReq& req,
                                                                   const tallowin::orm::Context& ctx,
                                                                   tallowin::orm::Query query);

}  // namespace manage_task_map
