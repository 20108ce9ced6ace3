/*
 * Narrows the list queries for configurations, configuration groups and their relations by the
 * request's filter. Each hook takes the query by value, adds a condition for each supported field
 * that is set, and returns it; a request without a filter gets its query back unchanged. The two
 * relation hooks also exclude deleted rows, but only when a filter is present, while the other two
 * add no such condition.
 */
#include "schemas/hooks/cloud/operate_config_file.h"

#include "schemas/hooks/hooks.h"

namespace manage_task_map {

using tallowin::orm::IdCondition;
using tallowin::records::DeletedCondition;
using tallowin::records::IdListCondition;
using tallowin::records::SearchCondition;

tallowin::Result<tallowin::orm::Query> BeforeListConfig(const ListConfigReq& req, const tallowin::orm::Context&,
                                                        tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListConfigReqFilter& f = req.filter();
  if (f.has_ids()) query.Where(IdListCondition("id IN ?", f.ids()));
  if (f.has_customerid()) query.Where(IdCondition("customer_id = %s", f.customerid().uuid()));
  if (f.has_nextversion()) query.Where(IdCondition("next_version = %s", f.nextversion().uuid()));
  // The search text is tested for being empty, not for presence, so an empty search adds no
  // condition.
  if (!f.fuzzysearch().empty()) {
    // One search text serves all three columns, and a match in any of them is enough.
    query.Where(SearchCondition("file_name LIKE ? OR description LIKE ? OR real_config_name LIKE ?", f.fuzzysearch()));
  }
  return query;
}

tallowin::Result<tallowin::orm::Query> BeforeListConfigGroup(const ListConfigGroupReq& req,
                                                             const tallowin::orm::Context&,
                                                             tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListConfigGroupReqFilter& f = req.filter();
  // A set but empty id list still adds its condition; only an absent list leaves the ids open.
  if (f.has_ids()) query.Where(IdListCondition("id IN ?", f.ids()));
  if (f.has_customerid()) query.Where(IdCondition("customer_id = %s", f.customerid().uuid()));
  if (!f.fuzzysearch().empty()) query.Where(SearchCondition("group_name LIKE ?", f.fuzzysearch()));
  return query;
}

tallowin::Result<tallowin::orm::Query> BeforeListGroupConfigRelation(const ListGroupConfigRelationReq& req,
                                                                     const tallowin::orm::Context&,
                                                                     tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListGroupConfigRelationReqFilter& f = req.filter();
  if (f.has_ids()) query.Where(IdListCondition("id IN ?", f.ids()));
  if (f.has_configid()) query.Where(IdCondition("config_id = %s", f.configid().uuid()));
  if (f.has_groupid()) query.Where(IdCondition("group_id = %s", f.groupid().uuid()));
  // Added outside the field tests, so even a filter with no field set leaves out deleted
  // relations.
  query.Where(DeletedCondition(false));
  return query;
}

tallowin::Result<tallowin::orm::Query> BeforeListRobotGroupRelation(const ListRobotGroupRelationReq& req,
                                                                    const tallowin::orm::Context&,
                                                                    tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListRobotGroupRelationReqFilter& f = req.filter();
  if (f.has_robotid()) query.Where(IdCondition("robot_id = %s", f.robotid().uuid()));
  if (f.has_groupid()) query.Where(IdCondition("group_id = %s", f.groupid().uuid()));
  query.Where(DeletedCondition(false));
  return query;
}

}  // namespace manage_task_map
