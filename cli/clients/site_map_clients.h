// Typed clients of the site-map record services on the customer API endpoints:
// one operation per method, in the service's order. Each returns the reply or
// the call's status unchanged.
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>

#include "cli/clients/call.h"
#include "cloud/operate_compartment.grpc.pb.h"
#include "cloud/operate_edit_layout.grpc.pb.h"
#include "cloud/operate_map.grpc.pb.h"
#include "cloud/operate_poi.grpc.pb.h"
#include "cloud/operate_seg.grpc.pb.h"
#include "cloud/operate_zone.grpc.pb.h"

namespace tallowin::cli::clients {

using google::protobuf::Empty;

// manage_task_map.OperateZoneServer
class OperateZoneServerClient {
 public:
  explicit OperateZoneServerClient(std::shared_ptr<grpc::Channel> channel);
  CallResult<manage_task_map::CreateZoneInfoResp> CreateZoneInfo(const CallContext& ctx,
                                                                 const manage_task_map::CreateZoneInfoReq& req);
  CallResult<manage_task_map::ReadZoneInfoByIdResp> ReadZoneInfoById(const CallContext& ctx,
                                                                     const manage_task_map::ReadZoneInfoByIdReq& req);
  CallResult<manage_task_map::UpdateZoneInfoResp> UpdateZoneInfo(const CallContext& ctx,
                                                                 const manage_task_map::UpdateZoneInfoReq& req);
  CallResult<Empty> DeleteZoneInfo(const CallContext& ctx, const manage_task_map::DeleteZoneInfoReq& req);
  CallResult<manage_task_map::ListZoneInfoResp> ListZoneInfo(const CallContext& ctx,
                                                             const manage_task_map::ListZoneInfoReq& req);
  CallResult<manage_task_map::CreateZoneDataResp> CreateZoneData(const CallContext& ctx,
                                                                 const manage_task_map::CreateZoneDataReq& req);
  CallResult<manage_task_map::ReadZoneDataByIdResp> ReadZoneDataById(const CallContext& ctx,
                                                                     const manage_task_map::ReadZoneDataByIdReq& req);
  CallResult<manage_task_map::UpdateZoneDataResp> UpdateZoneData(const CallContext& ctx,
                                                                 const manage_task_map::UpdateZoneDataReq& req);
  CallResult<Empty> DeleteZoneData(const CallContext& ctx, const manage_task_map::DeleteZoneDataReq& req);
  CallResult<manage_task_map::ListZoneDataResp> ListZoneData(const CallContext& ctx,
                                                             const manage_task_map::ListZoneDataReq& req);
  CallResult<manage_task_map::CreateZoneVerificationResp> CreateZoneVerification(
      const CallContext& ctx, const manage_task_map::CreateZoneVerificationReq& req);
  CallResult<manage_task_map::ReadZoneVerificationByIdResp> ReadZoneVerificationById(
      const CallContext& ctx, const manage_task_map::ReadZoneVerificationByIdReq& req);
  CallResult<manage_task_map::UpdateZoneVerificationResp> UpdateZoneVerification(
      const CallContext& ctx, const manage_task_map::UpdateZoneVerificationReq& req);
  CallResult<Empty> DeleteZoneVerification(const CallContext& ctx,
                                           const manage_task_map::DeleteZoneVerificationReq& req);
  CallResult<manage_task_map::ListZoneVerificationResp> ListZoneVerification(
      const CallContext& ctx, const manage_task_map::ListZoneVerificationReq& req);
  CallResult<manage_task_map::CreateCompartmentDataControllerResp> CreateCompartmentDataController(
      const CallContext& ctx, const manage_task_map::CreateCompartmentDataControllerReq& req);
  CallResult<manage_task_map::ReadCompartmentDataControllerByIdResp> ReadCompartmentDataControllerById(
      const CallContext& ctx, const manage_task_map::ReadCompartmentDataControllerByIdReq& req);
  CallResult<manage_task_map::UpdateCompartmentDataControllerResp> UpdateCompartmentDataController(
      const CallContext& ctx, const manage_task_map::UpdateCompartmentDataControllerReq& req);
  CallResult<Empty> DeleteCompartmentDataController(const CallContext& ctx,
                                                    const manage_task_map::DeleteCompartmentDataControllerReq& req);

