// The tunnel gateway's own service and the robot-side services behind it.
#include <google/protobuf/descriptor.h>

#include <map>
#include <mutex>

#include "cloud/robot_config_manage.grpc.pb.h"
#include "cloud/robot_ping.grpc.pb.h"
#include "cloud/robot_pty.grpc.pb.h"
#include "cloud/robot_tunnel.grpc.pb.h"
#include "cloud/robot_upload_data.grpc.pb.h"
#include "robot-libs/protobuf/uuid.h"
#include "tools/platform/fakes/fleet_internal.h"

namespace tallowin::platform::fakes {
namespace fleet_internal {
namespace {

using google::protobuf::Empty;

// The services a robot announces on each of its tunnels.
const char* const kRobotServices[] = {
    "robot_pty.PtyService",
    "robot_ping.RobotPingService",
    "robot_config_manage.RobotConfigManageService",
    "robot_upload_data.RobotUploadDataService",
    "rosproxy.RobotProxy",
};

// Fills the description from the descriptors linked into this binary. An unknown name leaves the
// output untouched, and Fill() relies on that by testing for an empty name. A method that streams
// in either direction goes under streams with its two flags, the rest under methods: AttachSession
// is listed with both flags true, Ping as a plain method.
void Describe(const std::string& name, robot_tunnel::ServiceDesc* out) {
  const auto* d = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(name);
  if (d == nullptr) return;
  out->set_name(name);
  out->set_version(Stamp(name));
  for (int i = 0; i < d->method_count(); i++) {
    const auto* m = d->method(i);
    if (m->client_streaming() || m->server_streaming()) {
      auto* s = out->add_streams();
      s->set_name(FullName(name, m->name()));
      s->set_serverstreams(m->server_streaming());
      s->set_clientstreams(m->client_streaming());
      s->set_input(m->input_type()->full_name());
      s->set_output(m->output_type()->full_name());
    } else {
      auto* u = out->add_methods();
      u->set_name(FullName(name, m->name()));
      u->set_input(m->input_type()->full_name());
      u->set_output(m->output_type()->full_name());
    }
  }
}

class TunnelGateway final : public robot_tunnel::RobotService::Service {
 public:
  // The start time is taken once and later reported as the creation time of every tunnel,
  // including those of robots added afterwards.
  explicit TunnelGateway(Fleet* fleet) : fleet_(fleet), started_(Now()) {}

  grpc::Status GetRobotsStatus(grpc::ServerContext* ctx, const robot_tunnel::GetRobotsStatusRequest* req,
                               robot_tunnel::GetRobotsStatusResponse* resp) override {
    if (auto st = fleet_->Enter(ctx, FullName(kService, "GetRobotsStatus"), false); !st.ok()) return st;
    auto robots = fleet_->Robots();
    // Requests carry identifiers as bytes while the fleet's map is keyed by text, hence the
    // conversion. Keys that don't convert or name no connected robot are dropped without an error,
    // so the reply may be shorter than the request; a key sent twice is answered twice.
    for (const auto& key : req->robotkeys()) {
      auto id = UUID::FromBytes(key.uuid());
      if (id.ok() && robots.count(id->String())) *resp->add_activerobotkeys() = key;
    }
    return grpc::Status::OK;
  }

  grpc::Status GetRobotsServices(grpc::ServerContext* ctx, const robot_tunnel::GetRobotsServicesRequest* req,
                                 robot_tunnel::GetRobotsServicesResponse* resp) override {
    if (auto st = fleet_->Enter(ctx, FullName(kService, "GetRobotsServices"), false); !st.ok()) return st;
    auto robots = fleet_->Robots();
    for (const auto& key : req->robotkeys()) {
      auto id = UUID::FromBytes(key.uuid());
      if (!id.ok()) continue;
      auto it = robots.find(id->String());
      // Unknown robots are skipped as well, so callers have to match replies by robot id and not
      // by position.
      if (it != robots.end()) Fill(it->first, it->second, resp->add_robots());
    }
    return grpc::Status::OK;
  }

  grpc::Status ListRobots(grpc::ServerContext* ctx, const Empty*, robot_tunnel::ListRobotsResponse* resp) override {
    if (auto st = fleet_->Enter(ctx, FullName(kService, "ListRobots"), false); !st.ok()) return st;
    // Robots() returns a copy, which lives until the loop ends, so no fleet lock is needed while
    // the reply is built.
    for (const auto& [robot, tunnels] : fleet_->Robots()) Fill(robot, tunnels, resp->add_robots());
    return grpc::Status::OK;
  }

