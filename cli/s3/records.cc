/*
 * Runs the commands on data records: show one, list many, upload a file, fetch an object, and list
 * the S3 servers. Each command gets its own client through s3Client, makes its calls in order and
 * returns at the first error, so later steps never run on a failed one. A record's bytes travel
 * between the local machine and S3 with a token that the metadata service hands out, while the
 * service itself keeps the record and its state. That state decides whether a fetch downloads at
 * once, waits, or first asks the robot to upload. Both showing a record and finishing an upload
 * end in PrintRecord.
 */
#include "cli/s3/records.h"

#include <cstdio>
#include <ctime>
#include <iostream>

#include "cli/connect.h"
#include "robot-libs/log/log.h"
#include "robot-libs/utils/text.h"

namespace tallowin::cli::s3 {
namespace {

const char* kUploadingNotice = "文件正在上传中... 稍等使用 list 指令查看文件状态，Ready状态即可下载";

// Whole seconds in UTC, the nanoseconds dropped; sep stands between date and time. Zero seconds
// with '-' give "1970-01-01-00:00:00", which is also what an unset timestamp prints. At 19
// characters it fits the listing's 20-wide time column without holding a space.
std::string Utc(const google::protobuf::Timestamp& t, char sep) {
  std::time_t secs = static_cast<std::time_t>(t.seconds());
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d%c%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, sep,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

void Out(std::ostream& out, const std::string& text) { out << text << std::flush; }

}  // namespace

// Takes a plain int so that a value outside the known ones still prints, as an empty name, instead
// of failing the whole record.
std::string TypeName(int type) {
  switch (type) {
    case 0: return "ROSBAG";
    case 1: return "PICTURE";
    case 2: return "MODEL";
    case 3: return "OTHER";
    default: return "";
  }
}

std::string StateName(int state) {
  switch (state) {
    case 0: return "Init";
    case 1: return "Uploading";
    case 2: return "Ready";
    case 3: return "Deleted";
    default: return "";
  }
}

// Padded to width characters, on the left when right-aligned.
std::string Pad(const std::string& text, size_t width, bool right) {
  return right ? PadLeft(text, width) : PadRight(text, width);
}

// Keeps the last path component, swaps its final extension for ".tar" and drops the directories,
// so the result is a name relative to the working directory. "/data/run.1.bag" gives "run.1.tar".
std::string DownloadPath(const std::string& meta_path, const std::string& meta_id_text) {
  size_t slash = meta_path.rfind('/');
  std::string base = slash == std::string::npos ? meta_path : meta_path.substr(slash + 1);
  // These bases name no file: "/data/" leaves an empty one. The record's id takes their place.
  if (base.empty() || base == "." || base == "..") return meta_id_text + ".tar";
  size_t dot = base.rfind('.');
  // A dot in first position is part of the name, not an extension: ".config" becomes
  // ".config.tar", where cutting at it would leave just ".tar".
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base + ".tar";
}

namespace {

// A byte that a file name made from the path would cut at or show wrongly.
Error CheckRobotPath(const std::string& meta_path) {
  // Read as unsigned char so that the bytes of UTF-8 text, 0x80 and up, are not negative and taken
  // for control characters.
  for (unsigned char c : meta_path) {
    if (c < 0x20 || c == 0x7f) {
      return Errorf("the record's robot path %s holds a control character: no file is named after it",
                    Quote(meta_path).c_str());
    }
  }
  return Error();
}

}  // namespace

Result<std::unique_ptr<clients::MetaServiceClient>> s3Client(const CallContext&) {
  auto conn = S3Connect();
  if (!conn) return conn.error();
  return clients::NewMetaServiceClient(*conn);
}

// The caller's context is not used: the result is built from the robot's id alone.
Result<CallContext> GetRobotOutgoingContext(const CallContext&, const UUID& robot_id) {
  return clients::RobotCallContext(robot_id.String());
}

// Ids and extra fields are decoded before the text is built, and the text is written in one piece,
// so a record that fails to decode prints nothing.
Error PrintRecord(std::ostream& out, const meta_backend::Metadata& m) {
  // An unset message field reads as an empty default message; passing null instead keeps "absent"
  // distinct from "empty" for ToUUID.
  auto robot = ToUUID(m.has_robotid() ? &m.robotid() : nullptr);
  if (!robot.ok()) return robot.error();
  auto fields = DecodeFieldsInfo(m.expandfields());
  if (!fields.ok()) return fields.error();
  auto meta_id = ToUUID(m.has_metaid() ? &m.metaid() : nullptr);
  if (!meta_id.ok()) return meta_id.error();
  std::string s;
  s += "Description: " + m.description() + "\n";
  s += "RobotID: " + robot->String() + "\n";
  s += "Hostname: " + fields->hostname + "\n";
  s += "MetaID: " + meta_id->String() + "\n";
  s += "MapID: " + fields->map_id + "\n";
  s += "State: " + StateName(m.state()) + "\n";
  s += "MetaFile: " + m.metapath() + "\n";
  s += "Collect_time: " + Utc(m.collecttime(), ' ') + "\n";
  s += "Etag: " + m.etag() + "\n";
  s += "Content_length: " + std::to_string(m.contentlength()) + "\n";
  s += "Type: " + TypeName(m.type()) + "\n";
  s += "S3_Key: " + m.s3objkey() + "\n";
  s += "S3_Bucket: " + m.s3bucket() + "\n";
  s += "S3_Endpoint: " + m.s3endpoint() + "\n";
  out << s << std::flush;
  return Error();
}

Error HeadMeta(const CallContext& ctx, std::ostream& out, const UUID& meta_id) {
  auto client = s3Client(ctx);
  if (!client) return client.error();
  meta_backend::HeadMetaRequest req;
  *req.mutable_metaid() = FromUUID(meta_id);
  auto resp = (*client)->HeadMeta(ctx, req);
  if (!resp.ok()) return resp.error();
  // Without this check an absent record would be read as one with default values.
  if (!resp->has_content()) return Error("HeadMeta: the reply carries no data record");
  return PrintRecord(out, resp->content());
}

// The filters go to the service as given; nothing is filtered or sorted here, and rows keep the
// order of the reply.
Error ListMetas(const CallContext& ctx, std::ostream& out, const std::string& bucket, const std::string& endpoint,
                const std::string& description, int32_t limit, const UUID& robot_id, int32_t since) {
  auto client = s3Client(ctx);
  if (!client) return client.error();
  meta_backend::ListObjRequest req;
  *req.mutable_robotid() = FromUUID(robot_id);
  req.set_description(description);
  req.set_s3endpoint(endpoint);
  req.set_s3bucket(bucket);
  req.set_limitnum(limit);
  req.set_sincetime(since);
  auto resp = (*client)->ListObj(ctx, req);
  if (!resp.ok()) return resp.error();
  const std::string rule = std::string(166, '-') + "\n";
  Out(out, rule + "| " + Pad("CollectTime", 20) + " | " + Pad("description", 25) + " | " + Pad("hostname", 17) + " | " +
               Pad("meta_id", 36) + " | " + Pad("state", 7) + " | " + Pad("size", 10, true) + " | " +
               Pad("map_id", 36) + " \n");
  // Rows are written one at a time, so a record that fails to decode ends the listing with the
  // header and earlier rows already shown and no closing rule.
  for (const auto& m : resp->contents()) {
    auto fields = DecodeFieldsInfo(m.expandfields());
    if (!fields.ok()) return fields.error();
    auto meta_id = ToUUID(m.has_metaid() ? &m.metaid() : nullptr);
    if (!meta_id.ok()) return meta_id.error();
    Out(out, "| " + Pad(Utc(m.collecttime(), '-'), 20) + " | " + Pad(m.description(), 25) + " | " +
                 Pad(fields->hostname, 15) + " | " + Pad(meta_id->String(), 34) + " | " + Pad(StateName(m.state()), 7) +
                 " | " + Pad(byteCountDecimal(m.contentlength()), 10, true) + " | " + Pad(fields->map_id, 36) + " \n");
  }
  Out(out, rule);
  return Error();
}

Error UploadObj(const CallContext& ctx, std::ostream& out, const std::string& path, const std::string& type,
                const std::string& description, const std::string& server_key, const Tuning& tuning) {
  auto client = s3Client(ctx);
  if (!client) return client.error();
  // The id is chosen here, before the service is asked for a token, because the same id ties
  // together the preparation, the upload, the finishing call and the final lookup.
  auto meta_id = UUID::Random();
  if (!meta_id.ok()) return meta_id.error();
  auto token = PrepareUpload(ctx, **client, type, description, server_key, *meta_id);
  if (!token.ok()) return token.error();
  if (Error err = UploadToS3(path, *token, meta_id->String(), out, tuning)) return err;
  // What is reported to the service is read back from S3 after the upload, not taken from the
  // local file. If the upload or this lookup fails, FinishUplod is not called.
  auto stored = HeadMetaFromS3(*token);
  if (!stored.ok()) return stored.error();
  if (Error err = FinishUplod(ctx, **client, *stored, *meta_id)) return err;
  log::Println(path, "Upload success");
  Out(out, "\n");
  // Prints the record as the service now holds it. An error from this lookup is returned even
  // though the upload has been finished.
  return HeadMeta(ctx, out, *meta_id);
}

// One call either asks the robot to upload, reports an upload in progress, or downloads; it never
// waits for an upload and then downloads.
Error Getobj(const CallContext& ctx, std::ostream& out, bool retry, const UUID& meta_id, const Tuning& tuning) {
  auto client = s3Client(ctx);
  if (!client) return client.error();
  meta_backend::GetObjRequest req;
  *req.mutable_metaid() = FromUUID(meta_id);
  auto resp = (*client)->GetObj(ctx, req);
  if (!resp.ok()) return resp.error();
  if (!resp->has_content()) return Error("GetObj: the reply carries no data record");
  const auto& m = resp->content();
  auto robot = ToUUID(m.has_robotid() ? &m.robotid() : nullptr);
  if (!robot.ok()) return robot.error();
  const auto& t = resp->s3token();
  // The object key comes from the record, the rest from the token in the reply.
  S3Token token{t.ak(), t.sk(), t.endpoint(), t.bucket(), m.s3objkey()};

  // Tested before the uploading state, so retry asks the robot again whatever state the record is
  // in.
  if (m.state() == meta_backend::INIT || retry) {
    auto robot_ctx = GetRobotOutgoingContext(ctx, *robot);
    if (!robot_ctx) return robot_ctx.error();
    auto tunnel = ConnectTunnel();
    if (!tunnel.ok()) return tunnel.error();
    auto agent = clients::NewRobotUploadDataServiceClient(*tunnel);
    robot_upload_data::UploadFileRequest up;
    up.set_metapath(m.metapath());
    *up.mutable_metaid() = FromUUID(meta_id);
    *up.mutable_s3token() = t;
    up.set_objkey(m.s3objkey());
    auto uploaded = agent->UploadFile(*robot_ctx, up);
    if (!uploaded.ok()) {
      meta_backend::UpdateStateRequest st;
      *st.mutable_metaid() = FromUUID(meta_id);
      // Back to INIT, so that the next fetch enters this branch again without needing retry.
      st.set_state(meta_backend::INIT);
      (void)(*client)->UpdateState(*robot_ctx, st);  // its outcome does not change what failed
      return uploaded.error();
    }
    // A file missing on the robot is reported as text, and the call still returns success.
    Out(out, std::string(uploaded->exist() ? kUploadingNotice : "文件已不存在") + "\n");
    return Error();
  }
  if (m.state() == meta_backend::UPLOADING) {
    Out(out, std::string(kUploadingNotice) + "\n");
    return Error();
  }
  // Must come before the name is built, since DownloadPath keeps such bytes.
  if (Error err = CheckRobotPath(m.metapath())) return err;
  std::string path = DownloadPath(m.metapath(), meta_id.String());
  if (Error err = downloadfroms3(token, path, m.contentlength(), out, tuning)) return err;
  Out(out, "s3key:  " + token.ObjKey + "\ndownload success, path:  " + path + "\n");
  return Error();
}

Error ListS3servers(const CallContext& ctx, std::ostream& out) {
  auto client = s3Client(ctx);
  if (!client) return client.error();
  auto resp = (*client)->ListS3Servers(ctx, meta_backend::ListS3ServersRequest());
  if (!resp.ok()) return resp.error();
  std::string s;
  // Protobuf maps have no fixed iteration order, so the servers may come out in a different order
  // from one run to the next.
  for (const auto& [key, token] : resp->s3servers()) {
    s += key + "\nBucket:  " + token.bucket() + "\nEndpoint:  " + token.endpoint() + "\n";
  }
  Out(out, s);
  return Error();
}

}  // namespace tallowin::cli::s3
