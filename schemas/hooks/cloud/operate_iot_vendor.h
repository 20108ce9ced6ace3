// List hooks of cloud/operate_iot_vendor.proto.
#pragma once

#include "cloud/operate_iot_vendor.pb.h"
#include "robot-libs/orm/model.h"
#include "robot-libs/orm/query.h"
#include "robot-libs/utils/error.h"

namespace manage_task_map {

// The listed ids (an empty list adds nothing), then the device type they
// serve (not 0). Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListIotVendor(const ListIotVendorReq& req,
                                                           const tallowin::orm::Context& ctx,
                                                           tallowin::orm::Query query);

}  // namespace manage_task_map
