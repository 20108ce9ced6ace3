// List hooks of cloud/operate_iot_device.proto.
#pragma once

#include "cloud/operate_iot_device.pb.h"
#include "robot-libs/orm/model.h"
#include "robot-libs/orm/query.h"
#include "robot-libs/utils/error.h"

namespace manage_task_map {

// The listed ids (an empty list adds nothing), next version, type (not 0),
// then customer. Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListIotDevice(const ListIotDeviceReq& req,
                                                           const tallowin::orm::Context& ctx,
                                                           tallowin::orm::Query query);

}  // namespace manage_task_map
