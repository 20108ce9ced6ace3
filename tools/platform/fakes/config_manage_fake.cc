/*
 * Keeps configuration files, labels and robot values in memory and answers the config service's
 * calls from them. Each call first goes through the call log, which may answer a fault instead,
 * and then works on the three vectors under one mutex. Files and labels get counted identifiers,
 * while a robot value is keyed by its robot. Robots are tied to labels by the list of robot ids
 * inside each label, and a rendered configuration merges a robot's own value with those of its
 * labels. A demo subclass seeds itself through the same calls.
 */
#include "tools/platform/fakes/config_manage_fake.h"

#include <google/protobuf/util/time_util.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "robot-libs/protobuf/uuid.h"
#include "tools/platform/platform.h"

namespace tallowin::platform::fakes {
namespace {

using namespace ::config_manage;  // NOLINT: the service's messages

const char kNotFoundFile[] = "no configuration file with this fileId";
const char kNotFoundLabel[] = "no label with this labelId";
const char kNotFoundValue[] = "the robot has no value";

grpc::Status NotFound(const char* what) { return grpc::Status(grpc::StatusCode::NOT_FOUND, what); }

// Compares the raw id bytes, so an id in its hyphenated text form does not match.
bool Contains(const google::protobuf::RepeatedPtrField<utils::UUID>& ids, const std::string& id) {
  return std::any_of(ids.begin(), ids.end(), [&](const auto& u) { return u.uuid() == id; });
}

// The top-level members of a stored JSON value, as text.
void ValueTexts(const std::string& json, std::map<std::string, std::string>& into) {
  // With exceptions off, malformed text gives a discarded value, which is not an object. It
  // therefore adds nothing, just as a valid array or number does.
  auto v = nlohmann::json::parse(json, nullptr, false);
  if (!v.is_object()) return;
  for (const auto& [k, m] : v.items()) {
    // The first writer of a key wins, so the order in which callers pass their values sets the
    // precedence.
    if (into.count(k)) continue;
    // Strings go in without their JSON quotes; anything else goes in as JSON text, so 0.5 becomes
    // "0.5" and a nested object stays compact JSON.
    into[k] = m.is_string() ? m.get<std::string>() : m.dump();
  }
}

// Fills the placeholders in a single pass. With floor set to "3", "floor: {{ floor }}" becomes
// "floor: 3". Inserted text is not scanned again, so a value that itself contains braces is left
// as it is.
std::string Render(std::string tmpl, const std::map<std::string, std::string>& values) {
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t open = tmpl.find("{{", pos);
    // A missing "{{" makes close npos as well, so one check ends the loop for both cases. An
    // opening without a closing falls through to the final return and is kept as literal text.
    size_t close = open == std::string::npos ? open : tmpl.find("}}", open);
    if (close == std::string::npos) break;
    std::string key = tmpl.substr(open + 2, close - open - 2);
    // Only spaces are trimmed, not tabs or newlines. For a key of nothing but spaces the first
    // erase empties it, and the second then gets npos + 1, which is 0, and has nothing to remove.
    key.erase(0, key.find_first_not_of(' '));
    key.erase(key.find_last_not_of(' ') + 1);
    auto it = values.find(key);
    // A key without a value keeps its whole placeholder, braces and inner spaces included, so what
    // was not filled in stays visible in the result.
    out += tmpl.substr(pos, open - pos) + (it == values.end() ? tmpl.substr(open, close + 2 - open) : it->second);
    pos = close + 2;
  }
  return out + tmpl.substr(pos);
}

}  // namespace

// A clock of 0 means real time; any other value is used as fixed seconds since the epoch, with no
// nanoseconds.
google::protobuf::Timestamp ConfigManageFake::Now() const {
  if (clock_ == 0) return google::protobuf::util::TimeUtil::GetCurrentTime();
  google::protobuf::Timestamp ts;
  ts.set_seconds(clock_);
  return ts;
}

