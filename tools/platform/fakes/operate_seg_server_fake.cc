/*
 * Serves segments and segment-to-point links from two separate tables that share one call log and
 * one set of faults. Every handler goes through Enter before it reaches a table, so a call that
 * Enter refuses neither changes a record nor fills the reply from one. After that the request goes
 * to exactly one table, which decides the result. No handler compares the two tables, so keeping
 * links and segments consistent is up to the caller.
 */
#include "tools/platform/fakes/operate_seg_server_fake.h"

#include "schemas/hooks/cloud/operate_seg.h"
#include "tools/platform/platform.h"

namespace tallowin::platform::fakes {

grpc::Status OperateSegServerFake::CreateSeg(grpc::ServerContext* ctx, const manage_task_map::CreateSegReq* req,
                                             manage_task_map::CreateSegResp* resp) {
  // The literal is what tells Enter which method is running, so it must stay equal to the
  // handler's name; a copied handler that kept the old literal would be logged as the wrong
  // method. The status lives only inside the if, and an OK one is dropped.
  if (grpc::Status st = Enter(ctx, "CreateSeg", *req); !st.ok()) return st;
  return segs_.HandleCreate(*req, resp);
}

grpc::Status OperateSegServerFake::ReadSeg(grpc::ServerContext* ctx, const manage_task_map::ReadSegReq* req,
                                           manage_task_map::ReadSegResp* resp) {
  if (grpc::Status st = Enter(ctx, "ReadSeg", *req); !st.ok()) return st;
  return segs_.HandleRead(*req, resp);
}

grpc::Status OperateSegServerFake::UpdateSeg(grpc::ServerContext* ctx, const manage_task_map::UpdateSegReq* req,
                                             manage_task_map::UpdateSegResp* resp) {
  if (grpc::Status st = Enter(ctx, "UpdateSeg", *req); !st.ok()) return st;
  return segs_.HandleUpdate(*req, resp);
}

grpc::Status OperateSegServerFake::DeleteSeg(grpc::ServerContext* ctx, const manage_task_map::DeleteSegReq* req,
                                             google::protobuf::Empty*) {
  if (grpc::Status st = Enter(ctx, "DeleteSeg", *req); !st.ok()) return st;
  // Only segs_ is handed the request. Links that name the deleted segment stay in
  // seg_poi_relations_ until they are deleted by their own call.
  return segs_.HandleDelete(*req);
}

grpc::Status OperateSegServerFake::ListSeg(grpc::ServerContext* ctx, const manage_task_map::ListSegReq* req,
                                           manage_task_map::ListSegResp* resp) {
  if (grpc::Status st = Enter(ctx, "ListSeg", *req); !st.ok()) return st;
  return segs_.List(*req, &manage_task_map::BeforeListSeg, page_size(), resp, page_unasked());
}

grpc::Status OperateSegServerFake::CreateSegPoiRelation(grpc::ServerContext* ctx,
                                                        const manage_task_map::CreateSegPoiRelationReq* req,
                                                        manage_task_map::CreateSegPoiRelationResp* resp) {
  if (grpc::Status st = Enter(ctx, "CreateSegPoiRelation", *req); !st.ok()) return st;
  // The handler does not look in segs_ first, so a test can store a link without first storing the
  // segment it names.
  return seg_poi_relations_.HandleCreate(*req, resp);
}

grpc::Status OperateSegServerFake::ReadSegPoiRelation(grpc::ServerContext* ctx,
                                                      const manage_task_map::ReadSegPoiRelationReq* req,
                                                      manage_task_map::ReadSegPoiRelationResp* resp) {
  if (grpc::Status st = Enter(ctx, "ReadSegPoiRelation", *req); !st.ok()) return st;
  return seg_poi_relations_.HandleRead(*req, resp);
}

grpc::Status OperateSegServerFake::UpdateSegPoiRelation(grpc::ServerContext* ctx,
                                                        const manage_task_map::UpdateSegPoiRelationReq* req,
                                                        manage_task_map::UpdateSegPoiRelationResp* resp) {
  if (grpc::Status st = Enter(ctx, "UpdateSegPoiRelation", *req); !st.ok()) return st;
  return seg_poi_relations_.HandleUpdate(*req, resp);
}

grpc::Status OperateSegServerFake::DeleteSegPoiRelation(grpc::ServerContext* ctx,
                                                        const manage_task_map::DeleteSegPoiRelationReq* req,
                                                        google::protobuf::Empty*) {
  if (grpc::Status st = Enter(ctx, "DeleteSegPoiRelation", *req); !st.ok()) return st;
  return seg_poi_relations_.HandleDelete(*req);
}

grpc::Status OperateSegServerFake::ListSegPoiRelation(grpc::ServerContext* ctx,
                                                      const manage_task_map::ListSegPoiRelationReq* req,
                                                      manage_task_map::ListSegPoiRelationResp* resp) {
  if (grpc::Status st = Enter(ctx, "ListSegPoiRelation", *req); !st.ok()) return st;
  // Links have their own list hook, distinct from the one for segments, but both lists take their
  // page settings from the same service object.
  return seg_poi_relations_.List(*req, &manage_task_map::BeforeListSegPoiRelation, page_size(), resp, page_unasked());
}

TALLOWIN_PLATFORM_FAKE(OperateSegServerFake);

}  // namespace tallowin::platform::fakes
