#include "cli/clients/rosproxy_client.h"

namespace tallowin::cli::clients {

using Stub = rosproxy::RobotProxy::Stub;

RobotProxyClient::RobotProxyClient(std::shared_ptr<grpc::Channel> channel)
    : stub_(rosproxy::RobotProxy::NewStub(std::move(channel))) {}

// Every unary operation is the shared unary call on the stub method of the
// same name.
#define TALLOWIN_PROXY_UNARY(Method, Req, Resp)                                       \
  CallResult<Resp> RobotProxyClient::Method(const CallContext& ctx, const Req& req) { \
    return Unary(*stub_, &Stub::Method, ctx, req);                                    \
  }

TALLOWIN_PROXY_UNARY(GetVersion, google::protobuf::Empty, utils::ServiceVersion)
TALLOWIN_PROXY_UNARY(RequireTopic, rosproxy::RequireTopicReq, rosproxy::RequireTopicResp)
TALLOWIN_PROXY_UNARY(ReleaseTopic, rosproxy::ReleaseTopicReq, rosproxy::ReleaseTopicResp)
TALLOWIN_PROXY_UNARY(GetCurMap, rosproxy::CurMapReq, rosproxy::CurMapResp)
TALLOWIN_PROXY_UNARY(SetCurMap, rosproxy::SetCurMapReq, rosproxy::SetCurMapResp)
TALLOWIN_PROXY_UNARY(GetPositionScore, rosproxy::PositionScoreReq, rosproxy::PositionScoreResp)
TALLOWIN_PROXY_UNARY(GetFSMStatus, rosproxy::FsmStatusReq, rosproxy::FsmStatusResp)
TALLOWIN_PROXY_UNARY(InitLocation, rosproxy::InitLocationReq, rosproxy::InitLocationResp)
TALLOWIN_PROXY_UNARY(GoalPose, rosproxy::GoalPoseReq, rosproxy::GoalPoseResp)
TALLOWIN_PROXY_UNARY(OnClickReturn, rosproxy::ReturnBSReq, rosproxy::ReturnBSResp)
TALLOWIN_PROXY_UNARY(StartMapping, rosproxy::StartMappingReq, rosproxy::StartMappingResp)
TALLOWIN_PROXY_UNARY(CompleteMapping, rosproxy::CompleteMappingReq, rosproxy::CompleteMappingResp)
TALLOWIN_PROXY_UNARY(StopMapping, rosproxy::StopMappingReq, rosproxy::StopMappingResp)
TALLOWIN_PROXY_UNARY(ContinueMapping, rosproxy::ContinueMappingReq, rosproxy::ContinueMappingResp)
TALLOWIN_PROXY_UNARY(GetRobotInfoLevelZero, rosproxy::RobotInfoLevelZeroReq, rosproxy::RobotInfoLevelZeroResp)
TALLOWIN_PROXY_UNARY(StartTeleControl, rosproxy::StartTelecontrolReq, rosproxy::StartTelecontrolResp)
TALLOWIN_PROXY_UNARY(StopTelecontrol, rosproxy::StopTelecontrolReq, rosproxy::StopTelecontrolResp)
TALLOWIN_PROXY_UNARY(StartChangeToolControl, rosproxy::StartChangeToolReq, rosproxy::StartChangeToolResp)
TALLOWIN_PROXY_UNARY(StopChangeToolControl, rosproxy::StopChangeToolReq, rosproxy::StopChangeToolResp)
TALLOWIN_PROXY_UNARY(ReleaseArmToolControl, rosproxy::ReleaseArmToolReq, rosproxy::ReleaseArmToolResp)
TALLOWIN_PROXY_UNARY(DoTask, rosproxy::TaskReq, rosproxy::TaskResp)
TALLOWIN_PROXY_UNARY(CancelCurTask, rosproxy::CurTaskOpReq, rosproxy::CurTaskOpResp)
TALLOWIN_PROXY_UNARY(PauseCurTask, rosproxy::CurTaskOpReq, rosproxy::CurTaskOpResp)
TALLOWIN_PROXY_UNARY(RecoverCurTask, rosproxy::CurTaskOpReq, rosproxy::CurTaskOpResp)
TALLOWIN_PROXY_UNARY(GetCurTaskInfo, rosproxy::CurTaskOpReq, rosproxy::CurTaskOpResp)
TALLOWIN_PROXY_UNARY(GetCurTaskIDInfo, rosproxy::CurTaskOpReq, rosproxy::CurTaskOpResp)
TALLOWIN_PROXY_UNARY(CancelAllTask, rosproxy::CurTaskOpReq, rosproxy::CurTaskOpResp)
TALLOWIN_PROXY_UNARY(CancelTask, rosproxy::CancelTaskReq, rosproxy::CancelTaskResp)
TALLOWIN_PROXY_UNARY(TakeElevator, rosproxy::TakeElevatorReq, rosproxy::TakeElevatorResp)
TALLOWIN_PROXY_UNARY(GetBuildMap, rosproxy::GetBuildMapReq, rosproxy::GetBuildMapResp)
TALLOWIN_PROXY_UNARY(OptimizeMap, rosproxy::OptimizeMapReq, rosproxy::OptimizeMapResp)
TALLOWIN_PROXY_UNARY(GenNarrowCorridor, rosproxy::GenNarrowCorridorReq, google::protobuf::Empty)
TALLOWIN_PROXY_UNARY(GetCurPath, rosproxy::GetCurPathReq, rosproxy::GetCurPathResp)
TALLOWIN_PROXY_UNARY(GetLiftConfig, rosproxy::GetLiftConfigReq, rosproxy::GetLiftConfigResp)
TALLOWIN_PROXY_UNARY(UpdateLiftConfig, rosproxy::UpdateLiftConfigReq, rosproxy::UpdateLiftConfigResp)
TALLOWIN_PROXY_UNARY(CloudLockWheel, rosproxy::CloudLockWheelReq, google::protobuf::Empty)
TALLOWIN_PROXY_UNARY(ArmCleanToiletDebug, rosproxy::ArmCleanToiletReq, rosproxy::ArmCleanToiletRsp)
TALLOWIN_PROXY_UNARY(StartCompartmentMapping, rosproxy::StartCompartmentMappingReq,
                     rosproxy::StartCompartmentMappingResp)
TALLOWIN_PROXY_UNARY(CompleteCompartmentMapping, rosproxy::CompleteCompartmentMappingReq,
                     rosproxy::CompleteCompartmentMappingResp)
TALLOWIN_PROXY_UNARY(CancelCompartmentMapping, rosproxy::CancelCompartmentMappingReq,
                     rosproxy::CancelCompartmentMappingResp)
TALLOWIN_PROXY_UNARY(TrigNextCompartmentMapping, rosproxy::TrigNextCompartmentMappingReq,
                     rosproxy::TrigNextCompartmentMappingResp)
TALLOWIN_PROXY_UNARY(CompartmentMappingisCompelete, rosproxy::CompartmentMappingIsCompleteReq,
                     rosproxy::CompartmentMappingIsCompleteResp)
TALLOWIN_PROXY_UNARY(StartTrackTeaching, rosproxy::StartTrackTeachingReq, google::protobuf::Empty)
TALLOWIN_PROXY_UNARY(CancelTrackTeaching, rosproxy::CancelTrackTeachingReq, google::protobuf::Empty)
TALLOWIN_PROXY_UNARY(CompleteTrackTeaching, rosproxy::CompleteTrackTeachingReq, rosproxy::CompleteTrackTeachingResp)
TALLOWIN_PROXY_UNARY(QueryTeachingPoints, rosproxy::QueryTeachingPointsReq, rosproxy::QueryTeachingPointsRsp)
TALLOWIN_PROXY_UNARY(RollbackTeachingPoint, rosproxy::RollbackTeachingPointReq, rosproxy::RollbackTeachingPointResp)

#undef TALLOWIN_PROXY_UNARY

namespace {

// Opens a stream through stub method open, which takes the fresh client
// context (and, for a client stream, the reply to fill).
template <typename S, typename Open>
CallResult<std::shared_ptr<S>> OpenStream(const CallContext& ctx, const char* method, Open open) {
  using R = CallResult<std::shared_ptr<S>>;
  auto client_ctx = NewClientContext(ctx);
  if (!client_ctx) return R(client_ctx.error(), grpc::StatusCode::INVALID_ARGUMENT, client_ctx.error().message());
  std::shared_ptr<S> stream = open(std::move(client_ctx.value()));
  if (!stream) return R(Errorf("%s: the stream could not be opened", method), grpc::StatusCode::UNKNOWN, "");
  return R(std::move(stream));
}

}  // namespace

CallResult<std::shared_ptr<TopicDataStream>> RobotProxyClient::TopicData(const CallContext& ctx) {
  return OpenStream<TopicDataStream>(ctx, "TopicData", [&](std::unique_ptr<grpc::ClientContext> c) {
    auto s = stub_->TopicData(c.get());
    return s ? std::make_shared<TopicDataStream>(std::move(c), std::move(s)) : nullptr;
  });
}

CallResult<std::shared_ptr<TopicStatusDataStream>> RobotProxyClient::TopicStatusData(const CallContext& ctx) {
  return OpenStream<TopicStatusDataStream>(ctx, "TopicStatusData", [&](std::unique_ptr<grpc::ClientContext> c) {
    auto s = stub_->TopicStatusData(c.get());
    return s ? std::make_shared<TopicStatusDataStream>(std::move(c), std::move(s)) : nullptr;
  });
}

CallResult<std::shared_ptr<TeleControlStream>> RobotProxyClient::TeleControl(const CallContext& ctx) {
  return OpenStream<TeleControlStream>(ctx, "TeleControl", [&](std::unique_ptr<grpc::ClientContext> c) {
    auto reply = std::make_unique<rosproxy::TeleControlResp>();
    auto s = stub_->TeleControl(c.get(), reply.get());
    return s ? std::make_shared<TeleControlStream>(std::move(c), std::move(reply), std::move(s)) : nullptr;
  });
}

std::unique_ptr<RobotProxyClient> NewRobotProxyClient(std::shared_ptr<grpc::Channel> channel) {
  return std::make_unique<RobotProxyClient>(std::move(channel));
}

}  // namespace tallowin::cli::clients