 private:
  std::unique_ptr<manage_task_map::OperateZoneServer::Stub> stub_;
};

// manage_task_map.OperateMapServer
class OperateMapServerClient {
 public:
  explicit OperateMapServerClient(std::shared_ptr<grpc::Channel> channel);
  CallResult<manage_task_map::CreateMapResp> CreateMap(const CallContext& ctx,
                                                       const manage_task_map::CreateMapReq& req);
  CallResult<manage_task_map::ReadMapByIdResp> ReadMapById(const CallContext& ctx,
                                                           const manage_task_map::ReadMapByIdReq& req);
  CallResult<manage_task_map::UpdateMapResp> UpdateMap(const CallContext& ctx,
                                                       const manage_task_map::UpdateMapReq& req);
  CallResult<Empty> DeleteMap(const CallContext& ctx, const manage_task_map::DeleteMapReq& req);
  CallResult<manage_task_map::ListMapResp> ListMap(const CallContext& ctx, const manage_task_map::ListMapReq& req);
  CallResult<manage_task_map::CreateMapZoneRelationResp> CreateMapZoneRelation(
      const CallContext& ctx, const manage_task_map::CreateMapZoneRelationReq& req);
  CallResult<manage_task_map::ReadMapZoneRelationByIdResp> ReadMapZoneRelationById(
      const CallContext& ctx, const manage_task_map::ReadMapZoneRelationByIdReq& req);
  CallResult<manage_task_map::UpdateMapZoneRelationResp> UpdateMapZoneRelation(
      const CallContext& ctx, const manage_task_map::UpdateMapZoneRelationReq& req);
  CallResult<Empty> DeleteMapZoneRelation(const CallContext& ctx, const manage_task_map::DeleteMapZoneRelationReq& req);
  CallResult<manage_task_map::ListMapZoneRelationResp> ListMapZoneRelation(
      const CallContext& ctx, const manage_task_map::ListMapZoneRelationReq& req);

 private:
  std::unique_ptr<manage_task_map::OperateMapServer::Stub> stub_;
};

// manage_task_map.OperateSegServer
class OperateSegServerClient {
 public:
  explicit OperateSegServerClient(std::shared_ptr<grpc::Channel> channel);
  CallResult<manage_task_map::CreateSegResp> CreateSeg(const CallContext& ctx,
                                                       const manage_task_map::CreateSegReq& req);
  CallResult<manage_task_map::ReadSegResp> ReadSeg(const CallContext& ctx, const manage_task_map::ReadSegReq& req);
  CallResult<manage_task_map::UpdateSegResp> UpdateSeg(const CallContext& ctx,
                                                       const manage_task_map::UpdateSegReq& req);
  CallResult<Empty> DeleteSeg(const CallContext& ctx, const manage_task_map::DeleteSegReq& req);
  CallResult<manage_task_map::ListSegResp> ListSeg(const CallContext& ctx, const manage_task_map::ListSegReq& req);
  CallResult<manage_task_map::CreateSegPoiRelationResp> CreateSegPoiRelation(
      const CallContext& ctx, const manage_task_map::CreateSegPoiRelationReq& req);
  CallResult<manage_task_map::ReadSegPoiRelationResp> ReadSegPoiRelation(
      const CallContext& ctx, const manage_task_map::ReadSegPoiRelationReq& req);
  CallResult<manage_task_map::UpdateSegPoiRelationResp> UpdateSegPoiRelation(
      const CallContext& ctx, const manage_task_map::UpdateSegPoiRelationReq& req);
  CallResult<Empty> DeleteSegPoiRelation(const CallContext& ctx, const manage_task_map::DeleteSegPoiRelationReq& req);
  CallResult<manage_task_map::ListSegPoiRelationResp> ListSegPoiRelation(
      const CallContext& ctx, const manage_task_map::ListSegPoiRelationReq& req);

 private:
  std::unique_ptr<manage_task_map::OperateSegServer::Stub> stub_;
};

// manage_task_map.OperatePoiServer
class OperatePoiServerClient {
 public:
  explicit OperatePoiServerClient(std::shared_ptr<grpc::Channel> channel);
  CallResult<manage_task_map::CreatePoiResp> CreatePoi(const CallContext& ctx,
                                                       const manage_task_map::CreatePoiReq& req);
  CallResult<manage_task_map::ReadPoiResp> ReadPoi(const CallContext& ctx, const manage_task_map::ReadPoiReq& req);
  CallResult<manage_task_map::UpdatePoiResp> UpdatePoi(const CallContext& ctx,
                                                       const manage_task_map::UpdatePoiReq& req);
  CallResult<Empty> DeletePoi(const CallContext& ctx, const manage_task_map::DeletePoiReq& req);
  CallResult<manage_task_map::ListPoiResp> ListPoi(const CallContext& ctx, const manage_task_map::ListPoiReq& req);

