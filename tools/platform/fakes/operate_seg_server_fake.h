// Fake of manage_task_map.OperateSegServer, the service of segments and their links to points of interest, in memory:
// one RecordTable per record (record_table.h), stored through the generated
// models. Every call is logged; faults can be set on every call of a method
// or on its n-th call.
#pragma once

#include <grpcpp/grpcpp.h>

#include "cloud/operate_seg.grpc.pb.h"
#include "cloud/operate_seg.orm.h"
#include "tools/platform/fakes/record_table.h"

namespace tallowin::platform::fakes {

class OperateSegServerFake : public manage_task_map::OperateSegServer::Service, public RecordServiceFake {
 public:
  OperateSegServerFake() : RecordServiceFake("manage_task_map.OperateSegServer") {}

  // The tables, for a test to seed and inspect.
  RecordTable<manage_task_map::Seg, manage_task_map::SegORM>& segs() { return segs_; }
  RecordTable<manage_task_map::SegPoiRelation, manage_task_map::SegPoiRelationORM>& seg_poi_relations() {
    return seg_poi_relations_;
  }

  grpc::Status CreateSeg(grpc::ServerContext* ctx, const manage_task_map::CreateSegReq* req,
                         manage_task_map::CreateSegResp* resp) override;
  grpc::Status ReadSeg(grpc::ServerContext* ctx, const manage_task_map::ReadSegReq* req,
                       manage_task_map::ReadSegResp* resp) override;
  grpc::Status UpdateSeg(grpc::ServerContext* ctx, const manage_task_map::UpdateSegReq* req,
                         manage_task_map::UpdateSegResp* resp) override;
  grpc::Status DeleteSeg(grpc::ServerContext* ctx, const manage_task_map::DeleteSegReq* req,
                         google::protobuf::Empty* resp) override;
  grpc::Status ListSeg(grpc::ServerContext* ctx, const manage_task_map::ListSegReq* req,
                       manage_task_map::ListSegResp* resp) override;
  grpc::Status CreateSegPoiRelation(grpc::ServerContext* ctx, const manage_task_map::CreateSegPoiRelationReq* req,
                                    manage_task_map::CreateSegPoiRelationResp* resp) override;
  grpc::Status ReadSegPoiRelation(grpc::ServerContext* ctx, const manage_task_map::ReadSegPoiRelationReq* req,
                                  manage_task_map::ReadSegPoiRelationResp* resp) override;
  grpc::Status UpdateSegPoiRelation(grpc::ServerContext* ctx, const manage_task_map::UpdateSegPoiRelationReq* req,
                                    manage_task_map::UpdateSegPoiRelationResp* resp) override;
  grpc::Status DeleteSegPoiRelation(grpc::ServerContext* ctx, const manage_task_map::DeleteSegPoiRelationReq* req,
                                    google::protobuf::Empty* resp) override;
  grpc::Status ListSegPoiRelation(grpc::ServerContext* ctx, const manage_task_map::ListSegPoiRelationReq* req,
                                  manage_task_map::ListSegPoiRelationResp* resp) override;

 private:
  RecordTable<manage_task_map::Seg, manage_task_map::SegORM> segs_;
  RecordTable<manage_task_map::SegPoiRelation, manage_task_map::SegPoiRelationORM> seg_poi_relations_;
};

}  // namespace tallowin::platform::fakes
