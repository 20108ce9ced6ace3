/*
 * Answers the compartment and track RPCs from two separate in-memory tables. A handler first calls
 * Enter with its bare method name and the request; a status other than OK goes straight back to
 * the client and the table is not touched. Otherwise the table does the work on the request and
 * its status becomes the RPC's. The handlers keep no state of their own, so what one call stores
 * is seen by later calls only through compartments_ and tracks_.
 */
#include "tools/platform/fakes/operate_compartment_server_fake.h"

#include "schemas/hooks/cloud/operate_compartment.h"
#include "tools/platform/platform.h"

namespace tallowin::platform::fakes {

// The name given to Enter is a plain string that the compiler cannot check against the method, so
// a renamed or copied handler needs it changed by hand.
grpc::Status OperateCompartmentServerFake::CreateCompartmentData(grpc::ServerContext* ctx,
                                                                 const manage_task_map::CreateCompartmentDataReq* req,
                                                                 manage_task_map::CreateCompartmentDataResp* resp) {
  if (grpc::Status st = Enter(ctx, "CreateCompartmentData", *req); !st.ok()) return st;
  return compartments_.HandleCreate(*req, resp);
}

// The table gets resp and fills it itself; nothing is added here, so the answer is exactly what
// HandleRead leaves there.
grpc::Status OperateCompartmentServerFake::ReadCompartmentDataById(
    grpc::ServerContext* ctx, const manage_task_map::ReadCompartmentDataByIdReq* req,
    manage_task_map::ReadCompartmentDataByIdResp* resp) {
  if (grpc::Status st = Enter(ctx, "ReadCompartmentDataById", *req); !st.ok()) return st;
  return compartments_.HandleRead(*req, resp);
}

grpc::Status OperateCompartmentServerFake::UpdateCompartmentData(grpc::ServerContext* ctx,
                                                                 const manage_task_map::UpdateCompartmentDataReq* req,
                                                                 manage_task_map::UpdateCompartmentDataResp* resp) {
  if (grpc::Status st = Enter(ctx, "UpdateCompartmentData", *req); !st.ok()) return st;
  return compartments_.HandleUpdate(*req, resp);
}

// The reply type has no fields, so its parameter is unnamed and only the status tells the client
// how the deletion went. Tracks are not touched.
grpc::Status OperateCompartmentServerFake::DeleteCompartmentData(grpc::ServerContext* ctx,
                                                                 const manage_task_map::DeleteCompartmentDataReq* req,
                                                                 google::protobuf::Empty*) {
  if (grpc::Status st = Enter(ctx, "DeleteCompartmentData", *req); !st.ok()) return st;
  return compartments_.HandleDelete(*req);
}

// The BeforeListCompartmentData hook is handed to the table together with the request. page_size()
// and page_unasked() are read again on each call, so a changed setting applies from the next
// listing on.
grpc::Status OperateCompartmentServerFake::ListCompartmentData(grpc::ServerContext* ctx,
                                                               const manage_task_map::ListCompartmentDataReq* req,
                                                               manage_task_map::ListCompartmentDataResp* resp) {
  if (grpc::Status st = Enter(ctx, "ListCompartmentData", *req); !st.ok()) return st;
  return compartments_.List(*req, &manage_task_map::BeforeListCompartmentData, page_size(), resp, page_unasked());
}

grpc::Status OperateCompartmentServerFake::CreateTrackData(grpc::ServerContext* ctx,
                                                           const manage_task_map::CreateTrackDataReq* req,
                                                           manage_task_map::CreateTrackDataResp* resp) {
  if (grpc::Status st = Enter(ctx, "CreateTrackData", *req); !st.ok()) return st;
  return tracks_.HandleCreate(*req, resp);
}

grpc::Status OperateCompartmentServerFake::ReadTrackDataById(grpc::ServerContext* ctx,
                                                             const manage_task_map::ReadTrackDataByIdReq* req,
                                                             manage_task_map::ReadTrackDataByIdResp* resp) {
  if (grpc::Status st = Enter(ctx, "ReadTrackDataById", *req); !st.ok()) return st;
  return tracks_.HandleRead(*req, resp);
}

grpc::Status OperateCompartmentServerFake::UpdateTrackData(grpc::ServerContext* ctx,
                                                           const manage_task_map::UpdateTrackDataReq* req,
                                                           manage_task_map::UpdateTrackDataResp* resp) {
  if (grpc::Status st = Enter(ctx, "UpdateTrackData", *req); !st.ok()) return st;
  return tracks_.HandleUpdate(*req, resp);
}

grpc::Status OperateCompartmentServerFake::DeleteTrackData(grpc::ServerContext* ctx,
                                                           const manage_task_map::DeleteTrackDataReq* req,
                                                           google::protobuf::Empty*) {
  if (grpc::Status st = Enter(ctx, "DeleteTrackData", *req); !st.ok()) return st;
  return tracks_.HandleDelete(*req);
}

// Unlike compartments, tracks are listed through the overload of List that takes no hook.
grpc::Status OperateCompartmentServerFake::ListTrackData(grpc::ServerContext* ctx,
                                                         const manage_task_map::ListTrackDataReq* req,
                                                         manage_task_map::ListTrackDataResp* resp) {
  if (grpc::Status st = Enter(ctx, "ListTrackData", *req); !st.ok()) return st;
  return tracks_.List(*req, page_size(), resp, page_unasked());
}

// The class is named here directly, without a seeded subclass: its constructor adds no records, so
// both tables start out empty.
TALLOWIN_PLATFORM_FAKE(OperateCompartmentServerFake);

}  // namespace tallowin::platform::fakes