 private:
  // Must be the exact proto service name, since the names built from it are what Enter() receives
  // for looking up faults.
  static constexpr const char* kService = "robot_tunnel.RobotService";

  // Writes one robot with its tunnels and their services. An identifier that doesn't parse leaves
  // its id field unset, but the entry is still added.
  void Fill(const std::string& robot, const std::vector<std::string>& tunnels, robot_tunnel::Robot* out) {
    if (auto id = UUID::Parse(robot); id.ok()) *out->mutable_id() = FromUUID(*id);
    // Ports count up per robot and start again for the next one: a robot with two tunnels shows
    // 40000 and 40001, and another robot's first tunnel is 40000 too.
    int port = 40000;
    for (const auto& t : tunnels) {
      auto* tunnel = out->add_tunnels();
      if (auto id = UUID::Parse(t); id.ok()) *tunnel->mutable_id() = FromUUID(*id);
      // The explicit length is needed because the bytes include zeros; without it the string would
      // stop after the first byte.
      tunnel->mutable_peer()->mutable_address()->mutable_v4()->set_ip(std::string("\x7f\x00\x00\x01", 4));
      tunnel->mutable_peer()->set_port(port++);
      *tunnel->mutable_createat() = started_;
      *tunnel->mutable_lastsend() = Now();
      *tunnel->mutable_lastrecv() = Now();
      for (const char* s : kRobotServices) {
        robot_tunnel::ServiceDesc desc;
        Describe(s, &desc);
        if (!desc.name().empty()) *tunnel->add_services() = desc;
      }
    }
  }

  Fleet* fleet_;
  google::protobuf::Timestamp started_;
};

// Remote shell sessions: each attach echoes the keyboard's DATA frames back,
// as a terminal with echo on would.
class Pty final : public robot_pty::PtyService::Service {
 public:
  explicit Pty(Fleet* fleet) : fleet_(fleet) {}

  grpc::Status GetVersion(grpc::ServerContext* ctx, const Empty*, utils::ServiceVersion* resp) override {
    return AnswerVersion(fleet_, ctx, kService, resp);
  }

  grpc::Status CreateSession(grpc::ServerContext* ctx, const robot_pty::CreateSessionsRequest*,
                             robot_pty::CreateSessionsResponse* resp) override {
    std::string robot;
    // Enter() runs before the lock is taken, so a configured delay doesn't hold up other session
    // calls. It also sets robot, under which the session is stored.
    if (auto st = fleet_->Enter(ctx, FullName(kService, "CreateSession"), true, &robot); !st.ok()) return st;
    UUID id = UUID::New();
    std::lock_guard<std::mutex> lock(mu_);
    // The key is the raw identifier bytes, the same form that ListSessions puts in the uuid field
    // and that attach and close look up.
    sessions_[robot][id.Raw()] = Now();
    resp->set_result(robot_pty::SUCCESS);
    *resp->mutable_sessionid() = FromUUID(id);
    return grpc::Status::OK;
  }

  grpc::Status AttachSession(grpc::ServerContext* ctx,
                             grpc::ServerReaderWriter<robot_pty::PtyMsg, robot_pty::PtyMsg>* stream) override {
    const std::string name = FullName(kService, "AttachSession");
    std::string robot;
    if (auto st = fleet_->Enter(ctx, name, true, &robot); !st.ok()) return st;
    // The limit is read once per attach, so a fault changed later doesn't affect a stream already
    // running; a negative value means no limit.
    int limit = fleet_->FaultFor(name).end_stream_after;
    robot_pty::PtyMsg in;
    // A client that closes without sending a frame gets a normal end, not an error.
    if (!stream->Read(&in)) return grpc::Status::OK;
    // The session must belong to the robot named in this call; another robot's session id is
    // refused. This is checked only on the first frame, so a later CloseSession doesn't end a
    // running stream.
    if (in.type() != robot_pty::PtyMsg::ATTACH || !Known(robot, in.sessionid().uuid())) {
      return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "the first frame must attach an open session");
    }
    // Counting starts at 1 because the attach frame is already read. With a limit of 3 the loop
    // reads two more frames and then ends normally; limits of 0 and 1 both end right after the
    // attach. Frames other than DATA count too, though they aren't echoed.
    for (int frames = 1; limit < 0 || frames < limit; frames++) {
      if (!stream->Read(&in)) break;
      if (in.type() == robot_pty::PtyMsg::DATA) {
        robot_pty::PtyMsg out;
        out.set_type(robot_pty::PtyMsg::DATA);
        out.set_data(in.data());
        // A failed write means the stream is broken, so reading on would serve no purpose.
        if (!stream->Write(out)) break;
      }
    }
    return grpc::Status::OK;
  }

