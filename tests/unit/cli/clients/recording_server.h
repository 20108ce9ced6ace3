// A gRPC server on 127.0.0.1 with TLS from the test CA that answers every
// method through one generic handler: it records the full method name as it
// arrived on the wire, the client's metadata and every request frame, and
// answers with scripted frames and a scripted status.
#pragma once

#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/pki.h"

namespace tallowin::testing {

struct RecordedCall {
  std::string method;
  std::multimap<std::string, std::string> metadata;
  std::vector<std::string> requests;  // wire bytes of each frame received
};

struct ScriptedReply {
  std::vector<std::string> frames;  // wire bytes, sent once the client half-closes
  grpc::Status status = grpc::Status::OK;
  bool echo = false;      // send every frame back as it arrives
  int finish_after = -1;  // end the call after this many frames, not waiting for the client
};

class RecordingServer {
 public:
  RecordingServer() {
    const Pki& pki = TestPki();
    grpc::SslServerCredentialsOptions opts;
    opts.pem_key_cert_pairs.push_back({pki.server_key_pem, pki.server_cert_pem});
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(opts), &port_);
    builder.RegisterCallbackGenericService(&service_);
    server_ = builder.BuildAndStart();
    if (!server_ || port_ == 0) throw std::runtime_error("recording server did not start");
  }
  ~RecordingServer() { server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2)); }

  // A TLS channel that trusts the test CA, as the tool's connections do.
  std::shared_ptr<grpc::Channel> Channel() const {
    grpc::SslCredentialsOptions opts;
    opts.pem_root_certs = TestPki().ca_pem;
    return grpc::CreateChannel("localhost:" + std::to_string(port_), grpc::SslCredentials(opts));
  }

  // The reply to the next calls (all methods); the default is OK with no frame,
  // which a unary client reads as a decoding failure, so tests set one.
  void Reply(ScriptedReply reply) {
    std::lock_guard<std::mutex> lock(mu_);
    reply_ = std::move(reply);
  }

  // The calls so far, once each has ended on the server side.
  std::vector<RecordedCall> Calls() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return open_ == 0; });
    return calls_;
  }
  void Clear() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return open_ == 0; });
    calls_.clear();
  }

 private:
  class Call : public grpc::ServerGenericBidiReactor {
   public:
    Call(RecordingServer* server, grpc::GenericCallbackServerContext* ctx) : server_(server) {
      rec_.method = ctx->method();
      for (const auto& [k, v] : ctx->client_metadata()) {
        rec_.metadata.emplace(std::string(k.data(), k.size()), std::string(v.data(), v.size()));
      }
      {
        std::lock_guard<std::mutex> lock(server_->mu_);
        reply_ = server_->reply_;
        server_->open_++;
        // The call's place is taken when it arrives: a call's end on the
        // server side may come after the next call has ended.
        slot_ = server_->calls_.size();
        server_->calls_.emplace_back();
      }
      if (reply_.finish_after == 0) {
        FinishOnce();
      } else {
        StartRead(&in_);
      }
    }

    void OnReadDone(bool ok) override {
      std::lock_guard<std::mutex> lock(mu_);
      if (!ok) {
        reads_done_ = true;
        if (!finished_) {
          for (const auto& f : reply_.frames) Enqueue(f);
        }
        MaybeFinish();
        return;
      }
      std::string bytes = Bytes(in_);
      rec_.requests.push_back(bytes);
      if (reply_.echo) Enqueue(bytes);
      if (reply_.finish_after > 0 && static_cast<int>(rec_.requests.size()) >= reply_.finish_after) {
        reads_done_ = true;
        MaybeFinish();
        return;
      }
      StartRead(&in_);
    }

    void OnWriteDone(bool ok) override {
      std::lock_guard<std::mutex> lock(mu_);
      out_.pop_front();
      if (!ok) out_.clear();
      writing_ = false;
      if (!out_.empty()) {
        writing_ = true;
        StartWrite(&out_.front());
      }
      MaybeFinish();
    }

    void OnDone() override {
      {
        std::lock_guard<std::mutex> lock(server_->mu_);
        if (slot_ < server_->calls_.size()) server_->calls_[slot_] = rec_;
        server_->open_--;
      }
      server_->cv_.notify_all();
      delete this;
    }

   private:
    static std::string Bytes(const grpc::ByteBuffer& bb) {
      std::vector<grpc::Slice> slices;
      std::string s;
      if (bb.Dump(&slices).ok()) {
        for (const auto& sl : slices) s.append(reinterpret_cast<const char*>(sl.begin()), sl.size());
      }
      return s;
    }
    void Enqueue(const std::string& bytes) {
      grpc::Slice slice(bytes);
      out_.emplace_back(&slice, 1);
      if (!writing_) {
        writing_ = true;
        StartWrite(&out_.front());
      }
    }
    void MaybeFinish() {
      if (reads_done_ && !writing_ && out_.empty()) FinishOnce();
    }
    void FinishOnce() {
      if (finished_) return;
      finished_ = true;
      Finish(reply_.status);
    }

    RecordingServer* server_;
    size_t slot_ = 0;
    RecordedCall rec_;
    ScriptedReply reply_;
    grpc::ByteBuffer in_;
    std::mutex mu_;
    std::deque<grpc::ByteBuffer> out_;
    bool writing_ = false;
    bool reads_done_ = false;
    bool finished_ = false;
  };

  class Service : public grpc::CallbackGenericService {
   public:
    explicit Service(RecordingServer* server) : server_(server) {}
    grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* ctx) override {
      return new Call(server_, ctx);
    }

   private:
    RecordingServer* server_;
  };

  std::mutex mu_;
  std::condition_variable cv_;
  ScriptedReply reply_;
  std::vector<RecordedCall> calls_;
  int open_ = 0;
  Service service_{this};
  int port_ = 0;
  std::unique_ptr<grpc::Server> server_;
};

}  // namespace tallowin::testing
