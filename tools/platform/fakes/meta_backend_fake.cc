/*
 * Serves data records and storage servers from memory, under one mutex. A handler first passes its
 * request to the call log, which can end the call with an error, then locks and works on the
 * records. An upload runs through PrepareUpload, which stores an INIT record with the chosen
 * server's endpoint and bucket, and FinishUplod, which makes it READY; GetObj later uses that
 * endpoint and bucket to find the server's token again. A derived class seeds demo data for the
 * local platform.
 */
#include "tools/platform/fakes/meta_backend_fake.h"

#include "robot-libs/protobuf/uuid.h"
#include "tools/platform/platform.h"

namespace tallowin::platform::fakes {

void MetaBackendFake::AddServer(const std::string& key, const meta_backend::S3Token& token) {
  std::lock_guard<std::mutex> lock(mu_);
  servers_[key] = token;
}

void MetaBackendFake::AddRecord(const meta_backend::Metadata& record) {
  std::lock_guard<std::mutex> lock(mu_);
  records_.push_back(record);
}

meta_backend::Metadata MetaBackendFake::Record(const std::string& raw_id) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& r : records_) {
    if (r.metaid().uuid() == raw_id) return r;
  }
  return {};
}

// The caller must hold mu_ and use the pointer only while it does: it points into records_, and a
// push_back may move the elements. When ids repeat, the earliest record is found.
meta_backend::Metadata* MetaBackendFake::Find(const std::string& raw_id) {
  for (auto& r : records_) {
    if (r.metaid().uuid() == raw_id) return &r;
  }
  return nullptr;
}

// Records do not keep their server key, so the server is recognised by endpoint and bucket
// together. If two servers share both, the first in key order wins. Needs mu_ held.
meta_backend::S3Token MetaBackendFake::TokenFor(const meta_backend::Metadata& r) const {
  for (const auto& [key, token] : servers_) {
    if (token.endpoint() == r.s3endpoint() && token.bucket() == r.s3bucket()) return token;
  }
  return {};
}

namespace {
grpc::Status NoRecord() { return grpc::Status(grpc::StatusCode::NOT_FOUND, "no data record with this metaId"); }
}  // namespace

// Opens a handler; it relies on parameters named ctx and req. The lock is declared in the
// handler's own scope, so it lasts until the handler returns, and it is taken only after
// log_.Enter has let the call through.
#define FAKE_ENTER(name)                                          \
  if (auto st = log_.Enter(ctx, name, *req); !st.ok()) return st; \
  std::lock_guard<std::mutex> lock(mu_)

grpc::Status MetaBackendFake::FinishUplod(grpc::ServerContext* ctx, const meta_backend::FinishUplodRequest* req,
                                          meta_backend::FinishUplodResponse*) {
  FAKE_ENTER("FinishUplod");
  auto* r = Find(req->meta().metaid().uuid());
  if (r == nullptr) return NoRecord();
  // Only the etag and length are taken from the request; the other fields stay as PrepareUpload
  // stored them.
  r->set_etag(req->meta().etag());
  r->set_contentlength(req->meta().contentlength());
  r->set_state(meta_backend::READY);
  return grpc::Status::OK;
}

grpc::Status MetaBackendFake::PrepareUpload(grpc::ServerContext* ctx, const meta_backend::PrepareUploadRequest* req,
                                            meta_backend::PrepareUploadResponse* resp) {
  FAKE_ENTER("PrepareUpload");
  auto server = servers_.find(req->s3serverkey());
  if (server == servers_.end()) {
    return grpc::Status(grpc::StatusCode::NOT_FOUND, "unknown s3 server key " + req->s3serverkey());
  }
  // The record starts as the client's metadata, but its state, endpoint and bucket are
  // overwritten, so the client cannot choose them. TokenFor depends on these two storage fields.
  meta_backend::Metadata r = req->meta();
  r.set_state(meta_backend::INIT);
  r.set_s3endpoint(server->second.endpoint());
  r.set_s3bucket(server->second.bucket());
  records_.push_back(r);
  *resp->mutable_s3token() = server->second;
  resp->set_objkey(r.s3objkey());
  return grpc::Status::OK;
}

grpc::Status MetaBackendFake::ListObj(grpc::ServerContext* ctx, const meta_backend::ListObjRequest* req,
                                      meta_backend::ListObjResponse* resp) {
  FAKE_ENTER("ListObj");
  for (const auto& r : records_) *resp->add_contents() = r;
  return grpc::Status::OK;
}