  grpc::Status ListSessions(grpc::ServerContext* ctx, const Empty*, robot_pty::ListSessionsResponse* resp) override {
    std::string robot;
    if (auto st = fleet_->Enter(ctx, FullName(kService, "ListSessions"), true, &robot); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    // Sessions come out in order of their identifier bytes, not of creation. For a robot without
    // sessions the lookup adds an empty entry and the reply is empty.
    for (const auto& [id, created] : sessions_[robot]) {
      auto* s = resp->add_activesessions();
      s->mutable_sessionid()->set_uuid(id);
      *s->mutable_create_time() = created;
    }
    return grpc::Status::OK;
  }

  grpc::Status CloseSession(grpc::ServerContext* ctx, const robot_pty::CloseSessionRequest* req,
                            robot_pty::CloseSessionResponse* resp) override {
    std::string robot;
    if (auto st = fleet_->Enter(ctx, FullName(kService, "CloseSession"), true, &robot); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    // Closing an unknown or already closed session answers FAIL in the response while the call
    // itself still returns OK.
    bool closed = sessions_[robot].erase(req->sessionid().uuid()) > 0;
    resp->set_result(closed ? robot_pty::SUCCESS : robot_pty::FAIL);
    return grpc::Status::OK;
  }

 private:
  static constexpr const char* kService = "robot_pty.PtyService";

  // Takes the mutex itself, so it must not be called with mu_ held, as std::mutex is not
  // recursive. The lock is released on return, which keeps AttachSession from holding it during
  // stream reads and writes.
  bool Known(const std::string& robot, const std::string& id) {
    std::lock_guard<std::mutex> lock(mu_);
    return sessions_[robot].count(id) > 0;
  }

  Fleet* fleet_;
  std::mutex mu_;
  // Guarded by mu_. Maps hostname to raw session identifier to creation time.
  std::map<std::string, std::map<std::string, google::protobuf::Timestamp>> sessions_;
};

// Echoes the request's data and keeps no state of its own; a ping fails only when Enter() refuses
// the call.
class PingFake final : public robot_ping::RobotPingService::Service {
 public:
  explicit PingFake(Fleet* fleet) : fleet_(fleet) {}
  grpc::Status GetVersion(grpc::ServerContext* ctx, const Empty*, utils::ServiceVersion* resp) override {
    return AnswerVersion(fleet_, ctx, kService, resp);
  }
  grpc::Status Ping(grpc::ServerContext* ctx, const robot_ping::PingRequest* req,
                    robot_ping::PingResponse* resp) override {
    // The hostname isn't needed here, so the output argument is left out; passing true still asks
    // for the robot check.
    if (auto st = fleet_->Enter(ctx, FullName(kService, "Ping"), true); !st.ok()) return st;
    resp->set_data(req->data());
    return grpc::Status::OK;
  }

 private:
  static constexpr const char* kService = "robot_ping.RobotPingService";
  Fleet* fleet_;
};

class ConfigTrigger final : public robot_config_manage::RobotConfigManageService::Service {
 public:
  explicit ConfigTrigger(Fleet* fleet) : fleet_(fleet) {}
  grpc::Status GetVersion(grpc::ServerContext* ctx, const Empty*, utils::ServiceVersion* resp) override {
    return AnswerVersion(fleet_, ctx, kService, resp);
  }
  grpc::Status TriggerConfigsUpdate(grpc::ServerContext* ctx, const Empty*, Empty*) override {
    // The status from Enter() is the whole answer: this handler starts no configuration update and
    // leaves the reply empty.
    return fleet_->Enter(ctx, FullName(kService, "TriggerConfigsUpdate"), true);
  }

 private:
  static constexpr const char* kService = "robot_config_manage.RobotConfigManageService";
  Fleet* fleet_;
};

}  // namespace

// These factories are the way to reach the classes above, which are local to this file. The caller
// owns the returned service, while the Fleet is only borrowed and must outlive it.
std::unique_ptr<grpc::Service> NewTunnelGateway(Fleet* fleet) { return std::make_unique<TunnelGateway>(fleet); }
std::unique_ptr<grpc::Service> NewPty(Fleet* fleet) { return std::make_unique<Pty>(fleet); }
std::unique_ptr<grpc::Service> NewPing(Fleet* fleet) { return std::make_unique<PingFake>(fleet); }
std::unique_ptr<grpc::Service> NewConfigTrigger(Fleet* fleet) { return std::make_unique<ConfigTrigger>(fleet); }

}  // namespace fleet_internal
}  // namespace tallowin::platform::fakes
