// A robot's remote-shell service alone in its process, as lean as gRPC lets
// it be: the shell benchmark's robot side when it measures the tool rather
// than the local platform. Every call is served on one completion-queue
// thread (the asynchronous API, no synchronous or callback threads); each
// attachment adds one thread that reads its terminal and starts the write of
// what it read. Sessions are /bin/sh on pseudo-terminals, as on the local
// platform; the routing metadata the tool sends is not checked.
//
// With --one-cpu the process keeps to the CPU it started on, as a robot side
// of one thread (sshd) effectively does: the terminal's echo then wakes the
// reading thread on the CPU that wrote the keystroke, not across CPUs.
//
// With --echo a session runs no shell: what the tool types comes straight
// back as output (after a prompt of "$ "), which leaves the tool, gRPC and
// the robot's one thread without the terminal and its reading thread.
//
// Writes into --dir: ca.pem, server.pem, server.key and deployment.yaml
// (every environment's endpoints -> this server), prints "ready <port>" and
// serves until SIGINT or SIGTERM.
#include <absl/synchronization/mutex.h>
#include <fcntl.h>
#include <google/protobuf/util/time_util.h>
#include <grpcpp/grpcpp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cloud/robot_pty.grpc.pb.h"
#include "robot-libs/protobuf/uuid.h"
#include "tests/support/pki.h"
#include "tests/support/process.h"
#include "tools/platform/fakes/robot_pty_fake.h"

namespace {

using robot_pty::PtyMsg;
using Service = robot_pty::PtyService::AsyncService;

// Output read while a write is under way waits for it, joined, up to this.
constexpr size_t kMaxFrame = 1 << 20;
// What an echoing session greets an attachment with.
constexpr char kPrompt[] = "$ ";

// What the completion queue hands back: each tag knows what to do next.
struct Tag {
  virtual void Done(bool ok) = 0;

 protected:
  ~Tag() = default;
};

struct Session {
  pid_t pid = -1;
  int master = -1;
  google::protobuf::Timestamp created;
  ~Session() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (master >= 0) ::close(master);
  }
};

// The sessions by raw identifier; unary calls and attachments look them up.
class Sessions {
 public:
  std::shared_ptr<Session> Find(const std::string& id) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = map_.find(id);
    return it == map_.end() ? nullptr : it->second;
  }
  void Add(const std::string& id, std::shared_ptr<Session> s) {
    std::lock_guard<std::mutex> lock(mu_);
    map_[id] = std::move(s);
  }
  std::shared_ptr<Session> Remove(const std::string& id) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = map_.find(id);
    if (it == map_.end()) return nullptr;
    auto s = it->second;
    map_.erase(it);
    return s;
  }
  void List(robot_pty::ListSessionsResponse* resp) {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& [id, s] : map_) {
      auto* out = resp->add_activesessions();
      out->mutable_sessionid()->set_uuid(id);
      *out->mutable_create_time() = s->created;
    }
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Session>> map_;
};

// One unary call; once accepted it asks for the next call of its method.
template <typename Req, typename Resp>
class UnaryCall final : public Tag {
 public:
  using Request = std::function<void(grpc::ServerContext*, Req*, grpc::ServerAsyncResponseWriter<Resp>*, Tag*)>;
  using Handle = std::function<grpc::Status(const Req&, Resp*)>;

  static void Serve(Request request, Handle handle) { new UnaryCall(std::move(request), std::move(handle)); }

  void Done(bool ok) override {
    if (answered_ || !ok) {
      delete this;
      return;
    }
    Serve(request_, handle_);
    grpc::Status st = handle_(req_, &resp_);
    answered_ = true;
    responder_.Finish(resp_, st, this);
  }

 private:
  UnaryCall(Request request, Handle handle) : request_(std::move(request)), handle_(std::move(handle)) {
    request_(&ctx_, &req_, &responder_, this);
  }
  ~UnaryCall() = default;

  Request request_;
  Handle handle_;
  grpc::ServerContext ctx_;
  Req req_;
  Resp resp_;
  grpc::ServerAsyncResponseWriter<Resp> responder_{&ctx_};
  bool answered_ = false;
};

// One AttachSession stream. Frames from the tool are handled on the queue's
// thread; the terminal's output is read by the attachment's own thread,
// which starts its write at once when none is under way (the completion
// comes back on the queue's thread, which then writes what piled up).
class Attachment final {
 public:
  static void Serve(Service* service, grpc::ServerCompletionQueue* cq, Sessions* sessions) {
    new Attachment(service, cq, sessions);
  }

 private:
  struct Op final : Tag {
    Attachment* a;
    void (Attachment::*fn)(bool);
    Op(Attachment* a, void (Attachment::*fn)(bool)) : a(a), fn(fn) {}
    void Done(bool ok) override { (a->*fn)(ok); }
  };

  Attachment(Service* service, grpc::ServerCompletionQueue* cq, Sessions* sessions)
      : service_(service), cq_(cq), sessions_(sessions) {
    if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
    service_->RequestAttachSession(&ctx_, &stream_, cq_, cq_, &accepted_);
  }
  ~Attachment() {
    for (int fd : stop_) {
      if (fd >= 0) ::close(fd);
    }
  }

