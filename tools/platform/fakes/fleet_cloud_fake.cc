// The cloud services (object metadata, configuration management, OTA) and
// the robot-side services that act on their state (upload agent, installer).
#include <google/protobuf/util/time_util.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "cloud/config_manage.grpc.pb.h"
#include "cloud/meta_backend.grpc.pb.h"
#include "cloud/ota_server.grpc.pb.h"
#include "cloud/robot_ota_server.grpc.pb.h"
#include "cloud/robot_upload_data.grpc.pb.h"
#include "robot-libs/protobuf/uuid.h"
#include "tools/platform/fakes/fleet_internal.h"

namespace tallowin::platform::fakes {
namespace fleet_internal {

using google::protobuf::Empty;
using google::protobuf::util::TimeUtil;

// Data records and the storage servers, shared by the metadata service and
// the robots' upload agents.
class MetaState {
 public:
  // Guards records and servers. Find and TokenFor do not lock, so their callers must hold it, and
  // must keep holding it while they use a pointer from Find.
  std::mutex mu;
  std::vector<meta_backend::Metadata> records;  // in registration order
  // Keyed by the name a client sends as s3serverkey in PrepareUpload.
  std::map<std::string, meta_backend::S3Token> servers;

  // Compares the raw identifier bytes, not their text form, and returns nullptr when no record
  // matches. The pointer leads into the vector, so the next push_back may invalidate it.
  meta_backend::Metadata* Find(const std::string& raw_id) {
    for (auto& r : records) {
      if (r.metaid().uuid() == raw_id) return &r;
    }
    return nullptr;
  }
  // A record stores the endpoint and bucket but not the server key, so the way back to the token
  // is a search in which both must match. Without a match the result is an empty token, not an
  // error.
  meta_backend::S3Token TokenFor(const meta_backend::Metadata& r) {
    for (const auto& [key, token] : servers) {
      if (token.endpoint() == r.s3endpoint() && token.bucket() == r.s3bucket()) return token;
    }
    return {};
  }
};

std::shared_ptr<MetaState> NewMetaState() {
  auto state = std::make_shared<MetaState>();
  meta_backend::S3Token token;
  // The prefix is followed by the first eight characters of a fresh UUID, so every MetaState gets
  // credentials of its own and a test has to read them from a reply.
  token.set_ak("fake-" + UUID::New().String().substr(0, 8));
  token.set_sk(UUID::New().String());  // made here, never a fixed key
  token.set_endpoint("127.0.0.1:9000");
  token.set_bucket("robot-data");
  // The only entry put into the map, so PrepareUpload answers NOT_FOUND for any key other than
  // "S3".
  state->servers["S3"] = token;
  return state;
}

namespace {

// The robot's side of an upload. It moves no data: it only marks the record in the shared
// MetaState, where the metadata service then shows the new state.
class UploadAgent final : public robot_upload_data::RobotUploadDataService::Service {
 public:
  UploadAgent(Fleet* fleet, std::shared_ptr<MetaState> meta) : fleet_(fleet), meta_(std::move(meta)) {}
  grpc::Status GetVersion(grpc::ServerContext* ctx, const Empty*, utils::ServiceVersion* resp) override {
    return AnswerVersion(fleet_, ctx, kService, resp);
  }
  // The file exists when the record names a path; its upload then starts.
  grpc::Status UploadFile(grpc::ServerContext* ctx, const robot_upload_data::UploadFileRequest* req,
                          robot_upload_data::UploadFileResponse* resp) override {
    // Runs before anything else; a status other than OK goes straight back to the caller, with the
    // reply unfilled and no record changed. The other services in this file follow the same
    // pattern.
    if (auto st = fleet_->Enter(ctx, FullName(kService, "UploadFile"), true); !st.ok()) return st;
    resp->set_exist(!req->metapath().empty());
    if (resp->exist()) {
      std::lock_guard<std::mutex> lock(meta_->mu);
      // An unknown metaid is no error here: the reply still says the file exists, and only the
      // state change is skipped.
      if (auto* r = meta_->Find(req->metaid().uuid())) r->set_state(meta_backend::UPLOADING);
    }
    return grpc::Status::OK;
  }

 private:
  static constexpr const char* kService = "robot_upload_data.RobotUploadDataService";
  Fleet* fleet_;
  std::shared_ptr<MetaState> meta_;
};

// Keeps the data records through an upload: PrepareUpload adds one as INIT, the upload agent sets
// it to UPLOADING, and FinishUplod sets it to READY. No method checks the state a record had
// before, so these steps can also be called out of order.
class Meta final : public meta_backend::MetaService::Service {
 public:
  Meta(Fleet* fleet, std::shared_ptr<MetaState> meta) : fleet_(fleet), s_(std::move(meta)) {}

