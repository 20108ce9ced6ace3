// List hook of cloud/operate_compartment.proto (track data has none).
#pragma once

#include "cloud/operate_compartment.pb.h"
#include "robot-libs/orm/model.h"
#include "robot-libs/orm/query.h"
#include "robot-libs/utils/error.h"

namespace manage_task_map {

// The listed ids that are not finally deleted; a filter without any ids
// fails with "ids is empty".
tallowin::Result<tallowin::orm::Query> BeforeListCompartmentData(const ListCompartmentDataReq& req,
                                                                 const tallowin::orm::Context& ctx,
                                                                 tallowin::orm::Query query);

}  // namespace manage_task_map
