/*
 * Answers the point of interest calls from one in-memory table. Each handler first passes the
 * method's name and the request to Enter, and a status other than OK ends the call there with the
 * table untouched. Otherwise pois_ does the work and its status goes back to the caller unchanged.
 */
#include "tools/platform/fakes/operate_poi_server_fake.h"

#include "schemas/hooks/cloud/operate_poi.h"
#include "tools/platform/platform.h"

namespace tallowin::platform::fakes {

grpc::Status OperatePoiServerFake::CreatePoi(grpc::ServerContext* ctx, const manage_task_map::CreatePoiReq* req,
                                             manage_task_map::CreatePoiResp* resp) {
  if (grpc::Status st = Enter(ctx, "CreatePoi", *req); !st.ok()) return st;
  return pois_.HandleCreate(*req, resp);
}

grpc::Status OperatePoiServerFake::ReadPoi(grpc::ServerContext* ctx, const manage_task_map::ReadPoiReq* req,
                                           manage_task_map::ReadPoiResp* resp) {
  if (grpc::Status st = Enter(ctx, "ReadPoi", *req); !st.ok()) return st;
  return pois_.HandleRead(*req, resp);
}

grpc::Status OperatePoiServerFake::UpdatePoi(grpc::ServerContext* ctx, const manage_task_map::UpdatePoiReq* req,
                                             manage_task_map::UpdatePoiResp* resp) {
  if (grpc::Status st = Enter(ctx, "UpdatePoi", *req); !st.ok()) return st;
  return pois_.HandleUpdate(*req, resp);
}

grpc::Status OperatePoiServerFake::DeletePoi(grpc::ServerContext* ctx, const manage_task_map::DeletePoiReq* req,
                                             google::protobuf::Empty*) {
  // A delete has no reply to fill in, so its outcome travels in the returned status alone.
  if (grpc::Status st = Enter(ctx, "DeletePoi", *req); !st.ok()) return st;
  return pois_.HandleDelete(*req);
}

grpc::Status OperatePoiServerFake::ListPoi(grpc::ServerContext* ctx, const manage_task_map::ListPoiReq* req,
                                           manage_task_map::ListPoiResp* resp) {
  if (grpc::Status st = Enter(ctx, "ListPoi", *req); !st.ok()) return st;
  // The page settings are asked of the service at each call, while the list hook is passed by
  // address for the table to call.
  return pois_.List(*req, &manage_task_map::BeforeListPoi, page_size(), resp, page_unasked());
}

TALLOWIN_PLATFORM_FAKE(OperatePoiServerFake);

}  // namespace tallowin::platform::fakes
