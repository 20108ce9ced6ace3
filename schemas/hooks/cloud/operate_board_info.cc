/*
 * Narrows the list queries for boards and for device-board links by the request's filter. Each
 * hook adds one condition per filter field that is set and then hands the query back. Without a
 * filter the query passes through untouched, so deleted rows are not excluded here either.
 */
#include "schemas/hooks/cloud/operate_board_info.h"

#include "schemas/hooks/hooks.h"

namespace manage_task_map {

using tallowin::orm::IdCondition;
using tallowin::records::DeletedCondition;
using tallowin::records::IdListCondition;

tallowin::Result<tallowin::orm::Query> BeforeListBoardInfo(const ListBoardInfoReq& req, const tallowin::orm::Context&,
                                                           tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListBoardInfoReqFilter& f = req.filter();
  // Presence is tested, not length: an empty list that is set still adds its condition and matches
  // nothing.
  if (f.has_ids()) query.Where(IdListCondition("id IN ?", f.ids()));
  query.Where(DeletedCondition(false));
  return query;
}

tallowin::Result<tallowin::orm::Query> BeforeListDeviceBoardAssociation(const ListDeviceBoardAssociationReq& req,
                                                                        const tallowin::orm::Context&,
                                                                        tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListDeviceBoardAssociationReqFilter& f = req.filter();
  if (f.has_ids()) query.Where(IdListCondition("id IN ?", f.ids()));
  if (f.has_deviceid()) query.Where(IdCondition("device_id = %s", f.deviceid().uuid()));
  if (f.has_boardid()) query.Where(IdCondition("board_id = %s", f.boardid().uuid()));
  query.Where(DeletedCondition(false));
  return query;
}

}  // namespace manage_task_map
