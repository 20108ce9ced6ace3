// The robot middleware bridge, reached through the tunnel gateway: the
// caller's context carries the robot routing metadata (RobotCallContext).
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "cli/clients/call.h"
#include "cli/clients/pty_client.h"
#include "cloud/rosproxy.grpc.pb.h"

namespace tallowin::cli::clients {

// A stream of messages both ways. Send and CloseSend are serialised on one
// lock, so several threads may send while one receives. Recv reports the
// peer's normal end of the stream as the end-of-stream indication
// (IsEndOfStream) and a failed call by its status.
template <typename W, typename R>
class BidiStream {
 public:
  BidiStream(std::unique_ptr<grpc::ClientContext> context, std::unique_ptr<grpc::ClientReaderWriter<W, R>> stream)
      : context_(std::move(context)), stream_(std::move(stream)) {}
  ~BidiStream() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!finished_) {
      context_->TryCancel();
      stream_->Finish();
    }
  }
  BidiStream(const BidiStream&) = delete;
  BidiStream& operator=(const BidiStream&) = delete;

  Error Send(const W& msg) {
    std::lock_guard<std::mutex> lock(mu_);
    if (finished_ || closed_) return Error("send on a closed stream");
    if (!stream_->Write(msg)) return Error("stream closed by the peer");
    return Error();
  }
  // Half-closes the sending side; messages from the peer may still arrive.
  Error CloseSend() {
    std::lock_guard<std::mutex> lock(mu_);
    if (finished_ || closed_) return Error();
    closed_ = true;
    if (!stream_->WritesDone()) return Error("half-close failed: stream closed by the peer");
    return Error();
  }
  CallResult<R> Recv() {
    R msg;
    if (stream_->Read(&msg)) return CallResult<R>(std::move(msg));
    grpc::Status status = finish();
    if (status.ok()) return CallResult<R>(Error(kEndOfStream), grpc::StatusCode::OK, "");
    return CallResult<R>::FromStatus(status);
  }
  Error RecvMsg(R* msg) {
    if (stream_->Read(msg)) return Error();
    grpc::Status status = finish();
    return status.ok() ? Error(kEndOfStream) : Error(StatusText(status));
  }
  grpc::ClientContext* context() { return context_.get(); }

 private:
  grpc::Status finish() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!finished_) {
      final_ = stream_->Finish();
      finished_ = true;
    }
    return final_;
  }

  std::unique_ptr<grpc::ClientContext> context_;
  std::unique_ptr<grpc::ClientReaderWriter<W, R>> stream_;
  std::mutex mu_;
  bool closed_ = false;
  bool finished_ = false;
  grpc::Status final_;
};

// A stream of messages from the client, answered with one reply once the
// client closes its side.
template <typename W, typename R>
class ClientStream {
 public:
  ClientStream(std::unique_ptr<grpc::ClientContext> context, std::unique_ptr<R> reply,
               std::unique_ptr<grpc::ClientWriter<W>> stream)
      : context_(std::move(context)), reply_(std::move(reply)), stream_(std::move(stream)) {}
  ~ClientStream() {
    if (!finished_) {
      context_->TryCancel();
      stream_->Finish();
    }
  }
  ClientStream(const ClientStream&) = delete;
  ClientStream& operator=(const ClientStream&) = delete;

  Error Send(const W& msg) {
    if (finished_) return Error("send on a closed stream");
    if (!stream_->Write(msg)) return Error("stream closed by the peer");
    return Error();
  }
  // Closes the sending side and waits for the reply.
  CallResult<R> CloseAndRecv() {
    if (finished_) return CallResult<R>(Error("stream already closed"), grpc::StatusCode::FAILED_PRECONDITION, "");
    finished_ = true;
    stream_->WritesDone();
    grpc::Status status = stream_->Finish();
    if (!status.ok()) return CallResult<R>::FromStatus(status);
    return CallResult<R>(std::move(*reply_));
  }
  grpc::ClientContext* context() { return context_.get(); }

 private:
  std::unique_ptr<grpc::ClientContext> context_;
  std::unique_ptr<R> reply_;  // filled by the call when it finishes
  std::unique_ptr<grpc::ClientWriter<W>> stream_;
  bool finished_ = false;
};

