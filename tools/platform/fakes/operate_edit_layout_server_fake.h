// Fake of manage_task_map.OperateEditLayoutServer, the service of edit layouts, in memory:
// one RecordTable per record (record_table.h), stored through the generated
// models. Every call is logged; faults can be set on every call of a method
// or on its n-th call.
#pragma once

#include <grpcpp/grpcpp.h>

#include "cloud/operate_edit_layout.grpc.pb.h"
#include "cloud/operate_edit_layout.orm.h"
#include "tools/platform/fakes/record_table.h"

namespace tallowin::platform::fakes {

class OperateEditLayoutServerFake : public manage_task_map::OperateEditLayoutServer::Service, public RecordServiceFake {
 public:
  OperateEditLayoutServerFake() : RecordServiceFake("manage_task_map.OperateEditLayoutServer") {}

  // The tables, for a test to seed and inspect.
  RecordTable<manage_task_map::EditLayouts, manage_task_map::EditLayoutsORM>& edit_layouts() { return edit_layouts_; }

  grpc::Status CreateEditLayout(grpc::ServerContext* ctx, const manage_task_map::CreateEditLayoutReq* req,
                                manage_task_map::CreateEditLayoutResp* resp) override;
  grpc::Status ReadEditLayout(grpc::ServerContext* ctx, const manage_task_map::ReadEditLayoutReq* req,
                              manage_task_map::ReadEditLayoutResp* resp) override;
  grpc::Status UpdateEditLayout(grpc::ServerContext* ctx, const manage_task_map::UpdateEditLayoutReq* req,
                                manage_task_map::UpdateEditLayoutResp* resp) override;
  grpc::Status DeleteEditLayout(grpc::ServerContext* ctx, const manage_task_map::DeleteEditLayoutReq* req,
                                google::protobuf::Empty* resp) override;
  grpc::Status ListEditLayout(grpc::ServerContext* ctx, const manage_task_map::ListEditLayoutReq* req,
                              manage_task_map::ListEditLayoutResp* resp) override;

 private:
  RecordTable<manage_task_map::EditLayouts, manage_task_map::EditLayoutsORM> edit_layouts_;
};

}  // namespace tallowin::platform::fakes