utils::UUID ConfigManageFake::NewId() {
  // Identifiers counted up, so that runs repeat.
  unsigned char raw[16] = {0xc0, 0x4f, 0x19, 0x00, 0, 0, 0x40, 0, 0x80, 0};
  // The create calls run this with mu_ held, which keeps two of them from taking the same number.
  int n = ++ids_;
  // Writes the count into the last six bytes, lowest byte last: 258 puts 1 in raw[14] and 2 in
  // raw[15].
  for (int i = 15; i >= 10; --i, n >>= 8) raw[i] = static_cast<unsigned char>(n & 0xff);
  utils::UUID id;
  id.set_uuid(std::string(reinterpret_cast<char*>(raw), sizeof raw));
  return id;
}

namespace {

// Returns the first match in storage order, or null. The result points into the vector, so it must
// not be used after an element is added or erased, nor after the lock that protects the vector is
// released.
template <typename M, typename Id>
M* FindBy(std::vector<M>& all, const std::string& id, Id get) {
  for (auto& m : all) {
    if ((m.*get)().uuid() == id) return &m;
  }
  return nullptr;
}

}  // namespace

// The Find methods take no lock themselves. Callers must already hold mu_, and locking it again
// here would deadlock, as std::mutex is not recursive.
FileContent* ConfigManageFake::FindFile(const std::string& id) { return FindBy(files_, id, &FileContent::fileid); }
LabelValueContent* ConfigManageFake::FindLabel(const std::string& id) {
  return FindBy(labels_, id, &LabelValueContent::labelid);
}
RobotValueContent* ConfigManageFake::FindValue(const std::string& id) {
  return FindBy(values_, id, &RobotValueContent::robotid);
}

// The Put methods store the entry exactly as given: no identifier, version or time is filled in,
// duplicates are not looked for, and the call log sees nothing.
void ConfigManageFake::PutFile(FileContent file) {
  std::lock_guard<std::mutex> lock(mu_);
  files_.push_back(std::move(file));
}
void ConfigManageFake::PutLabel(LabelValueContent label) {
  std::lock_guard<std::mutex> lock(mu_);
  labels_.push_back(std::move(label));
}
void ConfigManageFake::PutRobotValue(RobotValueContent value) {
  std::lock_guard<std::mutex> lock(mu_);
  values_.push_back(std::move(value));
}
// Returns a copy made under the lock, so the caller can read it while calls go on changing the
// stored files.
std::vector<FileContent> ConfigManageFake::Files() {
  std::lock_guard<std::mutex> lock(mu_);
  return files_;
}
std::vector<LabelValueContent> ConfigManageFake::Labels() {
  std::lock_guard<std::mutex> lock(mu_);
  return labels_;
}
std::vector<RobotValueContent> ConfigManageFake::RobotValues() {
  std::lock_guard<std::mutex> lock(mu_);
  return values_;
}

