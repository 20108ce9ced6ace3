// List hooks of cloud/operate_map.proto.
#pragma once

#include "cloud/operate_map.pb.h"
#include "robot-libs/orm/model.h"
#include "robot-libs/orm/query.h"
#include "robot-libs/utils/error.h"

namespace manage_task_map {

// Customer, then next version. Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListMap(const ListMapReq& req, const tallowin::orm::Context& ctx,
                                                     tallowin::orm::Query query);
// Map, zone, then live links (or ended ones with IsDeleted). Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListMapZoneRelation(const ListMapZoneRelationReq& req,
                                                                 const tallowin::orm::Context& ctx,
                                                                 tallowin::orm::Query query);

}  // namespace manage_task_map
