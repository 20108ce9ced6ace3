/*
 * Builds the conditions for listing segments and their links to points of interest. The segment
 * hook can fail, since WhereIdsRequired insists on ids once a filter is given; the link hook
 * treats both of its ids as optional.
 */
#include "schemas/hooks/cloud/operate_seg.h"

#include "schemas/hooks/hooks.h"

namespace manage_task_map {

using tallowin::orm::IdCondition;
using tallowin::records::DeletedCondition;

tallowin::Result<tallowin::orm::Query> BeforeListSeg(const ListSegReq& req, const tallowin::orm::Context&,
                                                     tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  return tallowin::records::WhereIdsRequired(req.filter().has_ids() ? &req.filter().ids() : nullptr, std::move(query));
}

tallowin::Result<tallowin::orm::Query> BeforeListSegPoiRelation(const ListSegPoiRelationReq& req,
                                                                const tallowin::orm::Context&,
                                                                tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListSegPoiRelationReqFilter& f = req.filter();
  // Not the filter's field order: point of interest first.
  if (f.has_poiid()) query.Where(IdCondition("poi_id = %s", f.poiid().uuid()));
  if (f.has_segid()) query.Where(IdCondition("seg_id = %s", f.segid().uuid()));
  // No test guards this one: a filter with neither id still gets a deletion condition, whereas a
  // request without a filter gets none and so is not narrowed by deletion.
  query.Where(DeletedCondition(f.isdeleted()));
  return query;
}

}  // namespace manage_task_map
