// List hooks of cloud/operate_config_file.proto.
#pragma once

#include "cloud/operate_config_file.pb.h"
#include "robot-libs/orm/model.h"
#include "robot-libs/orm/query.h"
#include "robot-libs/utils/error.h"

namespace manage_task_map {

// The listed ids (an empty list matches nothing), customer, next version,
// then the search in file name, description and real configuration name.
// ServiceName and RealConfigName add nothing. Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListConfig(const ListConfigReq& req, const tallowin::orm::Context& ctx,
                                                        tallowin::orm::Query query);
// The listed ids (an empty list matches nothing), customer, then the search
// in the group name. Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListConfigGroup(const ListConfigGroupReq& req,
                                                             const tallowin::orm::Context& ctx,
                                                             tallowin::orm::Query query);
// The listed ids (an empty list matches nothing), configuration, group, then
// live relations only. Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListGroupConfigRelation(const ListGroupConfigRelationReq& req,
                                                                     const tallowin::orm::Context& ctx,
                                                                     tallowin::orm::Query query);
// Robot, group, then live relations only; the ids add nothing. Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListRobotGroupRelation(const ListRobotGroupRelationReq& req,
                                                                    const tallowin::orm::Context& ctx,
                                                                    tallowin::orm::Query query);

}  // namespace manage_task_map
