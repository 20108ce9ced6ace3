// List hooks of cloud/operate_board_info.proto.
#pragma once

#include "cloud/operate_board_info.pb.h"
#include "robot-libs/orm/model.h"
#include "robot-libs/orm/query.h"
#include "robot-libs/utils/error.h"

namespace manage_task_map {

// The listed ids (an empty list matches nothing), then live boards only.
// Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListBoardInfo(const ListBoardInfoReq& req,
                                                           const tallowin::orm::Context& ctx,
                                                           tallowin::orm::Query query);
// The listed ids (an empty list matches nothing), device, board, then live
// links only. Never fails.
tallowin::Result<tallowin::orm::Query> BeforeListDeviceBoardAssociation(const ListDeviceBoardAssociationReq& req,
                                                                        const tallowin::orm::Context& ctx,
                                                                        tallowin::orm::Query query);

}  // namespace manage_task_map