grpc::Status MetaBackendFake::HeadMeta(grpc::ServerContext* ctx, const meta_backend::HeadMetaRequest* req,
                                       meta_backend::HeadMetaResponse* resp) {
  FAKE_ENTER("HeadMeta");
  auto* r = Find(req->metaid().uuid());
  if (r == nullptr) return NoRecord();
  *resp->mutable_content() = *r;
  return grpc::Status::OK;
}

// Answers like HeadMeta, plus the storage token. If no server matches the record, the call still
// succeeds with an empty token.
grpc::Status MetaBackendFake::GetObj(grpc::ServerContext* ctx, const meta_backend::GetObjRequest* req,
                                     meta_backend::GetObjResponse* resp) {
  FAKE_ENTER("GetObj");
  auto* r = Find(req->metaid().uuid());
  if (r == nullptr) return NoRecord();
  *resp->mutable_content() = *r;
  *resp->mutable_s3token() = TokenFor(*r);
  return grpc::Status::OK;
}

grpc::Status MetaBackendFake::ListS3Servers(grpc::ServerContext* ctx, const meta_backend::ListS3ServersRequest* req,
                                            meta_backend::ListS3ServersResponse* resp) {
  FAKE_ENTER("ListS3Servers");
  for (const auto& [key, token] : servers_) (*resp->mutable_s3servers())[key] = token;
  return grpc::Status::OK;
}

grpc::Status MetaBackendFake::UpdateState(grpc::ServerContext* ctx, const meta_backend::UpdateStateRequest* req,
                                          meta_backend::UpdateStateResponse*) {
  FAKE_ENTER("UpdateState");
  auto* r = Find(req->metaid().uuid());
  if (r == nullptr) return NoRecord();
  // Any requested state is stored, whatever the present one is.
  r->set_state(req->state());
  return grpc::Status::OK;
}

#undef FAKE_ENTER

namespace {

// The local platform's records: one ready to download, one still on its
// robot. The storage server's key pair is made at start, never fixed.
class DemoMetaBackendFake : public MetaBackendFake {
 public:
  DemoMetaBackendFake() {
    meta_backend::S3Token token;
    token.set_ak("demo-" + UUID::New().String().substr(0, 8));
    token.set_sk(UUID::New().String());
    token.set_endpoint("127.0.0.1:9000");
    token.set_bucket("robot-data");
    // The records below copy this token's endpoint and bucket, so GetObj can find it for both of
    // them.
    AddServer("S3", token);
    struct Seed {
      const char* id;
      const char* description;
      const char* path;
      meta_backend::Metadata::ObjType type;
      meta_backend::ObjState state;
      // The READY record has 70 * 1024 * 1024 = 73400320 bytes; the INIT one has 0, as nothing is
      // uploaded yet.
      int64_t length;
    } seeds[] = {
        {"5eed0000-0000-4000-8000-000000000001", "lidar calibration run", "/data/bags/calib.bag",
         meta_backend::Metadata::ROSBAG, meta_backend::READY, 73400320},
        {"5eed0000-0000-4000-8000-000000000002", "dock camera", "/data/pictures/dock.png",
         meta_backend::Metadata::PICTURE, meta_backend::INIT, 0},
    };
    // Parse results are dereferenced unchecked, so kDemoRobot and the seed ids must be well-formed
    // UUIDs.
    for (const auto& s : seeds) {
      meta_backend::Metadata m;
      m.set_description(s.description);
      *m.mutable_robotid() = FromUUID(*UUID::Parse(kDemoRobot));
      *m.mutable_metaid() = FromUUID(*UUID::Parse(s.id));
      m.mutable_collecttime()->set_seconds(1798187400);  // 2026-12-25 08:30:00 UTC
      m.set_contentlength(s.length);
      m.set_type(s.type);
      m.set_state(s.state);
      m.set_s3endpoint(token.endpoint());
      m.set_s3bucket(token.bucket());
      m.set_s3objkey(std::string(s.id) + ".tar.gz");
      // The s3_server_key in this JSON repeats the key given to AddServer above; change them
      // together.
      m.set_expandfields(R"({"hostname":"robot-a001","s3_server_key":"S3","map_id":""})");
      m.set_metapath(s.path);
      AddRecord(m);
    }
  }
};

}  // namespace

TALLOWIN_PLATFORM_FAKE(DemoMetaBackendFake);

}  // namespace tallowin::platform::fakes