  void OnAccepted(bool ok) {
    if (!ok) {  // shutting down
      delete this;
      return;
    }
    Serve(service_, cq_, sessions_);
    StartRead();
  }

  void StartRead() {
    reading_ = true;
    stream_.Read(&in_, &read_);
  }

  void OnRead(bool ok) {
    reading_ = false;
    if (!ok) {  // the tool half-closed, or the call is gone
      End(grpc::Status::OK);
      MaybeDelete();
      return;
    }
    if (!session_) {
      if (in_.type() == PtyMsg::ATTACH) session_ = sessions_->Find(in_.sessionid().uuid());
      if (!session_) {
        End(grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "the first frame must attach an open session"));
        MaybeDelete();
        return;
      }
      session_id_ = in_.sessionid().uuid();
      if (session_->master >= 0) {
        pump_ = std::thread([this] { Pump(); });
      } else {
        std::lock_guard<std::mutex> lock(mu_);
        SendLocked(kPrompt, sizeof kPrompt - 1);
      }
    } else if (in_.type() == PtyMsg::DATA && session_->master < 0) {
      // No shell: the keystrokes come straight back.
      std::lock_guard<std::mutex> lock(mu_);
      if (!ending_) SendLocked(in_.data().data(), in_.data().size());
    } else if (in_.type() == PtyMsg::DATA) {
      tallowin::platform::fakes::WriteToTerminal(session_->master, in_.data());
    } else if (in_.type() == PtyMsg::WINCH && session_->master >= 0) {
      struct winsize ws {};
      ws.ws_row = static_cast<unsigned short>(in_.win().rows());
      ws.ws_col = static_cast<unsigned short>(in_.win().cols());
      ::ioctl(session_->master, TIOCSWINSZ, &ws);
    }
    StartRead();
  }

  void Pump() {
    char buf[32768];
    for (;;) {
      pollfd fds[2] = {{session_->master, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents != 0) return;
      ssize_t n = ::read(session_->master, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::unique_lock<std::mutex> lock(mu_);
      if (ending_) return;
      SendLocked(buf, static_cast<size_t>(n));
      // A full backlog waits for the write under way to drain it.
      while (pending_.size() >= kMaxFrame && !ending_) drained_.wait(lock);
    }
    // The shell is gone: the robot ends the session and the stream.
    sessions_->Remove(session_id_);
    End(grpc::Status::OK);
  }

  // Writes data to the tool at once, or after the write under way.
  void SendLocked(const char* data, size_t n) {
    if (writing_) {
      pending_.append(data, n);
      return;
    }
    out_.set_type(PtyMsg::DATA);
    out_.set_data(data, n);
    writing_ = true;
    stream_.Write(out_, &written_);
  }

  void OnWritten(bool ok) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!ok) pending_.clear();
    if (ok && !pending_.empty()) {
      out_.set_type(PtyMsg::DATA);
      out_.mutable_data()->swap(pending_);
      pending_.clear();
      drained_.notify_all();
      stream_.Write(out_, &written_);
      return;
    }
    writing_ = false;
    drained_.notify_all();
    MaybeFinishLocked();
  }

  void End(const grpc::Status& status) {
    std::lock_guard<std::mutex> lock(mu_);
    if (ending_) return;
    ending_ = true;
    final_ = status;
    drained_.notify_all();
    if (stop_[1] >= 0) {
      char c = 0;
      [[maybe_unused]] ssize_t n = ::write(stop_[1], &c, 1);
    }
    MaybeFinishLocked();
  }

  void MaybeFinishLocked() {
    if (ending_ && !writing_ && !finishing_) {
      finishing_ = true;
      stream_.Finish(final_, &finished_);
    }
  }

  void OnFinished(bool) {
    finished_done_ = true;
    MaybeDelete();
  }

  // Runs on the queue's thread once both the read and the finish are back.
  void MaybeDelete() {
    if (!finished_done_ || reading_) return;
    if (pump_.joinable()) pump_.join();
    delete this;
  }

  Service* service_;
  grpc::ServerCompletionQueue* cq_;
  Sessions* sessions_;
  grpc::ServerContext ctx_;
  grpc::ServerAsyncReaderWriter<PtyMsg, PtyMsg> stream_{&ctx_};
  Op accepted_{this, &Attachment::OnAccepted};
  Op read_{this, &Attachment::OnRead};
  Op written_{this, &Attachment::OnWritten};
  Op finished_{this, &Attachment::OnFinished};
  PtyMsg in_;
  std::shared_ptr<Session> session_;
  std::string session_id_;
  std::thread pump_;
  int stop_[2] = {-1, -1};
  bool reading_ = false;
  bool finished_done_ = false;

  std::mutex mu_;  // guards what follows; the pump and the queue's thread share it
  std::condition_variable drained_;
  PtyMsg out_;
  std::string pending_;
  bool writing_ = false;
  bool ending_ = false;
  bool finishing_ = false;
  grpc::Status final_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  bool echo = false, one_cpu = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a == "--echo") {
      echo = true;
    } else if (a == "--one-cpu") {
      one_cpu = true;
    } else {
      dir.clear();
      break;
    }
  }
  if (dir.empty()) {
    std::cerr << "usage: lean-pty-robot --dir DIR [--echo] [--one-cpu]\n";
    return 2;
  }
  if (one_cpu) {
    // Every thread made from now on, and the shells, stay on this CPU.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(sched_getcpu(), &cpus);
    if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) {
      std::cerr << "lean-pty-robot: could not keep to one CPU\n";
      return 1;
    }
  }
  // SIGINT and SIGTERM are taken by one thread that waits for them, so that
  // nothing else wakes while the server is idle; every thread made from now
  // on inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // Debian's abseil is built with its lock-order checks on; they cost every
  // lock gRPC takes and have no place in a lean server.
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
  tallowin::testing::Pki pki = tallowin::testing::MakePki(dir, "tallowin lean robot CA");
  grpc::SslServerCredentialsOptions tls;
  tls.pem_key_cert_pairs.push_back({pki.server_key_pem, pki.server_cert_pem});

  Service service;
  Sessions sessions;
  grpc::ServerBuilder builder;
  int port = 0;
  builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(tls), &port);
  builder.RegisterService(&service);
  auto cq = builder.AddCompletionQueue();
  auto server = builder.BuildAndStart();
  if (!server) {
    std::cerr << "lean-pty-robot: could not listen on 127.0.0.1\n";
    return 1;
  }
  std::ofstream(dir + "/deployment.yaml", std::ios::trunc)
      << tallowin::testing::Sandbox::DeploymentFor("localhost:" + std::to_string(port), pki.ca_cert_path);

  using robot_pty::CloseSessionRequest;
  using robot_pty::CloseSessionResponse;
  using robot_pty::CreateSessionsRequest;
  using robot_pty::CreateSessionsResponse;
  using robot_pty::ListSessionsResponse;
  using Empty = google::protobuf::Empty;
  auto* q = cq.get();
  UnaryCall<Empty, utils::ServiceVersion>::Serve(
      [&](auto* ctx, auto* req, auto* w, Tag* tag) { service.RequestGetVersion(ctx, req, w, q, q, tag); },
      [](const Empty&, utils::ServiceVersion*) { return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, ""); });
  UnaryCall<CreateSessionsRequest, CreateSessionsResponse>::Serve(
      [&](auto* ctx, auto* req, auto* w, Tag* tag) { service.RequestCreateSession(ctx, req, w, q, q, tag); },
      [&](const CreateSessionsRequest& req, CreateSessionsResponse* resp) {
        auto s = std::make_shared<Session>();
        auto term = req.envs().find("TERM");
        if (!echo && !tallowin::platform::fakes::StartShell(term == req.envs().end() ? "" : term->second, req.win(),
                                                            &s->pid, &s->master)) {
          return grpc::Status(grpc::StatusCode::INTERNAL, "could not start a shell");
        }
        s->created = google::protobuf::util::TimeUtil::GetCurrentTime();
        tallowin::UUID id = tallowin::UUID::New();
        sessions.Add(id.Raw(), std::move(s));
        resp->set_result(robot_pty::SUCCESS);
        *resp->mutable_sessionid() = tallowin::FromUUID(id);
        return grpc::Status::OK;
      });
  UnaryCall<Empty, ListSessionsResponse>::Serve(
      [&](auto* ctx, auto* req, auto* w, Tag* tag) { service.RequestListSessions(ctx, req, w, q, q, tag); },
      [&](const Empty&, ListSessionsResponse* resp) {
        sessions.List(resp);
        return grpc::Status::OK;
      });
  UnaryCall<CloseSessionRequest, CloseSessionResponse>::Serve(
      [&](auto* ctx, auto* req, auto* w, Tag* tag) { service.RequestCloseSession(ctx, req, w, q, q, tag); },
      [&](const CloseSessionRequest& req, CloseSessionResponse* resp) {
        // The shell ends now; its terminal closes with the last attachment.
        auto gone = sessions.Remove(req.sessionid().uuid());
        if (gone && gone->pid > 0) {
          ::kill(gone->pid, SIGKILL);
          ::waitpid(gone->pid, nullptr, 0);
          gone->pid = -1;
        }
        resp->set_result(gone ? robot_pty::SUCCESS : robot_pty::FAIL);
        return grpc::Status::OK;
      });
  Attachment::Serve(&service, q, &sessions);

  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    server->Shutdown(std::chrono::system_clock::now());
    q->Shutdown();
  });
  std::cout << "ready " << port << std::endl;

  // The one thread that serves: it polls the connections and runs every
  // completion.
  void* tag = nullptr;
  bool ok = false;
  while (q->Next(&tag, &ok)) static_cast<Tag*>(tag)->Done(ok);
  stopper.join();
  return 0;
}
