// Fake of manage_task_map.OperateCompartmentServer, the service of compartment maps and teaching tracks, in memory:
// one RecordTable per record (record_table.h), stored through the generated
// models. Every call is logged; faults can be set on every call of a method
// or on its n-th call.
#pragma once

#include <grpcpp/grpcpp.h>

#include "cloud/operate_compartment.grpc.pb.h"
#include "cloud/operate_compartment.orm.h"
#include "tools/platform/fakes/record_table.h"

namespace tallowin::platform::fakes {

// Two bases share the work: the generated Service supplies the virtual RPC methods overridden
// here, and RecordServiceFake supplies the entry check and the page settings the handlers use.
// gRPC keeps only a pointer to a registered service, so an instance must outlive the server it is
// registered with.
class OperateCompartmentServerFake : public manage_task_map::OperateCompartmentServer::Service,
                                     public RecordServiceFake {
 public:
  // This is the full service name, package included; the handlers pass only the bare method name
  // to Enter.
  OperateCompartmentServerFake() : RecordServiceFake("manage_task_map.OperateCompartmentServer") {}

  // The tables, for a test to seed and inspect.
  RecordTable<manage_task_map::CompartmentData, manage_task_map::CompartmentDataORM>& compartments() {
    // Work done through this reference bypasses Enter, so seeding is neither logged nor hit by a
    // fault. The reference is valid as long as the fake lives.
    return compartments_;
  }
  RecordTable<manage_task_map::TrackData, manage_task_map::TrackDataORM>& tracks() { return tracks_; }

  // gRPC may run these synchronous handlers on several threads at once, all on the same two
  // tables.
  grpc::Status CreateCompartmentData(grpc::ServerContext* ctx, const manage_task_map::CreateCompartmentDataReq* req,
                                     manage_task_map::CreateCompartmentDataResp* resp) override;
  grpc::Status ReadCompartmentDataById(grpc::ServerContext* ctx, const manage_task_map::ReadCompartmentDataByIdReq* req,
                                       manage_task_map::ReadCompartmentDataByIdResp* resp) override;
  grpc::Status UpdateCompartmentData(grpc::ServerContext* ctx, const manage_task_map::UpdateCompartmentDataReq* req,
                                     manage_task_map::UpdateCompartmentDataResp* resp) override;
  grpc::Status DeleteCompartmentData(grpc::ServerContext* ctx, const manage_task_map::DeleteCompartmentDataReq* req,
                                     google::protobuf::Empty* resp) override;
  grpc::Status ListCompartmentData(grpc::ServerContext* ctx, const manage_task_map::ListCompartmentDataReq* req,
                                   manage_task_map::ListCompartmentDataResp* resp) override;
  grpc::Status CreateTrackData(grpc::ServerContext* ctx, const manage_task_map::CreateTrackDataReq* req,
                               manage_task_map::CreateTrackDataResp* resp) override;
  grpc::Status ReadTrackDataById(grpc::ServerContext* ctx, const manage_task_map::ReadTrackDataByIdReq* req,
                                 manage_task_map::ReadTrackDataByIdResp* resp) override;
  grpc::Status UpdateTrackData(grpc::ServerContext* ctx, const manage_task_map::UpdateTrackDataReq* req,
                               manage_task_map::UpdateTrackDataResp* resp) override;
  grpc::Status DeleteTrackData(grpc::ServerContext* ctx, const manage_task_map::DeleteTrackDataReq* req,
                               google::protobuf::Empty* resp) override;
  grpc::Status ListTrackData(grpc::ServerContext* ctx, const manage_task_map::ListTrackDataReq* req,
                             manage_task_map::ListTrackDataResp* resp) override;

 private:
  // Each table pairs a protobuf message with its generated ORM model; the two must describe the
  // same record.
  RecordTable<manage_task_map::CompartmentData, manage_task_map::CompartmentDataORM> compartments_;
  // Independent of compartments_: no handler works on both tables.
  RecordTable<manage_task_map::TrackData, manage_task_map::TrackDataORM> tracks_;
};

}  // namespace tallowin::platform::fakes