using TopicDataStream = BidiStream<rosproxy::TopicDataReq, rosproxy::TopicDataResp>;
using TopicStatusDataStream = BidiStream<rosproxy::TopicStatusDataReq, rosproxy::TopicStatusDataResp>;
using TeleControlStream = ClientStream<rosproxy::TeleControlReq, rosproxy::TeleControlResp>;

// One operation per method of rosproxy.RobotProxy, in the service's order.
// The tool calls GetCurMap, CancelAllTask, GetBuildMap, GetCurPath and
// GetLiftConfig. GetLiftConfigResp and UpdateLiftConfigReq carry the lift
// service's app secret: never log or print them unmasked.
class RobotProxyClient {
 public:
  explicit RobotProxyClient(std::shared_ptr<grpc::Channel> channel);

  CallResult<utils::ServiceVersion> GetVersion(const CallContext& ctx, const google::protobuf::Empty& req);
  CallResult<rosproxy::RequireTopicResp> RequireTopic(const CallContext& ctx, const rosproxy::RequireTopicReq& req);
  CallResult<rosproxy::ReleaseTopicResp> ReleaseTopic(const CallContext& ctx, const rosproxy::ReleaseTopicReq& req);
  CallResult<std::shared_ptr<TopicDataStream>> TopicData(const CallContext& ctx);
  CallResult<std::shared_ptr<TopicStatusDataStream>> TopicStatusData(const CallContext& ctx);
  CallResult<rosproxy::CurMapResp> GetCurMap(const CallContext& ctx, const rosproxy::CurMapReq& req);
  CallResult<rosproxy::SetCurMapResp> SetCurMap(const CallContext& ctx, const rosproxy::SetCurMapReq& req);
  CallResult<rosproxy::PositionScoreResp> GetPositionScore(const CallContext& ctx,
                                                           const rosproxy::PositionScoreReq& req);
  CallResult<rosproxy::FsmStatusResp> GetFSMStatus(const CallContext& ctx, const rosproxy::FsmStatusReq& req);
  CallResult<rosproxy::InitLocationResp> InitLocation(const CallContext& ctx, const rosproxy::InitLocationReq& req);
  CallResult<rosproxy::GoalPoseResp> GoalPose(const CallContext& ctx, const rosproxy::GoalPoseReq& req);
  CallResult<rosproxy::ReturnBSResp> OnClickReturn(const CallContext& ctx, const rosproxy::ReturnBSReq& req);
  CallResult<rosproxy::StartMappingResp> StartMapping(const CallContext& ctx, const rosproxy::StartMappingReq& req);
  CallResult<rosproxy::CompleteMappingResp> CompleteMapping(const CallContext& ctx,
                                                            const rosproxy::CompleteMappingReq& req);
  CallResult<rosproxy::StopMappingResp> StopMapping(const CallContext& ctx, const rosproxy::StopMappingReq& req);
  CallResult<rosproxy::ContinueMappingResp> ContinueMapping(const CallContext& ctx,
                                                            const rosproxy::ContinueMappingReq& req);
  CallResult<rosproxy::RobotInfoLevelZeroResp> GetRobotInfoLevelZero(const CallContext& ctx,
                                                                     const rosproxy::RobotInfoLevelZeroReq& req);
  CallResult<rosproxy::StartTelecontrolResp> StartTeleControl(const CallContext& ctx,
                                                              const rosproxy::StartTelecontrolReq& req);
  CallResult<rosproxy::StopTelecontrolResp> StopTelecontrol(const CallContext& ctx,
                                                            const rosproxy::StopTelecontrolReq& req);
  CallResult<std::shared_ptr<TeleControlStream>> TeleControl(const CallContext& ctx);
  CallResult<rosproxy::StartChangeToolResp> StartChangeToolControl(const CallContext& ctx,
                                                                   const rosproxy::StartChangeToolReq& req);
  CallResult<rosproxy::StopChangeToolResp> StopChangeToolControl(const CallContext& ctx,
                                                                 const rosproxy::StopChangeToolReq& req);
  CallResult<rosproxy::ReleaseArmToolResp> ReleaseArmToolControl(const CallContext& ctx,
                                                                 const rosproxy::ReleaseArmToolReq& req);
  CallResult<rosproxy::TaskResp> DoTask(const CallContext& ctx, const rosproxy::TaskReq& req);
  CallResult<rosproxy::CurTaskOpResp> CancelCurTask(const CallContext& ctx, const rosproxy::CurTaskOpReq& req);
  CallResult<rosproxy::CurTaskOpResp> PauseCurTask(const CallContext& ctx, const rosproxy::CurTaskOpReq& req);
  CallResult<rosproxy::CurTaskOpResp> RecoverCurTask(const CallContext& ctx, const rosproxy::CurTaskOpReq& req);
  CallResult<rosproxy::CurTaskOpResp> GetCurTaskInfo(const CallContext& ctx, const rosproxy::CurTaskOpReq& req);
  CallResult<rosproxy::CurTaskOpResp> GetCurTaskIDInfo(const CallContext& ctx, const rosproxy::CurTaskOpReq& req);
  CallResult<rosproxy::CurTaskOpResp> CancelAllTask(const CallContext& ctx, const rosproxy::CurTaskOpReq& req);
  CallResult<rosproxy::CancelTaskResp> CancelTask(const CallContext& ctx, const rosproxy::CancelTaskReq& req);
  CallResult<rosproxy::TakeElevatorResp> TakeElevator(const CallContext& ctx, const rosproxy::TakeElevatorReq& req);
  CallResult<rosproxy::GetBuildMapResp> GetBuildMap(const CallContext& ctx, const rosproxy::GetBuildMapReq& req);
  CallResult<rosproxy::OptimizeMapResp> OptimizeMap(const CallContext& ctx, const rosproxy::OptimizeMapReq& req);
  CallResult<google::protobuf::Empty> GenNarrowCorridor(const CallContext& ctx,
                                                        const rosproxy::GenNarrowCorridorReq& req);
  CallResult<rosproxy::GetCurPathResp> GetCurPath(const CallContext& ctx, const rosproxy::GetCurPathReq& req);
  CallResult<rosproxy::GetLiftConfigResp> GetLiftConfig(const CallContext& ctx, const rosproxy::GetLiftConfigReq& req);
  CallResult<rosproxy::UpdateLiftConfigResp> UpdateLiftConfig(const CallContext& ctx,
                                                              const rosproxy::UpdateLiftConfigReq& req);
  CallResult<google::protobuf::Empty> CloudLockWheel(const CallContext& ctx, const rosproxy::CloudLockWheelReq& req);
  CallResult<rosproxy::ArmCleanToiletRsp> ArmCleanToiletDebug(const CallContext& ctx,
                                                              const rosproxy::ArmCleanToiletReq& req);
  CallResult<rosproxy::StartCompartmentMappingResp> StartCompartmentMapping(
      const CallContext& ctx, const rosproxy::StartCompartmentMappingReq& req);
  CallResult<rosproxy::CompleteCompartmentMappingResp> CompleteCompartmentMapping(
      const CallContext& ctx, const rosproxy::CompleteCompartmentMappingReq& req);
  CallResult<rosproxy::CancelCompartmentMappingResp> CancelCompartmentMapping(
      const CallContext& ctx, const rosproxy::CancelCompartmentMappingReq& req);
  CallResult<rosproxy::TrigNextCompartmentMappingResp> TrigNextCompartmentMapping(
      const CallContext& ctx, const rosproxy::TrigNextCompartmentMappingReq& req);
  CallResult<rosproxy::CompartmentMappingIsCompleteResp> CompartmentMappingisCompelete(
      const CallContext& ctx, const rosproxy::CompartmentMappingIsCompleteReq& req);
  CallResult<google::protobuf::Empty> StartTrackTeaching(const CallContext& ctx,
                                                         const rosproxy::StartTrackTeachingReq& req);
  CallResult<google::protobuf::Empty> CancelTrackTeaching(const CallContext& ctx,
                                                          const rosproxy::CancelTrackTeachingReq& req);
  CallResult<rosproxy::CompleteTrackTeachingResp> CompleteTrackTeaching(const CallContext& ctx,
                                                                        const rosproxy::CompleteTrackTeachingReq& req);
  CallResult<rosproxy::QueryTeachingPointsRsp> QueryTeachingPoints(const CallContext& ctx,
                                                                   const rosproxy::QueryTeachingPointsReq& req);
  CallResult<rosproxy::RollbackTeachingPointResp> RollbackTeachingPoint(const CallContext& ctx,
                                                                        const rosproxy::RollbackTeachingPointReq& req);

 private:
  std::unique_ptr<rosproxy::RobotProxy::Stub> stub_;
};

std::unique_ptr<RobotProxyClient> NewRobotProxyClient(std::shared_ptr<grpc::Channel> channel);

}  // namespace tallowin::cli::clients