 private:
  std::unique_ptr<manage_task_map::OperatePoiServer::Stub> stub_;
};

// manage_task_map.OperateEditLayoutServer
class OperateEditLayoutServerClient {
 public:
  explicit OperateEditLayoutServerClient(std::shared_ptr<grpc::Channel> channel);
  CallResult<manage_task_map::CreateEditLayoutResp> CreateEditLayout(const CallContext& ctx,
                                                                     const manage_task_map::CreateEditLayoutReq& req);
  CallResult<manage_task_map::ReadEditLayoutResp> ReadEditLayout(const CallContext& ctx,
                                                                 const manage_task_map::ReadEditLayoutReq& req);
  CallResult<manage_task_map::UpdateEditLayoutResp> UpdateEditLayout(const CallContext& ctx,
                                                                     const manage_task_map::UpdateEditLayoutReq& req);
  CallResult<Empty> DeleteEditLayout(const CallContext& ctx, const manage_task_map::DeleteEditLayoutReq& req);
  CallResult<manage_task_map::ListEditLayoutResp> ListEditLayout(const CallContext& ctx,
                                                                 const manage_task_map::ListEditLayoutReq& req);

 private:
  std::unique_ptr<manage_task_map::OperateEditLayoutServer::Stub> stub_;
};

// manage_task_map.OperateCompartmentServer
class OperateCompartmentServerClient {
 public:
  explicit OperateCompartmentServerClient(std::shared_ptr<grpc::Channel> channel);
  CallResult<manage_task_map::CreateCompartmentDataResp> CreateCompartmentData(
      const CallContext& ctx, const manage_task_map::CreateCompartmentDataReq& req);
  CallResult<manage_task_map::ReadCompartmentDataByIdResp> ReadCompartmentDataById(
      const CallContext& ctx, const manage_task_map::ReadCompartmentDataByIdReq& req);
  CallResult<manage_task_map::UpdateCompartmentDataResp> UpdateCompartmentData(
      const CallContext& ctx, const manage_task_map::UpdateCompartmentDataReq& req);
  CallResult<Empty> DeleteCompartmentData(const CallContext& ctx, const manage_task_map::DeleteCompartmentDataReq& req);
  CallResult<manage_task_map::ListCompartmentDataResp> ListCompartmentData(
      const CallContext& ctx, const manage_task_map::ListCompartmentDataReq& req);
  CallResult<manage_task_map::CreateTrackDataResp> CreateTrackData(const CallContext& ctx,
                                                                   const manage_task_map::CreateTrackDataReq& req);
  CallResult<manage_task_map::ReadTrackDataByIdResp> ReadTrackDataById(
      const CallContext& ctx, const manage_task_map::ReadTrackDataByIdReq& req);
  CallResult<manage_task_map::UpdateTrackDataResp> UpdateTrackData(const CallContext& ctx,
                                                                   const manage_task_map::UpdateTrackDataReq& req);
  CallResult<Empty> DeleteTrackData(const CallContext& ctx, const manage_task_map::DeleteTrackDataReq& req);
  CallResult<manage_task_map::ListTrackDataResp> ListTrackData(const CallContext& ctx,
                                                               const manage_task_map::ListTrackDataReq& req);

 private:
  std::unique_ptr<manage_task_map::OperateCompartmentServer::Stub> stub_;
};

std::unique_ptr<OperateZoneServerClient> NewOperateZoneServerClient(std::shared_ptr<grpc::Channel> channel);
std::unique_ptr<OperateMapServerClient> NewOperateMapServerClient(std::shared_ptr<grpc::Channel> channel);
std::unique_ptr<OperateSegServerClient> NewOperateSegServerClient(std::shared_ptr<grpc::Channel> channel);
std::unique_ptr<OperatePoiServerClient> NewOperatePoiServerClient(std::shared_ptr<grpc::Channel> channel);
std::unique_ptr<OperateEditLayoutServerClient> NewOperateEditLayoutServerClient(std::shared_ptr<grpc::Channel> channel);
std::unique_ptr<OperateCompartmentServerClient> NewOperateCompartmentServerClient(
    std::shared_ptr<grpc::Channel> channel);

}  // namespace tallowin::cli::clients
