/*
 * Answers the edit layout RPCs from a single in-memory table. Each handler passes the request
 * through Enter under its method name and returns early if that gives an error, so a failed entry
 * leaves the table as it was. After that the table handles the request, and its status is returned
 * unchanged.
 */
#include "tools/platform/fakes/operate_edit_layout_server_fake.h"

#include "schemas/hooks/cloud/operate_edit_layout.h"
#include "tools/platform/platform.h"

namespace tallowin::platform::fakes {

grpc::Status OperateEditLayoutServerFake::CreateEditLayout(grpc::ServerContext* ctx,
                                                           const manage_task_map::CreateEditLayoutReq* req,
                                                           manage_task_map::CreateEditLayoutResp* resp) {
  if (grpc::Status st = Enter(ctx, "CreateEditLayout", *req); !st.ok()) return st;
  return edit_layouts_.HandleCreate(*req, resp);
}

grpc::Status OperateEditLayoutServerFake::ReadEditLayout(grpc::ServerContext* ctx,
                                                         const manage_task_map::ReadEditLayoutReq* req,
                                                         manage_task_map::ReadEditLayoutResp* resp) {
  if (grpc::Status st = Enter(ctx, "ReadEditLayout", *req); !st.ok()) return st;
  return edit_layouts_.HandleRead(*req, resp);
}

// A layout the table cannot update is reported through HandleUpdate's status; this method adds no
// check of its own.
grpc::Status OperateEditLayoutServerFake::UpdateEditLayout(grpc::ServerContext* ctx,
                                                           const manage_task_map::UpdateEditLayoutReq* req,
                                                           manage_task_map::UpdateEditLayoutResp* resp) {
  if (grpc::Status st = Enter(ctx, "UpdateEditLayout", *req); !st.ok()) return st;
  return edit_layouts_.HandleUpdate(*req, resp);
}

// Success carries no data: the empty reply is ignored and only the status counts.
grpc::Status OperateEditLayoutServerFake::DeleteEditLayout(grpc::ServerContext* ctx,
                                                           const manage_task_map::DeleteEditLayoutReq* req,
                                                           google::protobuf::Empty*) {
  if (grpc::Status st = Enter(ctx, "DeleteEditLayout", *req); !st.ok()) return st;
  return edit_layouts_.HandleDelete(*req);
}

// The only handler that needs more than the request: the BeforeListEditLayout hook and the current
// page settings go to the table as well.
grpc::Status OperateEditLayoutServerFake::ListEditLayout(grpc::ServerContext* ctx,
                                                         const manage_task_map::ListEditLayoutReq* req,
                                                         manage_task_map::ListEditLayoutResp* resp) {
  if (grpc::Status st = Enter(ctx, "ListEditLayout", *req); !st.ok()) return st;
  return edit_layouts_.List(*req, &manage_task_map::BeforeListEditLayout, page_size(), resp, page_unasked());
}

TALLOWIN_PLATFORM_FAKE(OperateEditLayoutServerFake);

}  // namespace tallowin::platform::fakes
