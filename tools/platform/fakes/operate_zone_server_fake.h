// Fake of manage_task_map.OperateZoneServer, the service of zone records: zone information, zone versions, their
// provenance and compartment controllers, in memory: one RecordTable per record (record_table.h), stored through the
// generated models. Every call is logged; faults can be set on every call of a method or on its n-th call.
#pragma once

#include <grpcpp/grpcpp.h>

#include "cloud/operate_zone.grpc.pb.h"
#include "cloud/operate_zone.orm.h"
#include "tools/platform/fakes/record_table.h"

namespace tallowin::platform::fakes {

// Combines the generated gRPC interface, which supplies the methods to override, with
// RecordServiceFake, which supplies Enter and the page settings the handlers use. The class can be
// derived from: a subclass may fill the tables in its constructor and inherit every handler
// unchanged.
class OperateZoneServerFake : public manage_task_map::OperateZoneServer::Service, public RecordServiceFake {
 public:
  // The string is the full service name, package included, and has to match the generated service
  // this class derives from.
  OperateZoneServerFake() : RecordServiceFake("manage_task_map.OperateZoneServer") {}

  // The tables, for a test to seed and inspect.
  RecordTable<manage_task_map::ZoneInfo, manage_task_map::ZoneInfoORM>& zone_infos() { return zone_infos_; }
  // The accessors return references to the live tables, so a record put here is visible to the
  // next call and a record created by a call can be inspected here. The reference is valid only as
  // long as the fake exists.
  RecordTable<manage_task_map::ZoneData, manage_task_map::ZoneDataORM>& zone_data() { return zone_data_; }
  // Work done through an accessor does not pass through Enter, so faults set on the service's
  // methods do not affect seeding or inspection.
  RecordTable<manage_task_map::ZoneVerification, manage_task_map::ZoneVerificationORM>& zone_verifications() {
    return zone_verifications_;
  }
  RecordTable<manage_task_map::CompartmentDataController, manage_task_map::CompartmentDataControllerORM>&
  compartment_data_controllers() {
    return compartment_data_controllers_;
  }

  // Each override must keep the generated signature exactly; the override keyword turns a mismatch
  // into a compile error instead of a method that gRPC never calls.
  grpc::Status CreateZoneInfo(grpc::ServerContext* ctx, const manage_task_map::CreateZoneInfoReq* req,
                              manage_task_map::CreateZoneInfoResp* resp) override;
  grpc::Status ReadZoneInfoById(grpc::ServerContext* ctx, const manage_task_map::ReadZoneInfoByIdReq* req,
                                manage_task_map::ReadZoneInfoByIdResp* resp) override;
  grpc::Status UpdateZoneInfo(grpc::ServerContext* ctx, const manage_task_map::UpdateZoneInfoReq* req,
                              manage_task_map::UpdateZoneInfoResp* resp) override;
  // Removes zone information only. Versions, verifications and controllers are in other tables,
  // and a test that wants them gone deletes them separately.
  grpc::Status DeleteZoneInfo(grpc::ServerContext* ctx, const manage_task_map::DeleteZoneInfoReq* req,
                              google::protobuf::Empty* resp) override;
  grpc::Status ListZoneInfo(grpc::ServerContext* ctx, const manage_task_map::ListZoneInfoReq* req,
                            manage_task_map::ListZoneInfoResp* resp) override;
  // Zone versions have their own full set of calls, so a zone and its versions are created, read
  // and removed independently.
  grpc::Status CreateZoneData(grpc::ServerContext* ctx, const manage_task_map::CreateZoneDataReq* req,
                              manage_task_map::CreateZoneDataResp* resp) override;
  grpc::Status ReadZoneDataById(grpc::ServerContext* ctx, const manage_task_map::ReadZoneDataByIdReq* req,
                                manage_task_map::ReadZoneDataByIdResp* resp) override;
  grpc::Status UpdateZoneData(grpc::ServerContext* ctx, const manage_task_map::UpdateZoneDataReq* req,
                              manage_task_map::UpdateZoneDataResp* resp) override;
  grpc::Status DeleteZoneData(grpc::ServerContext* ctx, const manage_task_map::DeleteZoneDataReq* req,
                              google::protobuf::Empty* resp) override;
  grpc::Status ListZoneData(grpc::ServerContext* ctx, const manage_task_map::ListZoneDataReq* req,
                            manage_task_map::ListZoneDataResp* resp) override;
  // Verifications follow the same five operations, though their list is the one that runs without
  // a hook.
  grpc::Status CreateZoneVerification(grpc::ServerContext* ctx, const manage_task_map::CreateZoneVerificationReq* req,
                                      manage_task_map::CreateZoneVerificationResp* resp) override;
  grpc::Status ReadZoneVerificationById(grpc::ServerContext* ctx,
                                        const manage_task_map::ReadZoneVerificationByIdReq* req,
                                        manage_task_map::ReadZoneVerificationByIdResp* resp) override;
  grpc::Status UpdateZoneVerification(grpc::ServerContext* ctx, const manage_task_map::UpdateZoneVerificationReq* req,
                                      manage_task_map::UpdateZoneVerificationResp* resp) override;
  grpc::Status DeleteZoneVerification(grpc::ServerContext* ctx, const manage_task_map::DeleteZoneVerificationReq* req,
                                      google::protobuf::Empty* resp) override;
  grpc::Status ListZoneVerification(grpc::ServerContext* ctx, const manage_task_map::ListZoneVerificationReq* req,
                                    manage_task_map::ListZoneVerificationResp* resp) override;
  // Controllers have create, read, update and delete here but no list. To see all of them, a test
  // goes through compartment_data_controllers().
  grpc::Status CreateCompartmentDataController(grpc::ServerContext* ctx,
                                               const manage_task_map::CreateCompartmentDataControllerReq* req,
                                               manage_task_map::CreateCompartmentDataControllerResp* resp) override;
  grpc::Status ReadCompartmentDataControllerById(grpc::ServerContext* ctx,
                                                 const manage_task_map::ReadCompartmentDataControllerByIdReq* req,
                                                 manage_task_map::ReadCompartmentDataControllerByIdResp* resp) override;
  grpc::Status UpdateCompartmentDataController(grpc::ServerContext* ctx,
                                               const manage_task_map::UpdateCompartmentDataControllerReq* req,
                                               manage_task_map::UpdateCompartmentDataControllerResp* resp) override;
  grpc::Status DeleteCompartmentDataController(grpc::ServerContext* ctx,
                                               const manage_task_map::DeleteCompartmentDataControllerReq* req,
                                               google::protobuf::Empty* resp) override;

 private:
  // Each table pairs the wire message with its generated storage model, and the two type arguments
  // must name the same record. The tables start empty and belong to this object, so two fakes
  // share no records.
  RecordTable<manage_task_map::ZoneInfo, manage_task_map::ZoneInfoORM> zone_infos_;
  RecordTable<manage_task_map::ZoneData, manage_task_map::ZoneDataORM> zone_data_;
  RecordTable<manage_task_map::ZoneVerification, manage_task_map::ZoneVerificationORM> zone_verifications_;
  // Held apart from the zone tables, so nothing done to a zone record by the handlers reaches a
  // controller.
  RecordTable<manage_task_map::CompartmentDataController, manage_task_map::CompartmentDataControllerORM>
      compartment_data_controllers_;
};

}  // namespace tallowin::platform::fakes
