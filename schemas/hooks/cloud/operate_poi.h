// List hook of cloud/operate_poi.proto.
#pragma once

#include "cloud/operate_poi.pb.h"
#include "robot-libs/orm/model.h"
#include "robot-libs/orm/query.h"
#include "robot-libs/utils/error.h"

namespace manage_task_map {

// The listed ids; a filter without any fails with "ids is empty".
tallowin::Result<tallowin::orm::Query> BeforeListPoi(const ListPoiReq& req, const tallowin::orm::Context& ctx,
                                                     tallowin::orm::Query query);

}  // namespace manage_task_map
