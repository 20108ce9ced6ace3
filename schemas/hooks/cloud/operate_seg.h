// List hooks of cloud/operate_seg.proto.
#pragma once

#include "cloud/operate_seg.pb.h"
#include "robot-libs/orm/model.h"
#include "robot-libs/orm/query.h"
#include "robot-libs/utils/error.h"

namespace manage_task_map {

// The listed ids; a filter without any fails with "ids is empty".
tallowin::Result<tallowin::orm::Query> BeforeListSeg(const ListSegReq& req, const tallowin::orm::Context& ctx,
                                                     tallowin::orm::Query query);
// Point of interest, segment, then live links (or ended ones with
// IsDeleted). Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListSegPoiRelation(const ListSegPoiRelationReq& req,
                                                                const tallowin::orm::Context& ctx,
                                                                tallowin::orm::Query query);

}  // namespace manage_task_map