  // The spelling is that of the generated service method; override ties the two together, so it
  // can't be changed here alone. Only the etag and content length are taken from the request's
  // record; its other fields are ignored.
  grpc::Status FinishUplod(grpc::ServerContext* ctx, const meta_backend::FinishUplodRequest* req,
                           meta_backend::FinishUplodResponse*) override {
    if (auto st = Enter(ctx, "FinishUplod"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(s_->mu);
    auto* r = s_->Find(req->meta().metaid().uuid());
    if (r == nullptr) return NotFound("no data record with this metaId");
    r->set_etag(req->meta().etag());
    r->set_contentlength(req->meta().contentlength());
    r->set_state(meta_backend::READY);
    return grpc::Status::OK;
  }

  // The checks run in the order identifier length, server key, duplicate, and the first failure
  // decides the status. Nothing is stored unless all three pass.
  grpc::Status PrepareUpload(grpc::ServerContext* ctx, const meta_backend::PrepareUploadRequest* req,
                             meta_backend::PrepareUploadResponse* resp) override {
    if (auto st = Enter(ctx, "PrepareUpload"); !st.ok()) return st;
    // The identifier must be the 16 raw bytes of a UUID; its usual 36-character text form is
    // refused. The check also covers the FromBytes call below, whose result is dereferenced
    // without a test of its own.
    if (req->meta().metaid().uuid().size() != 16) {
      return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "metaId must hold 16 bytes");
    }
    std::lock_guard<std::mutex> lock(s_->mu);
    auto server = s_->servers.find(req->s3serverkey());
    if (server == s_->servers.end()) return NotFound("unknown s3 server key " + req->s3serverkey());
    if (s_->Find(req->meta().metaid().uuid()) != nullptr) {
      return grpc::Status(grpc::StatusCode::ALREADY_EXISTS, "data record exists already");
    }
    // Starts from the client's record, then overwrites the state and the storage location whatever
    // the client sent. Taking endpoint and bucket from the chosen server is what lets TokenFor
    // find the token again in GetObj.
    meta_backend::Metadata r = req->meta();
    r.set_state(meta_backend::INIT);
    r.set_s3endpoint(server->second.endpoint());
    r.set_s3bucket(server->second.bucket());
    // An object key from the client is kept; otherwise the key is the identifier's text form with
    // ".tar.gz" added.
    if (r.s3objkey().empty()) r.set_s3objkey(UUID::FromBytes(r.metaid().uuid())->String() + ".tar.gz");
    // Appending keeps the registration order, which ListObj walks backwards and
    // ListObjWithRangeTime forwards.
    s_->records.push_back(r);
    *resp->mutable_s3token() = server->second;
    // Sent back because the key may have been made up here and the client needs it to store the
    // object.
    resp->set_objkey(r.s3objkey());
    return grpc::Status::OK;
  }

  // Lists matching records with the latest registered first. The filters are combined with "and",
  // and an absent or empty one lets every record through; the description filter looks for a
  // substring, the endpoint and bucket filters for the exact text.
  grpc::Status ListObj(grpc::ServerContext* ctx, const meta_backend::ListObjRequest* req,
                       meta_backend::ListObjResponse* resp) override {
    if (auto st = Enter(ctx, "ListObj"); !st.ok()) return st;
    // sincetime counts hours back from now: 24 becomes 86400 seconds. It is widened to 64 bits
    // before the multiplication, since 600000 hours would be 2160000000 seconds, more than a
    // signed 32-bit integer holds.
    auto since = TimeUtil::GetCurrentTime() - TimeUtil::SecondsToDuration(int64_t{req->sincetime()} * 3600);
    std::lock_guard<std::mutex> lock(s_->mu);
    for (auto it = s_->records.rbegin(); it != s_->records.rend(); ++it) {
      const auto& r = *it;
      if (req->has_robotid() && r.robotid().uuid() != req->robotid().uuid()) continue;
      if (!req->description().empty() && r.description().find(req->description()) == std::string::npos) continue;
      if (!req->s3endpoint().empty() && r.s3endpoint() != req->s3endpoint()) continue;
      if (!req->s3bucket().empty() && r.s3bucket() != req->s3bucket()) continue;
      // Records are ordered by registration and not by collecttime, so one that is too old is
      // passed over and the loop goes on. A sincetime of zero or less turns the filter off.
      if (req->sincetime() > 0 && r.collecttime() < since) continue;
      // Stands after the filters, so only matches count towards the limit: with limitnum 2 and
      // five matches, the two registered last are returned. Zero or less means no limit.
      if (req->limitnum() > 0 && resp->contents_size() >= req->limitnum()) break;
      *resp->add_contents() = r;
    }
    return grpc::Status::OK;
  }

  // Returns the record alone; GetObj returns the same record together with the token of its
  // storage server.
  grpc::Status HeadMeta(grpc::ServerContext* ctx, const meta_backend::HeadMetaRequest* req,
                        meta_backend::HeadMetaResponse* resp) override {
    if (auto st = Enter(ctx, "HeadMeta"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(s_->mu);
    auto* r = s_->Find(req->metaid().uuid());
    if (r == nullptr) return NotFound("no data record with this metaId");
    *resp->mutable_content() = *r;
    return grpc::Status::OK;
  }

  // Like HeadMeta, but adds the token for fetching the object. The token is looked up at the time
  // of the call and is not part of the stored record.
  grpc::Status GetObj(grpc::ServerContext* ctx, const meta_backend::GetObjRequest* req,
                      meta_backend::GetObjResponse* resp) override {
    if (auto st = Enter(ctx, "GetObj"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(s_->mu);
    auto* r = s_->Find(req->metaid().uuid());
    if (r == nullptr) return NotFound("no data record with this metaId");
    *resp->mutable_content() = *r;
    *resp->mutable_s3token() = s_->TokenFor(*r);
    return grpc::Status::OK;
  }

  grpc::Status ListS3Servers(grpc::ServerContext* ctx, const meta_backend::ListS3ServersRequest*,
                             meta_backend::ListS3ServersResponse* resp) override {
    if (auto st = Enter(ctx, "ListS3Servers"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(s_->mu);
    // The reply uses the same keys as servers, so a client can send one back as s3serverkey in
    // PrepareUpload.
    for (const auto& [key, token] : s_->servers) (*resp->mutable_s3servers())[key] = token;
    return grpc::Status::OK;
  }

  // Stores the requested state whatever the old one was, so a record can also go back, for example
  // from READY to INIT.
  grpc::Status UpdateState(grpc::ServerContext* ctx, const meta_backend::UpdateStateRequest* req,
                           meta_backend::UpdateStateResponse*) override {
    if (auto st = Enter(ctx, "UpdateState"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(s_->mu);
    auto* r = s_->Find(req->metaid().uuid());
    if (r == nullptr) return NotFound("no data record with this metaId");
    r->set_state(req->state());
    return grpc::Status::OK;
  }

  // Lists matching records a page at a time, the earliest registered first, which is the opposite
  // of ListObj. A page past the last match is an empty list with status OK.
  grpc::Status ListObjWithRangeTime(grpc::ServerContext* ctx, const meta_backend::ListObjWithRangeTimeRequest* req,
                                    meta_backend::ListObjWithRangeTimeResponse* resp) override {
    if (auto st = Enter(ctx, "ListObjWithRangeTime"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(s_->mu);
    // Pages count from 1: page 3 with pagesize 10 skips (3 - 1) * 10 = 20 matches. If either value
    // is zero or less nothing is skipped, so page 0 gives the same result as page 1.
    int skip = req->page() > 0 && req->pagesize() > 0 ? (req->page() - 1) * req->pagesize() : 0;
    for (const auto& r : s_->records) {
      if (req->has_robotid() && r.robotid().uuid() != req->robotid().uuid()) continue;
      if (!req->description().empty() && r.description().find(req->description()) == std::string::npos) continue;
      // Both ends of the range are inclusive: a record collected exactly at starttime or endtime
      // is listed. The has_ tests keep an absent bound apart from one set to time zero.
      if (req->has_starttime() && r.collecttime() < req->starttime()) continue;
      if (req->has_endtime() && r.collecttime() > req->endtime()) continue;
      // Skipping comes after the filters, so a page is counted in matches and not in stored
      // records.
      if (skip > 0) {
        skip--;
        continue;
      }
      // Without a positive pagesize the whole list of matches is returned.
      if (req->pagesize() > 0 && resp->contents_size() >= req->pagesize()) break;
      *resp->add_contents() = r;
    }
    return grpc::Status::OK;
  }

 private:
  // Puts the service name in front of the bare method name, so that Fleet gets the full name. The
  // methods call it before they take the state's lock, so Enter never runs with that lock held.
  grpc::Status Enter(grpc::ServerContext* ctx, const char* method) {
    return fleet_->Enter(ctx, FullName("meta_backend.MetaService", method), false);
  }
  Fleet* fleet_;
  std::shared_ptr<MetaState> s_;
};

// Files, labels and robot values; a rendering is the file's template as is.
class ConfigManage final : public config_manage::ConfigManageService::Service {
 public:
  explicit ConfigManage(Fleet* fleet) : fleet_(fleet) {}

  // The identifier is made here and is the only thing in the reply. File names are not compared,
  // so two files may share one and are told apart by their fileid.
  grpc::Status CreateConfigFile(grpc::ServerContext* ctx, const config_manage::CreateConfigFileRequest* req,
                                config_manage::CreateConfigFileResponse* resp) override {
    if (auto st = Enter(ctx, "CreateConfigFile"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    config_manage::FileContent f;
    *f.mutable_fileid() = FromUUID(UUID::New());
    f.set_filename(req->filename());
    f.set_description(req->description());
    f.set_template_(req->template_());
    *f.mutable_modifyat() = Now();
    files_.push_back(f);
    *resp->mutable_fileid() = f.fileid();
    return grpc::Status::OK;
  }

  grpc::Status UpdateConfigFile(grpc::ServerContext* ctx, const config_manage::UpdateConfigFileRequest* req,
                                config_manage::UpdateConfigFileResponse*) override {
    if (auto st = Enter(ctx, "UpdateConfigFile"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    auto* f = FindFile(req->file().fileid().uuid());
    if (f == nullptr) return NotFound("no configuration file with this fileId");
    // An empty field means "leave as it is", so an update can replace a text but not clear it.
    // modifyat moves forward even when all three fields are empty.
    if (!req->file().filename().empty()) f->set_filename(req->file().filename());
    if (!req->file().description().empty()) f->set_description(req->file().description());
    if (!req->file().template_().empty()) f->set_template_(req->file().template_());
    *f->mutable_modifyat() = Now();
    return grpc::Status::OK;
  }

  grpc::Status DelConfigFile(grpc::ServerContext* ctx, const config_manage::DelConfigFileRequest* req,
                             config_manage::DelConfigFileResponse*) override {
    if (auto st = Enter(ctx, "DelConfigFile"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    // All identifiers are checked before the first removal, so a request naming one known and one
    // unknown file fails with both the list and the known file unchanged.
    for (const auto& id : req->fileid()) {
      if (FindFile(id.uuid()) == nullptr) return NotFound("no configuration file with this fileId");
    }
    for (const auto& id : req->fileid()) {
      // An identifier given twice passes the check above both times; its second removal finds
      // nothing and does no harm.
      std::erase_if(files_, [&](const auto& f) { return f.fileid().uuid() == id.uuid(); });
    }
    return grpc::Status::OK;
  }

  grpc::Status CreateLabelValue(grpc::ServerContext* ctx, const config_manage::CreateLabelValueRequest* req,
                                config_manage::CreateLabelValueResponse* resp) override {
    if (auto st = Enter(ctx, "CreateLabelValue"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    // GetConfigs keys its reply by label name, so two labels of the same name bound to one robot
    // would land in one entry.
    for (const auto& l : labels_) {
      if (l.labelname() == req->labelname()) return grpc::Status(grpc::StatusCode::ALREADY_EXISTS, "label exists");
    }
    config_manage::LabelValueContent l;
    *l.mutable_labelid() = FromUUID(UUID::New());
    l.set_labelname(req->labelname());
    l.set_value(req->value());
    // Labels and robot values draw from one counter: a label created first gets v1, and a robot
    // value created next gets v2.
    l.set_version(NextVersion());
    *l.mutable_modifyat() = Now();
    labels_.push_back(l);
    *resp->mutable_label() = l;
    return grpc::Status::OK;
  }

  // Edits the label in place, so its identifier and its bound robots stay. Empty fields are left
  // alone, yet each successful call gives a new version, even one that changes no text. The reply
  // holds the label as it now stands.
  grpc::Status UpdateLabelValue(grpc::ServerContext* ctx, const config_manage::UpdateLabelValueRequest* req,
                                config_manage::UpdateLabelValueResponse* resp) override {
    if (auto st = Enter(ctx, "UpdateLabelValue"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    auto* l = FindLabel(req->labelid().uuid());
    if (l == nullptr) return NotFound("no label with this labelId");
    if (!req->labelname().empty()) l->set_labelname(req->labelname());
    if (!req->value().empty()) l->set_value(req->value());
    l->set_version(NextVersion());
    *l->mutable_modifyat() = Now();
    *resp->mutable_label() = *l;
    return grpc::Status::OK;
  }

  grpc::Status DelLabelValue(grpc::ServerContext* ctx, const config_manage::DelLabelValueRequest* req,
                             config_manage::DelLabelValueResponse*) override {
    if (auto st = Enter(ctx, "DelLabelValue"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    // As in DelConfigFile, one unknown identifier refuses the whole request before anything is
    // removed.
    for (const auto& id : req->labelid()) {
      if (FindLabel(id.uuid()) == nullptr) return NotFound("no label with this labelId");
    }
    for (const auto& id : req->labelid()) {
      // The bindings are stored inside the label, so they go with it and no robot needs to be
      // updated.
      std::erase_if(labels_, [&](const auto& l) { return l.labelid().uuid() == id.uuid(); });
    }
    return grpc::Status::OK;
  }

  // A robot has at most one value. A second create is refused rather than taken as an update;
  // UpdateRobotValue is the way to change it. The robot need not be known to the Fleet, as no such
  // check is made here.
  grpc::Status CreateRobotValue(grpc::ServerContext* ctx, const config_manage::CreateRobotValueRequest* req,
                                config_manage::CreateRobotValueResponse* resp) override {
    if (auto st = Enter(ctx, "CreateRobotValue"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    const std::string& id = req->robotid().uuid();
    if (values_.count(id)) return grpc::Status(grpc::StatusCode::ALREADY_EXISTS, "the robot has a value");
    // Inserts the entry, so it has to come after the test for an existing one.
    auto& v = values_[id];
    *v.mutable_robotid() = req->robotid();
    v.set_value(req->value());
    v.set_version(NextVersion());
    *v.mutable_modifyat() = Now();
    *resp->mutable_robotcontent() = v;
    return grpc::Status::OK;
  }

  grpc::Status UpdateRobotValue(grpc::ServerContext* ctx, const config_manage::UpdateRobotValueRequest* req,
                                config_manage::UpdateRobotValueResponse* resp) override {
    if (auto st = Enter(ctx, "UpdateRobotValue"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    auto it = values_.find(req->robotid().uuid());
    if (it == values_.end()) return NotFound("the robot has no value");
    // An empty value keeps the old text, while the version and modifyat are renewed all the same.
    if (!req->value().empty()) it->second.set_value(req->value());
    it->second.set_version(NextVersion());
    *it->second.mutable_modifyat() = Now();
    *resp->mutable_robotcontent() = it->second;
    return grpc::Status::OK;
  }

  grpc::Status DelRobotValue(grpc::ServerContext* ctx, const config_manage::DelRobotValueRequest* req,
                             config_manage::DelRobotValueResponse*) override {
    if (auto st = Enter(ctx, "DelRobotValue"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    // Checks every robot first, so either all the named values are removed or none is.
    for (const auto& id : req->robotid()) {
      if (!values_.count(id.uuid())) return NotFound("the robot has no value");
    }
    for (const auto& id : req->robotid()) values_.erase(id.uuid());
    return grpc::Status::OK;
  }

  // Binds every named robot to every named label: two labels and three robots give up to six
  // bindings. The labels must exist, and all are checked before the first binding is made; the
  // robots are taken as given.
  grpc::Status BindRobotLabel(grpc::ServerContext* ctx, const config_manage::BindRobotLabelRequest* req,
                              config_manage::BindRobotLabelResponse* resp) override {
    if (auto st = Enter(ctx, "BindRobotLabel"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& lid : req->labelid()) {
      if (FindLabel(lid.uuid()) == nullptr) return NotFound("no label with this labelId");
    }
    for (const auto& lid : req->labelid()) {
      auto* l = FindLabel(lid.uuid());
      for (const auto& rid : req->robotid()) {
        // Keeps a robot from standing twice in one label, so repeating a request changes nothing.
        // The reply still lists all robots of the request, including those bound earlier.
        bool bound = std::any_of(l->robotid().begin(), l->robotid().end(),
                                 [&](const auto& r) { return r.uuid() == rid.uuid(); });
        if (!bound) *l->add_robotid() = rid;
      }
    }
    *resp->mutable_robotid() = req->robotid();
    return grpc::Status::OK;
  }

  grpc::Status RemoveRobotLabel(grpc::ServerContext* ctx, const config_manage::RemoveRobotLabelRequest* req,
                                config_manage::RemoveRobotLabelResponse*) override {
    if (auto st = Enter(ctx, "RemoveRobotLabel"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& lid : req->labelid()) {
      auto* l = FindLabel(lid.uuid());
      if (l == nullptr) return NotFound("no label with this labelId");
      // A robot that is not bound to the label is passed over without an error.
      for (const auto& rid : req->robotid()) {
        auto* ids = l->mutable_robotid();
        // remove_if only moves the entries to keep to the front; the erase then cuts off the rest.
        // Both are needed for the list to shrink.
        ids->erase(std::remove_if(ids->begin(), ids->end(), [&](const auto& r) { return r.uuid() == rid.uuid(); }),
                   ids->end());
      }
    }
    return grpc::Status::OK;
  }

  grpc::Status ListConfigFile(grpc::ServerContext* ctx, const config_manage::ListConfigFileRequest*,
                              config_manage::ListConfigFileResponse* resp) override {
    if (auto st = Enter(ctx, "ListConfigFile"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    // Whole files are returned, templates included, in the order they were created.
    for (const auto& f : files_) *resp->add_files() = f;
    return grpc::Status::OK;
  }

  grpc::Status GetConfigFile(grpc::ServerContext* ctx, const config_manage::GetConfigFileRequest* req,
                             config_manage::GetConfigFileResponse* resp) override {
    if (auto st = Enter(ctx, "GetConfigFile"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    auto* f = FindFile(req->fileid().uuid());
    if (f == nullptr) return NotFound("no configuration file with this fileId");
    *resp->mutable_filecontent() = *f;
    return grpc::Status::OK;
  }

  grpc::Status ListLabel(grpc::ServerContext* ctx, const config_manage::ListLabelRequest*,
                         config_manage::ListLabelResponse* resp) override {
    if (auto st = Enter(ctx, "ListLabel"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& l : labels_) *resp->add_labels() = l;
    return grpc::Status::OK;
  }

  // The label comes back with its list of bound robots, which GetConfigs leaves out.
  grpc::Status GetLabelValue(grpc::ServerContext* ctx, const config_manage::GetLabelValueRequest* req,
                             config_manage::GetLabelValueResponse* resp) override {
    if (auto st = Enter(ctx, "GetLabelValue"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    auto* l = FindLabel(req->labelid().uuid());
    if (l == nullptr) return NotFound("no label with this labelId");
    *resp->mutable_labelcontent() = *l;
    return grpc::Status::OK;
  }

  // Lists the robots that have a value of their own; one that is only bound to labels does not
  // appear. The order is that of the identifier bytes, since values_ is a sorted map.
  grpc::Status ListRobot(grpc::ServerContext* ctx, const config_manage::ListRobotRequest*,
                         config_manage::ListRobotResponse* resp) override {
    if (auto st = Enter(ctx, "ListRobot"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& [id, v] : values_) {
      // The reply carries the text form while the map keys are raw bytes. A key that does not
      // convert to a UUID is left out of the list, although GetRobotValue still finds it.
      if (auto u = UUID::FromBytes(id); u.ok()) resp->add_robots(u->String());
    }
    return grpc::Status::OK;
  }

  grpc::Status GetRobotValue(grpc::ServerContext* ctx, const config_manage::GetRobotValueRequest* req,
                             config_manage::GetRobotValueResponse* resp) override {
    if (auto st = Enter(ctx, "GetRobotValue"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    auto it = values_.find(req->robotid().uuid());
    if (it == values_.end()) return NotFound("the robot has no value");
    *resp->mutable_robotcontent() = it->second;
    return grpc::Status::OK;
  }

  // Only fileid is read from the request, so every robot gets the same text; labels and robot
  // values play no part in it.
  grpc::Status GetConfigFromRobot(grpc::ServerContext* ctx, const config_manage::GetConfigFromRobotRequest* req,
                                  config_manage::GetConfigFromRobotResponse* resp) override {
    if (auto st = Enter(ctx, "GetConfigFromRobot"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    auto* f = FindFile(req->fileid().uuid());
    if (f == nullptr) return NotFound("no configuration file with this fileId");
    resp->set_config(f->template_());
    return grpc::Status::OK;
  }

  // Collects what applies to one robot: the value of each label it is bound to, under the label's
  // name, and its own value under "robot". Both maps of the reply get the same keys, so each value
  // has its version beside it. A robot with neither gets empty maps and status OK.
  grpc::Status GetConfigs(grpc::ServerContext* ctx, const config_manage::GetConfigsRequest* req,
                          config_manage::GetConfigsResponse* resp) override {
    if (auto st = Enter(ctx, "GetConfigs"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    const std::string& rid = req->robotid().uuid();
    for (const auto& l : labels_) {
      // Bindings are kept by label and not by robot, so every label has to be searched for this
      // robot.
      bool bound = std::any_of(l.robotid().begin(), l.robotid().end(), [&](const auto& r) { return r.uuid() == rid; });
      if (!bound) continue;
      auto& v = (*resp->mutable_versions())[l.labelname()];
      *v.mutable_id() = l.labelid();
      v.set_version(l.version());
      (*resp->mutable_configs())[l.labelname()] = l.value();
    }
    // Comes after the labels, so the robot's own value replaces that of a bound label named
    // "robot". The id in this entry is the robot's identifier, where the label entries carry a
    // label identifier.
    if (auto it = values_.find(rid); it != values_.end()) {
      auto& v = (*resp->mutable_versions())["robot"];
      *v.mutable_id() = it->second.robotid();
      v.set_version(it->second.version());
      (*resp->mutable_configs())["robot"] = it->second.value();
    }
    return grpc::Status::OK;
  }

 private:
  grpc::Status Enter(grpc::ServerContext* ctx, const char* method) {
    return fleet_->Enter(ctx, FullName("config_manage.ConfigManageService", method), false);
  }
  // Needs mu_ held by the caller. The pointer leads into files_ and is good only until a file is
  // added or removed; nullptr means no such file. FindLabel works the same way on labels_.
  config_manage::FileContent* FindFile(const std::string& id) {
    for (auto& f : files_) {
      if (f.fileid().uuid() == id) return &f;
    }
    return nullptr;
  }
  config_manage::LabelValueContent* FindLabel(const std::string& id) {
    for (auto& l : labels_) {
      if (l.labelid().uuid() == id) return &l;
    }
    return nullptr;
  }
  // Counts up before use, so the first version is v1. Numbers are not reused after a deletion; the
  // caller holds mu_.
  std::string NextVersion() { return "v" + std::to_string(++version_); }

  Fleet* fleet_;
  // Guards the files, labels, values and the version counter together, so a request that touches
  // several of them is seen as one step.
  std::mutex mu_;
  std::vector<config_manage::FileContent> files_;
  std::vector<config_manage::LabelValueContent> labels_;
  std::map<std::string, config_manage::RobotValueContent> values_;  // by robot identifier bytes
  int version_ = 0;
};

// Module packages per branch, channels, releases, bindings and upgrades.
class Ota final : public ota_server::OtaServer::Service {
 public:
  explicit Ota(Fleet* fleet) : fleet_(fleet) {}

  // Creates or replaces the entry for one module on one branch. The package list is replaced as a
  // whole and not merged; the same module on another branch is a separate entry and stays as it
  // is.
  grpc::Status UpdatePackage(grpc::ServerContext* ctx, const ota_server::UpdatePackageReq* req,
                             ota_server::UpdatePackageResp*) override {
    if (auto st = Enter(ctx, "UpdatePackage"); !st.ok()) return st;
    if (req->module_name().empty()) return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "module_name is empty");
    std::lock_guard<std::mutex> lock(mu_);
    auto& m = modules_[{req->module_name(), req->branch()}];
    m.set_name(req->module_name());
    *m.mutable_packages() = req->packages();
    m.set_type(req->type());
    return grpc::Status::OK;
  }

  // Freezes the packages a channel would deliver now into a release. For a channel with default
  // branch "main" and "nav" set to "dev", the stored entries nav/dev, nav/main and arm/main give a
  // release with nav from dev and arm from main.
  grpc::Status CreateRelease(grpc::ServerContext* ctx, const ota_server::CreateReleaseReq* req,
                             ota_server::CreateReleaseResp*) override {
    if (auto st = Enter(ctx, "CreateRelease"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    auto ch = channels_.find(req->channel_name());
    if (ch == channels_.end()) return NotFound("no channel " + req->channel_name());
    ota_server::GetRobotReleaseResp rel;
    rel.set_channel_name(req->channel_name());
    rel.set_version(req->version());
    std::map<std::string, std::string> branch_of;
    // If a module is listed twice in the channel, the later branch wins.
    for (const auto& mb : ch->second.module_branch()) branch_of[mb.module_name()] = mb.branch();
    for (const auto& [key, module] : modules_) {
      auto b = branch_of.find(key.first);
      // A module without a branch of its own follows the channel's default. If nothing is stored
      // for a module on the wanted branch, it is missing from the release, with no error and no
      // fallback to another branch.
      const std::string& want = b != branch_of.end() ? b->second : ch->second.default_branch();
      // The module is copied, so a later UpdatePackage does not alter releases made before it.
      if (key.second == want) *rel.add_modules() = module;
    }
    // The newest release goes to the end, which is where GetRobotRelease looks.
    releases_[req->channel_name()].push_back(rel);
    return grpc::Status::OK;
  }

  grpc::Status RobotChannelAssociation(grpc::ServerContext* ctx, const ota_server::RobotChannelAssociationReq* req,
                                       ota_server::RobotChannelAssociationResp*) override {
    if (auto st = Enter(ctx, "RobotChannelAssociation"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    if (!channels_.count(req->channel_name())) return NotFound("no channel " + req->channel_name());
    // A robot has one channel at a time: associating it again replaces the earlier channel without
    // an error.
    bindings_[req->robot_uuid()] = req->channel_name();
    return grpc::Status::OK;
  }

  // Goes from the robot to its channel and from there to the channel's last release. A missing
  // binding and a channel without releases both give NOT_FOUND and differ only in the message.
  grpc::Status GetRobotRelease(grpc::ServerContext* ctx, const ota_server::GetRobotReleaseReq* req,
                               ota_server::GetRobotReleaseResp* resp) override {
    if (auto st = Enter(ctx, "GetRobotRelease"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    auto b = bindings_.find(req->robot_uuid());
    if (b == bindings_.end()) return NotFound("robot " + req->robot_uuid() + " is bound to no channel");
    auto& rels = releases_[b->second];
    // The last list entry is the current release, chosen by order of creation and not by comparing
    // versions: if 2.0 is created and then 1.9, robots get 1.9.
    if (rels.empty()) return NotFound("channel " + b->second + " has no release");
    *resp = rels.back();
    return grpc::Status::OK;
  }

  // Records an upgrade report; it installs nothing. A first call without an identifier gets a new
  // one in the reply, and a later call with that identifier overwrites the same entry, so one
  // upgrade can be reported at its start and again at its end.
  grpc::Status RobotUpgrade(grpc::ServerContext* ctx, const ota_server::RobotUpgradeReq* req,
                            ota_server::RobotUpgradeResp* resp) override {
    if (auto st = Enter(ctx, "RobotUpgrade"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    std::string id = req->upgrade_uuid().empty() ? UUID::New().String() : req->upgrade_uuid();
    auto& list = history_[req->robot_uuid()];
    // Searches only this robot's history. An identifier that is not found there is kept and starts
    // a new entry.
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& h) { return h.upgrade_uuid() == id; });
    // Both branches give a reference into the list, so the writes below change the stored entry
    // and not a copy. The list must not grow while h is in use.
    ota_server::UpgradeHistory& h = it != list.end() ? *it : list.emplace_back();
    h.set_upgrade_uuid(id);
    h.set_robot_uuid(req->robot_uuid());
    h.set_upgrade_time(req->upgrade_time());
    *h.mutable_modules_to_upgrade() = req->modules_to_upgrade();
    *h.mutable_modules_upgrade_success() = req->modules_upgrade_success();
    *h.mutable_modules_upgrade_failed() = req->modules_upgrade_failed();
    // Overwritten like the other fields even when empty, so a report without a message clears the
    // one before. Each report must therefore be complete.
    h.set_fail_message(req->fail_message());
    resp->set_upgrade_uuid(id);
    return grpc::Status::OK;
  }

  // A channel names a default branch and, for some modules, a branch of their own; CreateRelease
  // reads both. The branches are not checked against the stored packages, so they can be filled in
  // later.
  grpc::Status CreateChannel(grpc::ServerContext* ctx, const ota_server::CreateChannelReq* req,
                             ota_server::CreateChannelResp*) override {
    if (auto st = Enter(ctx, "CreateChannel"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    if (req->channel_name().empty()) return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "channel_name is empty");
    if (channels_.count(req->channel_name())) return grpc::Status(grpc::StatusCode::ALREADY_EXISTS, "channel exists");
    auto& c = channels_[req->channel_name()];
    c.set_channel_name(req->channel_name());
    c.set_default_branch(req->default_branch());
    *c.mutable_module_branch() = req->module_branch();
    return grpc::Status::OK;
  }

  grpc::Status GetUpgradeHistory(grpc::ServerContext* ctx, const ota_server::GetUpgradeHistoryReq* req,
                                 ota_server::GetUpgradeHistoryResp* resp) override {
    if (auto st = Enter(ctx, "GetUpgradeHistory"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    // The entries come oldest first. A robot without any report gets an empty list and not
    // NOT_FOUND.
    for (const auto& h : history_[req->robot_uuid()]) {
      // An empty upgrade_uuid selects the robot's whole history, any other value just the entry
      // with that identifier.
      if (req->upgrade_uuid().empty() || h.upgrade_uuid() == req->upgrade_uuid()) *resp->add_history() = h;
    }
    return grpc::Status::OK;
  }

  // Unlike CreateRelease, takes the module versions from the request and never looks at the stored
  // packages or branches, so it can release a version that UpdatePackage was never told about.
  grpc::Status CreateChannelRelease(grpc::ServerContext* ctx, const ota_server::CreateChannelReleaseReq* req,
                                    ota_server::CreateChannelReleaseResp*) override {
    if (auto st = Enter(ctx, "CreateChannelRelease"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    if (!channels_.count(req->channel_name())) return NotFound("no channel " + req->channel_name());
    releases_[req->channel_name()].push_back(Release(req->channel_name(), req->version(), req->module_version()));
    return grpc::Status::OK;
  }

  // Replaces a release where it stands, so its place in the order stays: with releases 1.0 and
  // 2.0, updating 1.0 leaves robots on 2.0. The module list is built anew from the request, so a
  // module left out of it is gone from the release.
  grpc::Status UpdateChannelRelease(grpc::ServerContext* ctx, const ota_server::UpdateChannelReleaseReq* req,
                                    ota_server::UpdateChannelReleaseResp*) override {
    if (auto st = Enter(ctx, "UpdateChannelRelease"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    auto& rels = releases_[req->channel_name()];
    auto it = std::find_if(rels.begin(), rels.end(), [&](const auto& r) { return r.version() == req->version(); });
    if (it == rels.end()) return NotFound("no release " + req->version() + " on channel " + req->channel_name());
    *it = Release(req->channel_name(), req->version(), req->module_version());
    return grpc::Status::OK;
  }

  // The channels come in name order, as the map is sorted, and not in the order of creation.
  grpc::Status GetChannelList(grpc::ServerContext* ctx, const ota_server::GetChannelListReq*,
                              ota_server::GetChannelListResp* resp) override {
    if (auto st = Enter(ctx, "GetChannelList"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& [name, c] : channels_) *resp->add_list() = c;
    return grpc::Status::OK;
  }

  grpc::Status DelChannel(grpc::ServerContext* ctx, const ota_server::DelChannelReq* req,
                          ota_server::DelChannelResp*) override {
    if (auto st = Enter(ctx, "DelChannel"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    if (channels_.erase(req->channel_name()) == 0) return NotFound("no channel " + req->channel_name());
    // Removed with the channel, so a new channel of the same name starts without releases.
    releases_.erase(req->channel_name());
    return grpc::Status::OK;
  }

  // The request must name the channel the robot is bound to now. A robot bound elsewhere is
  // answered like one with no binding, and its binding stays.
  grpc::Status UnbindRobotChannel(grpc::ServerContext* ctx, const ota_server::UnbindRobotChannelReq* req,
                                  ota_server::UnbindRobotChannelResp*) override {
    if (auto st = Enter(ctx, "UnbindRobotChannel"); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    auto b = bindings_.find(req->robot_uuid());
    if (b == bindings_.end() || b->second != req->channel_name()) {
      return NotFound("robot " + req->robot_uuid() + " is not bound to channel " + req->channel_name());
    }
    bindings_.erase(b);
    return grpc::Status::OK;
  }

 private:
  grpc::Status Enter(grpc::ServerContext* ctx, const char* method) {
    return fleet_->Enter(ctx, FullName("ota_server.OtaServer", method), false);
  }
  // Builds a release from a plain list of module versions. Each module gets a single package that
  // carries the module's own name: "nav" at 1.2 becomes module nav with package nav 1.2. It uses
  // no members, so it needs no lock itself.
  static ota_server::GetRobotReleaseResp Release(
      const std::string& channel, const std::string& version,
      const google::protobuf::RepeatedPtrField<ota_server::ModuleVersion>& modules) {
    ota_server::GetRobotReleaseResp rel;
    rel.set_channel_name(channel);
    rel.set_version(version);
    for (const auto& mv : modules) {
      auto* m = rel.add_modules();
      m->set_name(mv.module_name());
      auto* p = m->add_packages();
      p->set_name(mv.module_name());
      p->set_version(mv.version());
    }
    return rel;
  }

  Fleet* fleet_;
  std::mutex mu_;
  // Sorted by module and then branch, so the modules of a release made by CreateRelease come in
  // name order.
  std::map<std::pair<std::string, std::string>, ota_server::Module> modules_;  // (module, branch)
  std::map<std::string, ota_server::ChannelInfo> channels_;
  // By channel name, oldest release first; the last one is what robots of the channel receive.
  std::map<std::string, std::vector<ota_server::GetRobotReleaseResp>> releases_;
  std::map<std::string, std::string> bindings_;  // robot -> channel
  // By robot, in the order in which the upgrades were first reported.
  std::map<std::string, std::vector<ota_server::UpgradeHistory>> history_;
};

// The robot's installer reduced to its answers. It keeps no state of its own between calls, so an
// Install does not change what WhetherOTA or GetOTAStatus reply.
class Installer final : public robot_ota_server::RobotOtaServer::Service {
 public:
  Installer(Fleet* fleet, std::shared_ptr<int> result) : fleet_(fleet), result_(std::move(result)) {}
  grpc::Status Install(grpc::ServerContext* ctx, const robot_ota_server::InstallReq*,
                       robot_ota_server::InstallResp* resp) override {
    if (auto st = Enter(ctx, "Install"); !st.ok()) return st;
    // Read at each call, so a number set through FakePlatform::SetInstallResult holds from the
    // next Install on. The call itself ends with status OK even when the number stands for a
    // failure; callers must look at the result field.
    resp->set_result(static_cast<robot_ota_server::InstallRetCode>(*result_));
    return grpc::Status::OK;
  }
  grpc::Status WhetherOTA(grpc::ServerContext* ctx, const robot_ota_server::WhetherOTAReq*,
                          robot_ota_server::WhetherOTAResp* resp) override {
    if (auto st = Enter(ctx, "WhetherOTA"); !st.ok()) return st;
    resp->set_result(robot_ota_server::OK);
    return grpc::Status::OK;
  }
  grpc::Status GetOTAStatus(grpc::ServerContext* ctx, const robot_ota_server::GetOTAStatusReq*,
                            robot_ota_server::GetOTAStatusResp* resp) override {
    if (auto st = Enter(ctx, "GetOTAStatus"); !st.ok()) return st;
    // Fixed, so a client polling after Install finds no upgrade in progress at its first question.
    resp->set_result(robot_ota_server::NOT_IN_OTA);
    return grpc::Status::OK;
  }

 private:
  grpc::Status Enter(grpc::ServerContext* ctx, const char* method) {
    return fleet_->Enter(ctx, FullName("robot_ota_server.RobotOtaServer", method), false);
  }
  Fleet* fleet_;
  // Shared with FakePlatform, which writes the number that Install reports.
  std::shared_ptr<int> result_;
};

}  // namespace

// The service classes are local to this file, so these functions are the way to create them.
// NewUploadAgent and NewMeta must be given the same MetaState, or the agent's state changes would
// not show in the metadata service.
std::unique_ptr<grpc::Service> NewUploadAgent(Fleet* fleet, std::shared_ptr<MetaState> meta) {
  return std::make_unique<UploadAgent>(fleet, std::move(meta));
}
std::unique_ptr<grpc::Service> NewMeta(Fleet* fleet, std::shared_ptr<MetaState> meta) {
  return std::make_unique<Meta>(fleet, std::move(meta));
}
std::unique_ptr<grpc::Service> NewConfigManage(Fleet* fleet) { return std::make_unique<ConfigManage>(fleet); }
std::unique_ptr<grpc::Service> NewOta(Fleet* fleet) { return std::make_unique<Ota>(fleet); }
// The caller keeps its own copy of the result pointer in order to change the answer later. The
// fleet pointer is not owned here or in the other functions, so the Fleet must outlive the
// services.
std::unique_ptr<grpc::Service> NewInstaller(Fleet* fleet, std::shared_ptr<int> result) {
  return std::make_unique<Installer>(fleet, std::move(result));
}

}  // namespace fleet_internal
}  // namespace tallowin::platform::fakes
