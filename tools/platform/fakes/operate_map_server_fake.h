// Fake of manage_task_map.OperateMapServer, the service of map records and their links to zones, in memory:
// one RecordTable per record (record_table.h), stored through the generated
// models. Every call is logged; faults can be set on every call of a method
// or on its n-th call.
#pragma once

#include <grpcpp/grpcpp.h>

#include "cloud/operate_map.grpc.pb.h"
#include "cloud/operate_map.orm.h"
#include "tools/platform/fakes/record_table.h"

namespace tallowin::platform::fakes {

class OperateMapServerFake : public manage_task_map::OperateMapServer::Service, public RecordServiceFake {
 public:
  OperateMapServerFake() : RecordServiceFake("manage_task_map.OperateMapServer") {}

  // The tables, for a test to seed and inspect.
  RecordTable<manage_task_map::MapData, manage_task_map::MapDataORM>& maps() { return maps_; }
  RecordTable<manage_task_map::MapZoneRelation, manage_task_map::MapZoneRelationORM>& map_zone_relations() {
    return map_zone_relations_;
  }

  grpc::Status CreateMap(grpc::ServerContext* ctx, const manage_task_map::CreateMapReq* req,
                         manage_task_map::CreateMapResp* resp) override;
  grpc::Status ReadMapById(grpc::ServerContext* ctx, const manage_task_map::ReadMapByIdReq* req,
                           manage_task_map::ReadMapByIdResp* resp) override;
  grpc::Status UpdateMap(grpc::ServerContext* ctx, const manage_task_map::UpdateMapReq* req,
                         manage_task_map::UpdateMapResp* resp) override;
  grpc::Status DeleteMap(grpc::ServerContext* ctx, const manage_task_map::DeleteMapReq* req,
                         google::protobuf::Empty* resp) override;
  grpc::Status ListMap(grpc::ServerContext* ctx, const manage_task_map::ListMapReq* req,
                       manage_task_map::ListMapResp* resp) override;
  grpc::Status CreateMapZoneRelation(grpc::ServerContext* ctx, const manage_task_map::CreateMapZoneRelationReq* req,
                                     manage_task_map::CreateMapZoneRelationResp* resp) override;
  grpc::Status ReadMapZoneRelationById(grpc::ServerContext* ctx, const manage_task_map::ReadMapZoneRelationByIdReq* req,
                                       manage_task_map::ReadMapZoneRelationByIdResp* resp) override;
  grpc::Status UpdateMapZoneRelation(grpc::ServerContext* ctx, const manage_task_map::UpdateMapZoneRelationReq* req,
                                     manage_task_map::UpdateMapZoneRelationResp* resp) override;
  grpc::Status DeleteMapZoneRelation(grpc::ServerContext* ctx, const manage_task_map::DeleteMapZoneRelationReq* req,
                                     google::protobuf::Empty* resp) override;
  grpc::Status ListMapZoneRelation(grpc::ServerContext* ctx, const manage_task_map::ListMapZoneRelationReq* req,
                                   manage_task_map::ListMapZoneRelationResp* resp) override;

 private:
  RecordTable<manage_task_map::MapData, manage_task_map::MapDataORM> maps_;
  RecordTable<manage_task_map::MapZoneRelation, manage_task_map::MapZoneRelationORM> map_zone_relations_;
};

}  // namespace tallowin::platform::fakes
