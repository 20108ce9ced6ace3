// Fake of manage_task_map.OperatePoiServer, the service of points of interest, in memory:
// one RecordTable per record (record_table.h), stored through the generated
// models. Every call is logged; faults can be set on every call of a method
// or on its n-th call.
#pragma once

#include <grpcpp/grpcpp.h>

#include "cloud/operate_poi.grpc.pb.h"
#include "cloud/operate_poi.orm.h"
#include "tools/platform/fakes/record_table.h"

namespace tallowin::platform::fakes {

class OperatePoiServerFake : public manage_task_map::OperatePoiServer::Service, public RecordServiceFake {
 public:
  OperatePoiServerFake() : RecordServiceFake("manage_task_map.OperatePoiServer") {}

  // The tables, for a test to seed and inspect.
  RecordTable<manage_task_map::PointOfInterest, manage_task_map::PointOfInterestORM>& pois() { return pois_; }

  grpc::Status CreatePoi(grpc::ServerContext* ctx, const manage_task_map::CreatePoiReq* req,
                         manage_task_map::CreatePoiResp* resp) override;
  grpc::Status ReadPoi(grpc::ServerContext* ctx, const manage_task_map::ReadPoiReq* req,
                       manage_task_map::ReadPoiResp* resp) override;
  grpc::Status UpdatePoi(grpc::ServerContext* ctx, const manage_task_map::UpdatePoiReq* req,
                         manage_task_map::UpdatePoiResp* resp) override;
  grpc::Status DeletePoi(grpc::ServerContext* ctx, const manage_task_map::DeletePoiReq* req,
                         google::protobuf::Empty* resp) override;
  grpc::Status ListPoi(grpc::ServerContext* ctx, const manage_task_map::ListPoiReq* req,
                       manage_task_map::ListPoiResp* resp) override;

 private:
  RecordTable<manage_task_map::PointOfInterest, manage_task_map::PointOfInterestORM> pois_;
};

}  // namespace tallowin::platform::fakes
