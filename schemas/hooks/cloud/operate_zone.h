// List hooks of cloud/operate_zone.proto.
#pragma once

#include "cloud/operate_zone.pb.h"
#include "robot-libs/orm/model.h"
#include "robot-libs/orm/query.h"
#include "robot-libs/utils/error.h"

namespace manage_task_map {

// Live zones, or deleted ones with IsDeleted, then the listed ids (an empty
// list adds nothing). Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListZoneInfo(const ListZoneInfoReq& req, const tallowin::orm::Context& ctx,
                                                          tallowin::orm::Query query);
// Customer, next version and zone, then the listed ids (an empty list adds
// nothing). Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListZoneData(const ListZoneDataReq& req, const tallowin::orm::Context& ctx,
                                                          tallowin::orm::Query query);

}  // namespace manage_task_map
