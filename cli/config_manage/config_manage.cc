/*
 * Runs the configuration commands by calling the configuration-management service and printing the
 * replies as text. An operation connects, reads its input file if it takes one, fills a request,
 * makes the call and only then starts to print. Value files are YAML on disk and are sent as JSON,
 * while templates are sent as they are. Robot names are not part of the service's replies, so a
 * second server, the robot API server, is asked for them. TriggerRobotsUpdate uses neither server
 * and calls each robot through a tunnel connection. The operations share no state, so the only
 * order that matters is the one inside each function.
 */
#include "cli/config_manage/config_manage.h"

#include <time.h>

#include <map>
#include <memory>
#include <ostream>
#include <sstream>

#include "cli/clients/fleet_clients.h"
#include "cli/clients/robot_api_server_client.h"
#include "cli/config_manage/convert.h"
#include "cli/connect.h"
#include "robot-libs/utils/atomic_file.h"
#include "robot-libs/utils/text.h"

namespace tallowin::cli::config_manage {
namespace {

using namespace ::config_manage;  // NOLINT: the service's messages

// ---- output ----

// "label value": the label as given, one blank, the value.
void Labelled(std::ostream& out, const std::string& label, const std::string& value) {
  // Many labels already end in a blank, so two blanks come out: the label "Version: " with the
  // value "3" prints "Version:  3".
  out << label << " " << value << "\n";
}
void Line(std::ostream& out, const std::string& text) { out << text << "\n"; }

// "| %-20s | %-36s | %-20s \n"
void FileRow(std::ostream& out, const std::string& a, const std::string& b, const std::string& c) {
  // The middle column is 36 wide because that is the length of a UUID in its usual text form.
  out << "| " << PadRight(a, 20) << " | " << PadRight(b, 36) << " | " << PadRight(c, 20) << " \n";
}
// "  %-20s | %-36s \n"
void NameRow(std::ostream& out, const std::string& a, const std::string& b) {
  out << "  " << PadRight(a, 20) << " | " << PadRight(b, 36) << " \n";
}
void Rule(std::ostream& out, size_t n) { out << std::string(n, '-') << "\n"; }

// Local time to the second; an absent time is the start of the epoch.
std::string Time(const google::protobuf::Timestamp* ts) {
  // The fraction of a second is dropped. The epoch is shown in local time too, so an absent time
  // need not read as midnight.
  return LocalTime(ts == nullptr ? 0 : ts->seconds(), "%Y-%m-%d %H:%M:%S");
}
// A template because file, label and robot contents are separate message types that share this
// field but no base class declaring it.
template <typename M>
std::string ModifyAt(const M& m) {
  return Time(m.has_modifyat() ? &m.modifyat() : nullptr);
}

// No line break is added after the content, so it must end with one for the closing fence to stand
// on its own line. Text from jsonToYamlBytes always does.
void NamedBlock(std::ostream& out, const std::string& name, const std::string& content) {
  out << "``` " << name << "\n" << content << "```\n";
}
void PlainBlock(std::ostream& out, const std::string& content) { out << "```\n" << content << "```\n"; }

// ---- connections and requests ----

Result<std::unique_ptr<clients::ConfigManageServiceClient>> configManageClient(const CallContext&) {
  auto conn = cli::ConnectConfigServer();
  if (!conn) return conn.error();
  return clients::NewConfigManageServiceClient(*conn);
}

// Gives the bytes unchanged, with no check of their encoding or syntax. The limit passed is 4 <<
// 20, that is 4194304 bytes.
Result<std::string> ReadWhole(const std::string& path) {
  auto file = ReadSmallFile(path, kMaxInputFileSize);
  if (!file.ok()) return file.error();
  return std::move(file->data);
}

// The value file as JSON text; errors name the file.
Result<std::string> ReadValue(const std::string& path) {
  auto text = ReadWhole(path);
  if (!text) return text.error();
  // The top level must be a mapping, and keys come out sorted: "b: 1" followed by "a: 0x10"
  // becomes {"a":16,"b":1}. An empty file or a null document gives the text null, which differs
  // from the empty text ReadOptional gives when no path was passed.
  auto json = yamlToJsonBytes(*text);
  if (!json) return Error::Wrap(path + ": ", json.error());
  return json;
}

// Optional paths: empty text stands for "not given".
Result<std::string> ReadOptional(const std::string& path, bool yaml) {
  if (path.empty()) return std::string();
  // Values need the YAML conversion; a template is free text and must not go through it.
  return yaml ? ReadValue(path) : ReadWhole(path);
}

// Appends in the caller's order and keeps duplicates. An empty list leaves the field empty, and
// the request is still sent.
template <typename Repeated>
void AddIds(Repeated* field, const std::vector<UUID>& ids) {
  for (const auto& id : ids) *field->Add() = FromUUID(id);
}

// A call whose reply is not read, then one line. Requests that cannot fail
// to build.
template <typename Req, typename Resp>
Error CallThenSay(const CallContext& ctx, std::ostream& out,
                  clients::CallResult<Resp> (clients::ConfigManageServiceClient::*method)(const CallContext&,
                                                                                          const Req&),
                  const Req& req, const std::string& done) {
  auto client = configManageClient(ctx);
  if (!client) return client.error();
  // The method is a member pointer, from which the compiler deduces the request and reply types.
  // The first star opens the result and the second the unique_ptr. The reply only serves to tell
  // success from failure, so the done line is printed after a successful call and not otherwise.
  auto resp = ((**client).*method)(ctx, req);
  if (!resp) return resp.error();
  Line(out, done);
  return Error();
}

using RobotNames = std::map<std::string, std::string>;

// Robot identifier text -> robot name, from the robot API server; an empty
// list asks for every robot.
Result<RobotNames> getrobotName(const CallContext& ctx, const std::vector<std::string>& robotIds) {
  auto channel = cli::ConnectApiServer();
  if (!channel) return channel.error();
  auto client = clients::NewRobotApiServerClient(*channel);
  robot_api_server::GetRobotInfosReq req;
  for (const auto& id : robotIds) req.add_robotids(id);
  auto resp = client->GetRobotInfos(ctx, req);
  if (!resp) return resp.error();
  // Keyed by identifier, so robots that share a name stay apart and the rows made from the map are
  // sorted by identifier, not by name. A robot that the server does not return is simply missing,
  // and if an identifier comes twice the later name wins.
  RobotNames names;
  for (const auto& info : resp->robotinfos()) names[info.robotid()] = info.name();
  return names;
}

// Identifiers that do not convert are dropped without a message, so the result may be shorter than
// the input or empty.
template <typename Repeated>
std::vector<std::string> utilsIdToString(const Repeated& ids) {
  std::vector<std::string> texts;
  for (const auto& id : ids) {
    if (auto u = ToUUID(&id)) texts.push_back(u->String());
  }
  return texts;
}

// No lookup at all when no identifier converts.
template <typename Repeated>
Result<RobotNames> getRobotNameIdMap(const CallContext& ctx, const Repeated& ids) {
  auto texts = utilsIdToString(ids);
  // This check must come before the lookup: an empty list would ask for every robot, and a label
  // bound to none would then be shown with the whole fleet.
  if (texts.empty()) return RobotNames();
  return getrobotName(ctx, texts);
}

// The label's lines and the names of its bound robots.
Error LabelHead(const CallContext& ctx, std::ostream& out, const UUID& labelId, const LabelValueContent& label) {
  // The identifier is the one the caller asked for, not the one in the reply; the other lines come
  // from the reply.
  Labelled(out, "LabelId: ", labelId.String());
  Labelled(out, "LabelName: ", label.labelname());
  Labelled(out, "Version: ", label.version());
  Labelled(out, "ModifyAt: ", ModifyAt(label));
  NameRow(out, "robot_name", "robot_id");
  auto names = getRobotNameIdMap(ctx, label.robotid());
  if (!names) return names.error();
  // The map holds identifier to name, while the row shows the name first, hence the swapped
  // arguments.
  for (const auto& [id, name] : *names) NameRow(out, name, id);
  return Error();
}

// "RobotName: " and "RobotId: " of each name found; the last name printed.
Result<std::string> RobotNameLines(const CallContext& ctx, std::ostream& out, const UUID& robotId) {
  // The list holds exactly one identifier, so this can never turn into the request for every
  // robot.
  auto names = getrobotName(ctx, {robotId.String()});
  if (!names) return names.error();
  // Stays empty when the server does not know the robot. Nothing is printed then, and
  // GetRobotValue heads its block with an empty name.
  std::string last;
  for (const auto& [id, name] : *names) {
    Labelled(out, "RobotName: ", name);
    Labelled(out, "RobotId: ", id);
    last = name;
  }
  return last;
}

void ValueHead(std::ostream& out, const RobotValueContent& v) {
  Labelled(out, "Version: ", v.version());
  Labelled(out, "ModifyAt: ", ModifyAt(v));
}

}  // namespace

// ---- configuration files ----

Error CreateFile(const CallContext& ctx, std::ostream& out, const std::string& fileName, const std::string& description,
                 const std::string& templatePath) {
  // The connection comes before the file is read, so when both would fail the connection error is
  // the one reported. The other operations that take a file keep the same order.
  auto client = configManageClient(ctx);
  if (!client) return client.error();
  auto tmpl = ReadWhole(templatePath);
  if (!tmpl) return tmpl.error();
  CreateConfigFileRequest req;
  req.set_filename(fileName);
  req.set_description(description);
  // The trailing underscore comes from the protobuf generator, because template is a C++ keyword.
  req.set_template_(*tmpl);
  auto resp = (*client)->CreateConfigFile(ctx, req);
  if (!resp) return resp.error();
  auto id = ToUUID(resp->has_fileid() ? &resp->fileid() : nullptr);
  // The file exists on the service by now. An identifier that cannot be read is therefore printed
  // as a remark and the command still succeeds, since an error would suggest that nothing was
  // created.
  if (!id) {
    Labelled(out, "uuid exchange fail, but file create success: ", id.error().message());
  } else {
    Labelled(out, "FileId: ", id->String());
  }
  return Error();
}

Error GetFile(const CallContext& ctx, std::ostream& out, const UUID& fileId) {
  auto client = configManageClient(ctx);
  if (!client) return client.error();
  GetConfigFileRequest req;
  *req.mutable_fileid() = FromUUID(fileId);
  auto resp = (*client)->GetConfigFile(ctx, req);
  if (!resp) return resp.error();
  const FileContent& f = resp->filecontent();
  Labelled(out, "FileId: ", fileId.String());
  Labelled(out, "FileName: ", f.filename());
  Labelled(out, "Description: ", f.description());
  Labelled(out, "ModifyAt: ", ModifyAt(f));
  // The template is printed byte for byte under the file's name.
  NamedBlock(out, f.filename(), f.template_());
  return Error();
}

Error ListFiles(const CallContext& ctx, std::ostream& out) {
  auto client = configManageClient(ctx);
  if (!client) return client.error();
  auto resp = (*client)->ListConfigFile(ctx, ListConfigFileRequest());
  if (!resp) return resp.error();
  Rule(out, 75);
  FileRow(out, "File_Name", "File_Id", "Description");
  for (const auto& f : resp->files()) {
    auto id = ToUUID(f.has_fileid() ? &f.fileid() : nullptr);
    // A file whose identifier does not convert gets no row. The rest keep the order of the reply,
    // and an empty reply still prints the heading between the two rules.
    if (id) FileRow(out, f.filename(), id->String(), f.description());
  }
  Rule(out, 75);
  return Error();
}

Error UpdateFile(const CallContext& ctx, std::ostream& out, const std::string& fileName, const std::string& description,
                 const std::string& templatePath, const UUID& fileId) {
  auto client = configManageClient(ctx);
  if (!client) return client.error();
  // Without a path the template is empty text, not the template now stored; nothing here fetches
  // the current file to fill in what the caller left out. The name and description are likewise
  // sent as given, even when empty.
  auto tmpl = ReadOptional(templatePath, false);
  if (!tmpl) return tmpl.error();
  UpdateConfigFileRequest req;
  FileContent* f = req.mutable_file();
  *f->mutable_fileid() = FromUUID(fileId);
  f->set_filename(fileName);
  f->set_description(description);
  f->set_template_(*tmpl);
  auto resp = (*client)->UpdateConfigFile(ctx, req);
  if (!resp) return resp.error();
  Line(out, "update success");
  return Error();
}

Error DelFile(const CallContext& ctx, std::ostream& out, const std::vector<UUID>& fileIds) {
  DelConfigFileRequest req;
  // The identifiers go out in a single request, so there is one outcome for the whole list and not
  // one per file.
  AddIds(req.mutable_fileid(), fileIds);
  return CallThenSay(ctx, out, &clients::ConfigManageServiceClient::DelConfigFile, req, "delete file success");
}

// ---- label values ----

Error CreateLabel(const CallContext& ctx, std::ostream& out, const std::string& labelName,
                  const std::string& valuePath) {
  auto client = configManageClient(ctx);
  if (!client) return client.error();
  // The value is required here: an empty path is not treated as "not given", unlike in
  // UpdateLabel, but is handed to the file reader.
  auto value = ReadValue(valuePath);
  if (!value) return value.error();
  CreateLabelValueRequest req;
  req.set_labelname(labelName);
  req.set_value(*value);
  auto resp = (*client)->CreateLabelValue(ctx, req);
  if (!resp) return resp.error();
  const LabelValueContent& l = resp->label();
  auto id = ToUUID(l.has_labelid() ? &l.labelid() : nullptr);
  // As in CreateFile, the label has been created already, so this counts as success. The name and
  // version lines are left out in this case.
  if (!id) {
    Labelled(out, "uuid exchange fail, but file create success: ", id.error().message());
    return Error();
  }
  Labelled(out, "labelId: ", id->String());
  Labelled(out, "labelName: ", l.labelname());
  Labelled(out, "Version: ", l.version());
  return Error();
}

Error GetLabel(const CallContext& ctx, std::ostream& out, const UUID& labelId) {
  auto client = configManageClient(ctx);
  if (!client) return client.error();
  GetLabelValueRequest req;
  *req.mutable_labelid() = FromUUID(labelId);
  auto resp = (*client)->GetLabelValue(ctx, req);
  if (!resp) return resp.error();
  const LabelValueContent& l = resp->labelcontent();
  // An Error tests true when it holds a failure, so this returns only if the robot names could not
  // be looked up.
  if (Error err = LabelHead(ctx, out, labelId, l)) return err;
  // Keys are written in natural order, so {"cam10":1,"cam2":2} shows cam2 before cam10: the digit
  // runs 2 and 10 are compared by length first.
  auto yaml = jsonToYamlBytes(l.value());
  // A value that is not valid JSON, empty text included, is reported as a line of output. The
  // command still succeeds, because the label's head and its robots have been printed.
  if (!yaml) {
    Labelled(out, "Value change fail: ", yaml.error().message());
  } else {
    PlainBlock(out, *yaml);
  }
  return Error();
}

Error ListLabels(const CallContext& ctx, std::ostream& out) {
  auto client = configManageClient(ctx);
  if (!client) return client.error();
  auto resp = (*client)->ListLabel(ctx, ListLabelRequest());
  if (!resp) return resp.error();
  Rule(out, 75);
  FileRow(out, "Label_Name", "Label_Id", "Version");
  for (const auto& l : resp->labels()) {
    auto id = ToUUID(l.has_labelid() ? &l.labelid() : nullptr);
    // Labels whose identifier does not convert are left out, as in ListFiles.
    if (id) FileRow(out, l.labelname(), id->String(), l.version());
  }
  Rule(out, 75);
  return Error();
}

Error UpdateLabel(const CallContext& ctx, std::ostream& out, const std::string& labelName, const std::string& valuePath,
                  const UUID& labelId) {
  auto client = configManageClient(ctx);
  if (!client) return client.error();
  auto value = ReadOptional(valuePath, true);
  if (!value) return value.error();
  UpdateLabelValueRequest req;
  *req.mutable_labelid() = FromUUID(labelId);
  req.set_labelname(labelName);
  req.set_value(*value);
  auto resp = (*client)->UpdateLabelValue(ctx, req);
  if (!resp) return resp.error();
  // The service has accepted the update by this point, so an error from the name lookup does not
  // mean that the update was refused. The version shown is the one in the reply.
  if (Error err = LabelHead(ctx, out, labelId, resp->label())) return err;
  Line(out, kReminderUpdated);
  return Error();
}

Error DelLabel(const CallContext& ctx, std::ostream& out, const std::vector<UUID>& labelIds) {
  DelLabelValueRequest req;
  AddIds(req.mutable_labelid(), labelIds);
  return CallThenSay(ctx, out, &clients::ConfigManageServiceClient::DelLabelValue, req, "delete label success");
}

// ---- robot values ----

Error CreateRobotValue(const CallContext& ctx, std::ostream& out, const std::string& valuePath, const UUID& robotId) {
  auto client = configManageClient(ctx);
  if (!client) return client.error();
  auto value = ReadValue(valuePath);
  if (!value) return value.error();
  CreateRobotValueRequest req;
  *req.mutable_robotid() = FromUUID(robotId);
  req.set_value(*value);
  auto resp = (*client)->CreateRobotValue(ctx, req);
  if (!resp) return resp.error();
  // The identifier is the caller's argument; from the reply only the version is used.
  Labelled(out, "robotId: ", robotId.String());
  Labelled(out, "Version: ", resp->robotcontent().version());
  return Error();
}

Error GetRobotValue(const CallContext& ctx, std::ostream& out, const UUID& robotId) {
  auto client = configManageClient(ctx);
  if (!client) return client.error();
  GetRobotValueRequest req;
  *req.mutable_robotid() = FromUUID(robotId);
  auto resp = (*client)->GetRobotValue(ctx, req);
  if (!resp) return resp.error();
  const RobotValueContent& v = resp->robotcontent();
  // Must run before the block is written, since the name it returns becomes the heading of that
  // block.
  auto name = RobotNameLines(ctx, out, robotId);
  if (!name) return name.error();
  ValueHead(out, v);
  auto yaml = jsonToYamlBytes(v.value());
  if (!yaml) {
    Labelled(out, "Value change fail:", yaml.error().message());
  } else {
    NamedBlock(out, *name, *yaml);
  }

  // The bound labels are not taken from the first reply; a second call on the same client fetches
  // them.
  GetConfigsRequest creq;
  *creq.mutable_robotid() = FromUUID(robotId);
  auto configs = (*client)->GetConfigs(ctx, creq);
  if (!configs) {
    // The value is already on screen, so a failure here is printed as a line and the command ends
    // without an error.
    Labelled(out, "bind label get error", configs.error().message());
    return Error();
  }
  Line(out, "Bind Labels: ");
  NameRow(out, "label_name", "label_id");
  // Sorted by label name, so that runs repeat.
  std::map<std::string, const RobotConfigsVersion*> versions;
  // Protobuf maps have no fixed iteration order. The sorted map holds pointers into the reply and
  // not copies, so configs must outlive it.
  for (const auto& [key, version] : configs->versions()) versions[key] = &version;
  for (const auto& [key, entry] : versions) {
    // The entry under this key is not listed among the bound labels.
    if (key == "robot") continue;
    const RobotConfigsVersion& version = *entry;
    auto id = ToUUID(version.has_id() ? &version.id() : nullptr);
    if (!id) {
      // Unlike the list commands, which drop such an entry, this prints a line for it and goes on
      // with the next label.
      Labelled(out, "change id error", id.error().message());
    } else {
      NameRow(out, key, id->String());
    }
  }
  return Error();
}

Error ListRobotValues(const CallContext& ctx, std::ostream& out) {
  auto client = configManageClient(ctx);
  if (!client) return client.error();
  auto resp = (*client)->ListRobot(ctx, ListRobotRequest());
  if (!resp) return resp.error();
  RobotNames names;
  // Without this check an empty reply would become a request for every robot, and robots that have
  // no value would be listed.
  if (!resp->robots().empty()) {
    // The reply carries identifiers as text already, so they go straight to the lookup without the
    // UUID conversion that a label's robots need.
    auto found = getrobotName(ctx, std::vector<std::string>(resp->robots().begin(), resp->robots().end()));
    if (!found) return found.error();
    names = *found;
  }
  // Printing starts after the lookup, so a failed lookup leaves no half-written table.
  Rule(out, 60);
  NameRow(out, "robot_name", "robot_id");
  for (const auto& [id, name] : names) NameRow(out, name, id);
  Rule(out, 60);
  return Error();
}

Error UpdateRobotValue(const CallContext& ctx, std::ostream& out, const std::string& valuePath, const UUID& robotId) {
  auto client = configManageClient(ctx);
  if (!client) return client.error();
  auto value = ReadOptional(valuePath, true);
  if (!value) return value.error();
  UpdateRobotValueRequest req;
  *req.mutable_robotid() = FromUUID(robotId);
  req.set_value(*value);
  auto resp = (*client)->UpdateRobotValue(ctx, req);
  if (!resp) return resp.error();
  const RobotValueContent& v = resp->robotcontent();
  // Called for the lines it prints; the returned name is not needed because no named block
  // follows.
  if (auto name = RobotNameLines(ctx, out, robotId); !name) return name.error();
  ValueHead(out, v);
  Line(out, "Value: ");
  // The value is printed as the reply holds it, without the conversion to YAML that GetRobotValue
  // makes.
  Line(out, v.value());
  Line(out, kReminderUpdated);
  return Error();
}

Error DelRobotValue(const CallContext& ctx, std::ostream& out, const std::vector<UUID>& robotIds) {
  DelRobotValueRequest req;
  AddIds(req.mutable_robotid(), robotIds);
  return CallThenSay(ctx, out, &clients::ConfigManageServiceClient::DelRobotValue, req, "delete robot value success");
}

// ---- bindings and renderings ----

Error BindRobotLabel(const CallContext& ctx, std::ostream& out, const std::vector<UUID>& labelIds,
                     const std::vector<UUID>& robotIds) {
  // Both parameters are lists of UUIDs, labels first and robots second, so the compiler cannot
  // catch a swapped call. The request carries two separate lists, not pairs.
  BindRobotLabelRequest req;
  AddIds(req.mutable_robotid(), robotIds);
  AddIds(req.mutable_labelid(), labelIds);
  return CallThenSay(ctx, out, &clients::ConfigManageServiceClient::BindRobotLabel, req, kReminderUpdated);
}

Error RemoveRobotLabel(const CallContext& ctx, std::ostream& out, const std::vector<UUID>& labelIds,
                       const std::vector<UUID>& robotIds) {
  RemoveRobotLabelRequest req;
  AddIds(req.mutable_robotid(), robotIds);
  AddIds(req.mutable_labelid(), labelIds);
  return CallThenSay(ctx, out, &clients::ConfigManageServiceClient::RemoveRobotLabel, req, kReminderRemoved);
}

Error GetRobotConfig(const CallContext& ctx, std::ostream& out, const UUID& fileId, const UUID& robotId) {
  // The file comes before the robot in the parameters, and both are UUIDs, so a swapped call would
  // compile as well.
  auto client = configManageClient(ctx);
  if (!client) return client.error();
  GetConfigFromRobotRequest req;
  *req.mutable_robotid() = FromUUID(robotId);
  *req.mutable_fileid() = FromUUID(fileId);
  auto resp = (*client)->GetConfigFromRobot(ctx, req);
  if (!resp) return resp.error();
  // The rendering is printed without a fence, and one line break is added after it.
  Line(out, resp->config());
  return Error();
}

Error TriggerRobotsUpdate(const CallContext&, std::ostream& out, const std::vector<UUID>& robotIds) {
  // One gateway connection per robot; all are let go, the last opened
  // first, once every robot has been tried.
  std::vector<cli::Channel> channels;
  size_t failed = 0;
  for (const auto& robot : robotIds) {
    std::string id = robot.String();
    // The call context is made anew for each robot from its identifier, whereas the ctx passed in
    // is not used.
    auto robotCtx = clients::RobotCallContext(id);
    if (!robotCtx) return robotCtx.error();
    auto channel = cli::ConnectTunnel();
    if (!channel) return channel.error();
    channels.push_back(*channel);
    // The client lives for one turn of the loop, so it is gone before the next push_back can move
    // the channels in the vector.
    auto client = clients::NewRobotConfigManageServiceClient(channels.back());
    auto resp = client->TriggerConfigsUpdate(*robotCtx, google::protobuf::Empty());
    if (!resp) {
      // A failed call is counted and the loop goes on, so later robots are still told.
      ++failed;
      out << id << "  update fail:  " << resp.error().message() << "\n";
    } else {
      out << id << "  update success\n";
    }
    // Flushed for each robot so that its line shows at once, even while the next call is still
    // waiting.
    out.flush();
  }
  while (!channels.empty()) channels.pop_back();
  // With two failures among five robots the error reads "2 of 5 robots were not told to update".
  // An empty list prints nothing and succeeds.
  if (failed > 0) return Errorf("%zu of %zu robots were not told to update", failed, robotIds.size());
  return Error();
}

}  // namespace tallowin::cli::config_manage