grpc::Status ConfigManageFake::CreateConfigFile(grpc::ServerContext* ctx, const CreateConfigFileRequest* req,
                                                CreateConfigFileResponse* resp) {
  // Enter runs before mu_ is taken, here and in the other calls. A fault's delay thus holds up
  // only its own call, and a call answered with a fault changes no stored state.
  if (auto st = log_.Enter(ctx, "CreateConfigFile", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  FileContent f;
  *f.mutable_fileid() = NewId();
  f.set_filename(req->filename());
  f.set_description(req->description());
  f.set_template_(req->template_());
  *f.mutable_modifyat() = Now();
  files_.push_back(f);
  *resp->mutable_fileid() = f.fileid();
  return grpc::Status::OK;
}

// An update stores what it is given, empty fields included.
grpc::Status ConfigManageFake::UpdateConfigFile(grpc::ServerContext* ctx, const UpdateConfigFileRequest* req,
                                                UpdateConfigFileResponse*) {
  if (auto st = log_.Enter(ctx, "UpdateConfigFile", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  FileContent* f = FindFile(req->file().fileid().uuid());
  if (f == nullptr) return NotFound(kNotFoundFile);
  f->set_filename(req->file().filename());
  f->set_description(req->file().description());
  f->set_template_(req->file().template_());
  *f->mutable_modifyat() = Now();
  return grpc::Status::OK;
}

grpc::Status ConfigManageFake::DelConfigFile(grpc::ServerContext* ctx, const DelConfigFileRequest* req,
                                             DelConfigFileResponse*) {
  if (auto st = log_.Enter(ctx, "DelConfigFile", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  // All ids are checked before anything is erased, so one unknown id leaves every file in place.
  // An id listed twice still passes, because nothing is gone yet when it is looked up again.
  for (const auto& id : req->fileid()) {
    if (FindFile(id.uuid()) == nullptr) return NotFound(kNotFoundFile);
  }
  std::erase_if(files_, [&](const FileContent& f) { return Contains(req->fileid(), f.fileid().uuid()); });
  return grpc::Status::OK;
}

grpc::Status ConfigManageFake::CreateLabelValue(grpc::ServerContext* ctx, const CreateLabelValueRequest* req,
                                                CreateLabelValueResponse* resp) {
  if (auto st = log_.Enter(ctx, "CreateLabelValue", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  // The name is checked before NewId and NextVersion run, so a refused create uses up neither an
  // identifier nor a version.
  for (const auto& l : labels_) {
    if (l.labelname() == req->labelname()) {
      return grpc::Status(grpc::StatusCode::ALREADY_EXISTS, "a label with this name exists");
    }
  }
  LabelValueContent l;
  *l.mutable_labelid() = NewId();
  l.set_labelname(req->labelname());
  l.set_value(req->value());
  l.set_version(NextVersion());
  *l.mutable_modifyat() = Now();
  labels_.push_back(l);
  *resp->mutable_label() = l;
  return grpc::Status::OK;
}

grpc::Status ConfigManageFake::UpdateLabelValue(grpc::ServerContext* ctx, const UpdateLabelValueRequest* req,
                                                UpdateLabelValueResponse* resp) {
  if (auto st = log_.Enter(ctx, "UpdateLabelValue", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  LabelValueContent* l = FindLabel(req->labelid().uuid());
  if (l == nullptr) return NotFound(kNotFoundLabel);
  // Only these fields change; the label keeps its identifier and the robots bound to it.
  l->set_labelname(req->labelname());
  l->set_value(req->value());
  l->set_version(NextVersion());
  *l->mutable_modifyat() = Now();
  *resp->mutable_label() = *l;
  return grpc::Status::OK;
}

grpc::Status ConfigManageFake::DelLabelValue(grpc::ServerContext* ctx, const DelLabelValueRequest* req,
                                             DelLabelValueResponse*) {
  if (auto st = log_.Enter(ctx, "DelLabelValue", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& id : req->labelid()) {
    if (FindLabel(id.uuid()) == nullptr) return NotFound(kNotFoundLabel);
  }
  // The bindings live inside the label, so they go with it and no robot needs updating.
  std::erase_if(labels_, [&](const LabelValueContent& l) { return Contains(req->labelid(), l.labelid().uuid()); });
  return grpc::Status::OK;
}

grpc::Status ConfigManageFake::CreateRobotValue(grpc::ServerContext* ctx, const CreateRobotValueRequest* req,
                                                CreateRobotValueResponse* resp) {
  if (auto st = log_.Enter(ctx, "CreateRobotValue", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  // A robot has at most one value created this way; changing it takes UpdateRobotValue, which in
  // turn refuses a robot that has none.
  if (FindValue(req->robotid().uuid()) != nullptr) {
    return grpc::Status(grpc::StatusCode::ALREADY_EXISTS, "the robot has a value");
  }
  RobotValueContent v;
  *v.mutable_robotid() = req->robotid();
  v.set_value(req->value());
  v.set_version(NextVersion());
  *v.mutable_modifyat() = Now();
  values_.push_back(v);
  *resp->mutable_robotcontent() = v;
  return grpc::Status::OK;
}

grpc::Status ConfigManageFake::UpdateRobotValue(grpc::ServerContext* ctx, const UpdateRobotValueRequest* req,
                                                UpdateRobotValueResponse* resp) {
  if (auto st = log_.Enter(ctx, "UpdateRobotValue", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  RobotValueContent* v = FindValue(req->robotid().uuid());
  if (v == nullptr) return NotFound(kNotFoundValue);
  v->set_value(req->value());
  v->set_version(NextVersion());
  *v->mutable_modifyat() = Now();
  *resp->mutable_robotcontent() = *v;
  return grpc::Status::OK;
}

grpc::Status ConfigManageFake::DelRobotValue(grpc::ServerContext* ctx, const DelRobotValueRequest* req,
                                             DelRobotValueResponse*) {
  if (auto st = log_.Enter(ctx, "DelRobotValue", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& id : req->robotid()) {
    if (FindValue(id.uuid()) == nullptr) return NotFound(kNotFoundValue);
  }
  std::erase_if(values_, [&](const RobotValueContent& v) { return Contains(req->robotid(), v.robotid().uuid()); });
  return grpc::Status::OK;
}

// Binds every given robot to every given label: two labels and three robots make up to six
// bindings. Robot ids are not looked up anywhere, so a robot without a value can be bound too.
grpc::Status ConfigManageFake::BindRobotLabel(grpc::ServerContext* ctx, const BindRobotLabelRequest* req,
                                              BindRobotLabelResponse* resp) {
  if (auto st = log_.Enter(ctx, "BindRobotLabel", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  // A separate pass first, so that an unknown label is refused before any binding is added.
  for (const auto& id : req->labelid()) {
    if (FindLabel(id.uuid()) == nullptr) return NotFound(kNotFoundLabel);
  }
  for (const auto& id : req->labelid()) {
    LabelValueContent* l = FindLabel(id.uuid());
    for (const auto& r : req->robotid()) {
      // Skipping robots already in the list makes a repeated bind harmless, also when the request
      // names a robot twice.
      if (!Contains(l->robotid(), r.uuid())) *l->add_robotid() = r;
    }
  }
  *resp->mutable_robotid() = req->robotid();
  return grpc::Status::OK;
}

grpc::Status ConfigManageFake::RemoveRobotLabel(grpc::ServerContext* ctx, const RemoveRobotLabelRequest* req,
                                                RemoveRobotLabelResponse*) {
  if (auto st = log_.Enter(ctx, "RemoveRobotLabel", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& id : req->labelid()) {
    if (FindLabel(id.uuid()) == nullptr) return NotFound(kNotFoundLabel);
  }
  for (const auto& id : req->labelid()) {
    // FindLabel cannot return null here, since the loop above has found every id under the same
    // lock.
    auto* ids = FindLabel(id.uuid())->mutable_robotid();
    // remove_if moves the robots to keep to the front and erase drops the rest. Robots that were
    // not bound are passed over without an error.
    ids->erase(std::remove_if(ids->begin(), ids->end(),
                              [&](const utils::UUID& r) { return Contains(req->robotid(), r.uuid()); }),
               ids->end());
  }
  return grpc::Status::OK;
}

grpc::Status ConfigManageFake::ListConfigFile(grpc::ServerContext* ctx, const ListConfigFileRequest* req,
                                              ListConfigFileResponse* resp) {
  if (auto st = log_.Enter(ctx, "ListConfigFile", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& f : files_) *resp->add_files() = f;
  return grpc::Status::OK;
}

grpc::Status ConfigManageFake::GetConfigFile(grpc::ServerContext* ctx, const GetConfigFileRequest* req,
                                             GetConfigFileResponse* resp) {
  if (auto st = log_.Enter(ctx, "GetConfigFile", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  FileContent* f = FindFile(req->fileid().uuid());
  if (f == nullptr) return NotFound(kNotFoundFile);
  *resp->mutable_filecontent() = *f;
  return grpc::Status::OK;
}

grpc::Status ConfigManageFake::ListLabel(grpc::ServerContext* ctx, const ListLabelRequest* req,
                                         ListLabelResponse* resp) {
  if (auto st = log_.Enter(ctx, "ListLabel", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& l : labels_) *resp->add_labels() = l;
  return grpc::Status::OK;
}

grpc::Status ConfigManageFake::GetLabelValue(grpc::ServerContext* ctx, const GetLabelValueRequest* req,
                                             GetLabelValueResponse* resp) {
  if (auto st = log_.Enter(ctx, "GetLabelValue", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  LabelValueContent* l = FindLabel(req->labelid().uuid());
  if (l == nullptr) return NotFound(kNotFoundLabel);
  *resp->mutable_labelcontent() = *l;
  return grpc::Status::OK;
}

// Lists the robots that have a value of their own; one that is only bound to a label does not
// appear.
grpc::Status ConfigManageFake::ListRobot(grpc::ServerContext* ctx, const ListRobotRequest* req,
                                         ListRobotResponse* resp) {
  if (auto st = log_.Enter(ctx, "ListRobot", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& v : values_) {
    const std::string& raw = v.robotid().uuid();
    // The formatting below reads b[0] to b[15], so an id of any other length has to be skipped.
    if (raw.size() != 16) continue;
    // 32 hex digits, 4 hyphens and the terminating null make 37.
    char text[37];
    // Unsigned, because a negative char would be sign-extended and 0xc0 would print as ffffffc0.
    const auto* b = reinterpret_cast<const unsigned char*>(raw.data());
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    resp->add_robots(text);
  }
  return grpc::Status::OK;
}

grpc::Status ConfigManageFake::GetRobotValue(grpc::ServerContext* ctx, const GetRobotValueRequest* req,
                                             GetRobotValueResponse* resp) {
  if (auto st = log_.Enter(ctx, "GetRobotValue", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  RobotValueContent* v = FindValue(req->robotid().uuid());
  if (v == nullptr) return NotFound(kNotFoundValue);
  *resp->mutable_robotcontent() = *v;
  return grpc::Status::OK;
}

// The robot's own value goes in first and therefore beats its labels. With the demo data the label
// offers floor 3 and max_speed 0.8 and the robot max_speed 0.5, which renders as "floor: 3" and
// "max_speed: 0.5".
grpc::Status ConfigManageFake::GetConfigFromRobot(grpc::ServerContext* ctx, const GetConfigFromRobotRequest* req,
                                                  GetConfigFromRobotResponse* resp) {
  if (auto st = log_.Enter(ctx, "GetConfigFromRobot", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  FileContent* f = FindFile(req->fileid().uuid());
  if (f == nullptr) return NotFound(kNotFoundFile);
  const std::string& robot = req->robotid().uuid();
  std::map<std::string, std::string> values;
  if (RobotValueContent* v = FindValue(robot)) ValueTexts(v->value(), values);
  // Pointers into labels_, good only because mu_ stays held and nothing is added or removed before
  // they are used.
  std::vector<const LabelValueContent*> bound;
  for (const auto& l : labels_) {
    if (Contains(l.robotid(), robot)) bound.push_back(&l);
  }
  // When two labels set the same key, the one whose name sorts first wins, whatever order they
  // were created in.
  std::sort(bound.begin(), bound.end(), [](auto* a, auto* b) { return a->labelname() < b->labelname(); });
  for (const auto* l : bound) ValueTexts(l->value(), values);
  // A robot with neither value nor labels is no error: it gets the template with its placeholders
  // unfilled.
  resp->set_config(Render(f->template_(), values));
  return grpc::Status::OK;
}

// One entry per bound label, keyed by its name, and "robot" for the robot's
// own value.
grpc::Status ConfigManageFake::GetConfigs(grpc::ServerContext* ctx, const GetConfigsRequest* req,
                                          GetConfigsResponse* resp) {
  if (auto st = log_.Enter(ctx, "GetConfigs", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  const std::string& robot = req->robotid().uuid();
  // Values are returned as stored, without the merging GetConfigFromRobot does. A robot with
  // nothing bound and no value gets empty maps and OK.
  for (const auto& l : labels_) {
    if (!Contains(l.robotid(), robot)) continue;
    auto& v = (*resp->mutable_versions())[l.labelname()];
    *v.mutable_id() = l.labelid();
    v.set_version(l.version());
    (*resp->mutable_configs())[l.labelname()] = l.value();
  }
  // Written after the labels, so the robot's own value takes the "robot" key even if a bound label
  // has that name.
  if (RobotValueContent* rv = FindValue(robot)) {
    auto& v = (*resp->mutable_versions())["robot"];
    *v.mutable_id() = rv->robotid();
    v.set_version(rv->version());
    (*resp->mutable_configs())["robot"] = rv->value();
  }
  return grpc::Status::OK;
}

namespace {

// The local platform's instance: one template, one label bound to the demo
// robot and the demo robot's own value.
class DemoConfigManageFake final : public ConfigManageFake {
 public:
  DemoConfigManageFake() {
    // The parse result is dereferenced unchecked, so kDemoRobot has to be valid UUID text.
    utils::UUID robot = FromUUID(*UUID::Parse(kDemoRobot));
    // Fixes the time while seeding, so the seeds carry the same modification time on every run;
    // the SetClock(0) at the end goes back to real time.
    SetClock(1766300000);

    FileContent file;
    file.set_filename("robot.yaml");
    file.set_description("navigation settings");
    file.set_template_("floor: {{ floor }}\nmax_speed: {{ max_speed }}\n");
    PutSeed(file);

    LabelValueContent label;
    label.set_labelname("floor-3");
    label.set_value(R"({"floor":3,"max_speed":0.8})");
    *label.add_robotid() = robot;
    PutSeed(label);

    RobotValueContent value;
    *value.mutable_robotid() = robot;
    // Overlaps the label on max_speed but leaves out floor, so a rendered file shows both the
    // override and the fallback.
    value.set_value(R"({"max_speed":0.5})");
    PutSeed(value);
    SetClock(0);
  }

 private:
  // Seeds through the service itself, so identifiers and versions are the
  // service's own.
  void PutSeed(const FileContent& f) {
    grpc::ServerContext ctx;
    CreateConfigFileRequest req;
    req.set_filename(f.filename());
    req.set_description(f.description());
    req.set_template_(f.template_());
    CreateConfigFileResponse resp;
    // Seeding passes through the call log too, so this instance's log already holds the seed calls
    // before any client connects.
    CreateConfigFile(&ctx, &req, &resp);
  }
  void PutSeed(const LabelValueContent& l) {
    grpc::ServerContext ctx;
    CreateLabelValueRequest req;
    req.set_labelname(l.labelname());
    req.set_value(l.value());
    CreateLabelValueResponse resp;
    CreateLabelValue(&ctx, &req, &resp);
    // Creating a label takes no robots, so they are bound in a second call, using the identifier
    // the first one returned.
    BindRobotLabelRequest bind;
    *bind.mutable_robotid() = l.robotid();
    *bind.add_labelid() = resp.label().labelid();
    BindRobotLabelResponse bound;
    BindRobotLabel(&ctx, &bind, &bound);
  }
  void PutSeed(const RobotValueContent& v) {
    grpc::ServerContext ctx;
    CreateRobotValueRequest req;
    *req.mutable_robotid() = v.robotid();
    req.set_value(v.value());
    CreateRobotValueResponse resp;
    CreateRobotValue(&ctx, &req, &resp);
  }
};

TALLOWIN_PLATFORM_FAKE(DemoConfigManageFake);

}  // namespace
}  // namespace tallowin::platform::fakes
