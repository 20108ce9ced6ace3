#include "tools/platform/fakes/operate_map_server_fake.h"

#include "schemas/hooks/cloud/operate_map.h"
#include "tools/platform/platform.h"

namespace tallowin::platform::fakes {

grpc::Status OperateMapServerFake::CreateMap(grpc::ServerContext* ctx, const manage_task_map::CreateMapReq* req,
                                             manage_task_map::CreateMapResp* resp) {
  if (grpc::Status st = Enter(ctx, "CreateMap", *req); !st.ok()) return st;
  return maps_.HandleCreate(*req, resp);
}

grpc::Status OperateMapServerFake::ReadMapById(grpc::ServerContext* ctx, const manage_task_map::ReadMapByIdReq* req,
                                               manage_task_map::ReadMapByIdResp* resp) {
  if (grpc::Status st = Enter(ctx, "ReadMapById", *req); !st.ok()) return st;
  return maps_.HandleRead(*req, resp);
}

grpc::Status OperateMapServerFake::UpdateMap(grpc::ServerContext* ctx, const manage_task_map::UpdateMapReq* req,
                                             manage_task_map::UpdateMapResp* resp) {
  if (grpc::Status st = Enter(ctx, "UpdateMap", *req); !st.ok()) return st;
  return maps_.HandleUpdate(*req, resp);
}

grpc::Status OperateMapServerFake::DeleteMap(grpc::ServerContext* ctx, const manage_task_map::DeleteMapReq* req,
                                             google::protobuf::Empty*) {
  if (grpc::Status st = Enter(ctx, "DeleteMap", *req); !st.ok()) return st;
  return maps_.HandleDelete(*req);
}

grpc::Status OperateMapServerFake::ListMap(grpc::ServerContext* ctx, const manage_task_map::ListMapReq* req,
                                           manage_task_map::ListMapResp* resp) {
  if (grpc::Status st = Enter(ctx, "ListMap", *req); !st.ok()) return st;
  return maps_.List(*req, &manage_task_map::BeforeListMap, page_size(), resp, page_unasked());
}

grpc::Status OperateMapServerFake::CreateMapZoneRelation(grpc::ServerContext* ctx,
                                                         const manage_task_map::CreateMapZoneRelationReq* req,
                                                         manage_task_map::CreateMapZoneRelationResp* resp) {
  if (grpc::Status st = Enter(ctx, "CreateMapZoneRelation", *req); !st.ok()) return st;
  return map_zone_relations_.HandleCreate(*req, resp);
}

grpc::Status OperateMapServerFake::ReadMapZoneRelationById(grpc::ServerContext* ctx,
                                                           const manage_task_map::ReadMapZoneRelationByIdReq* req,
                                                           manage_task_map::ReadMapZoneRelationByIdResp* resp) {
  if (grpc::Status st = Enter(ctx, "ReadMapZoneRelationById", *req); !st.ok()) return st;
  return map_zone_relations_.HandleRead(*req, resp);
}

grpc::Status OperateMapServerFake::UpdateMapZoneRelation(grpc::ServerContext* ctx,
                                                         const manage_task_map::UpdateMapZoneRelationReq* req,
                                                         manage_task_map::UpdateMapZoneRelationResp* resp) {
  if (grpc::Status st = Enter(ctx, "UpdateMapZoneRelation", *req); !st.ok()) return st;
  return map_zone_relations_.HandleUpdate(*req, resp);
}

grpc::Status OperateMapServerFake::DeleteMapZoneRelation(grpc::ServerContext* ctx,
                                                         const manage_task_map::DeleteMapZoneRelationReq* req,
                                                         google::protobuf::Empty*) {
  if (grpc::Status st = Enter(ctx, "DeleteMapZoneRelation", *req); !st.ok()) return st;
  return map_zone_relations_.HandleDelete(*req);
}

grpc::Status OperateMapServerFake::ListMapZoneRelation(grpc::ServerContext* ctx,
                                                       const manage_task_map::ListMapZoneRelationReq* req,
                                                       manage_task_map::ListMapZoneRelationResp* resp) {
  if (grpc::Status st = Enter(ctx, "ListMapZoneRelation", *req); !st.ok()) return st;
  return map_zone_relations_.List(*req, &manage_task_map::BeforeListMapZoneRelation, page_size(), resp, page_unasked());
}

TALLOWIN_PLATFORM_FAKE(OperateMapServerFake);

}  // namespace tallowin::platform::fakes
