/*
 * Stores a map folder's files as objects and registers the map through three create calls.
 * UploadMap drives the sequence: Need opens and checks the files, UpdateMapYaml changes map.yaml
 * on disk, SaveMapMetaInfo takes origin and resolution from the result, and SaveFile and
 * UploadFile send the bytes. The records go out last, because they carry the object keys made on
 * the way. UploadPbstream is the short path, which stores one file and registers nothing.
 */
#include "cli/customer/robot_map_upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "cli/clients/site_map_clients.h"
#include "cli/customer/environments.h"
#include "hardware_info/hardware_info.h"
#include "robot-libs/configure/deployment.h"
#include "robot-libs/log/log.h"
#include "robot-libs/s3/storage.h"
#include "robot-libs/utils/atomic_file.h"
#include "robot-libs/utils/md5.h"

namespace tallowin::cli::customer {
namespace {

namespace mtm = ::manage_task_map;

// The longest map.yaml line, with its line end.
constexpr size_t kMaxYamlLine = 65536;

// Lowers the first letter, so that "No such file or directory" reads well after a colon. The cast
// to unsigned char is needed because tolower is undefined for negative char values.
std::string Reason(int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

// Hands each line of the file at fd to line: its line feed taken off with a
// carriage return before it, a last line without one counted. A line may take
// kMaxYamlLine bytes with its line end; a longer one fails the reading, which
// never holds more than one line, and so does a file (at path) that goes on
// past max_size bytes.
Error ForEachLine(int fd, const std::string& path, size_t max_size, const std::function<void(std::string_view)>& line) {
  auto emit = [&](std::string_view l) {
    // Only one carriage return goes: "a\r\r\n" is handed on as "a\r".
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    line(l);
  };
  std::string buf(kMaxYamlLine, '\0');
  size_t have = 0, total = 0;
  for (;;) {
    size_t start = 0;
    for (size_t nl; (nl = std::string_view(buf.data(), have).find('\n', start)) != std::string_view::npos;) {
      // The view points into buf, whose bytes move after this loop, so line must copy whatever it
      // wants to keep.
      emit(std::string_view(buf.data() + start, nl - start));
      start = nl + 1;
    }
    // The unfinished tail moves to the front so that the next read can complete it. With "ab\ncd"
    // in the buffer, "ab" is emitted, start becomes 3, and "cd" stays with have at 2.
    std::memmove(buf.data(), buf.data() + start, have - start);
    have -= start;
    // A full buffer without a line end is a line too long, unless the file
    // ends right there.
    char probe;
    char* into = have == buf.size() ? &probe : buf.data() + have;
    ssize_t n = ::read(fd, into, have == buf.size() ? 1 : buf.size() - have);
    // Going round again after a signal is harmless: the buffer holds only a tail without a line
    // feed, so no line is emitted twice.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errorf("read: %s", Reason(errno).c_str());
    if (n == 0) {
      if (have > 0) emit(std::string_view(buf.data(), have));
      return Error();
    }
    // A byte in probe proves that the full buffer was not the end of the file. A last line of
    // exactly 65536 bytes passes without a line feed, but fails with one.
    if (into == &probe) return Error("bufio.Scanner: token too long");
    have += static_cast<size_t>(n);
    total += static_cast<size_t>(n);
    // A size check made at opening does not cover a file that grows while it is read; this running
    // total does.
    if (total > max_size) return Errorf("read %s: larger than %zu bytes", path.c_str(), max_size);
  }
}

// This machine's host name; empty when it cannot be read.
std::string HostName() {
  char buf[256] = {};
  // The zeroed buffer is offered less its last byte, so the name stays terminated even if it is
  // cut.
  if (::gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

// This robot's identity; the nil identifier when it cannot be read.
UUID DeviceId() {
  // Each failure below ends in the nil identifier instead of an error, so an unreadable identity
  // does not stop the registration.
  auto hw = hardware_info::NewHardwareInfo();
  if (!hw.ok()) return UUID();
  auto id = hw->GetUuid();
  if (!id.ok()) return UUID();
  auto u = UUID::FromBytes(std::string_view(reinterpret_cast<const char*>(id->data()), id->size()));
  return u.ok() ? *u : UUID();
}

// The file, or why the upload stops: logged the way the robot's sync logs it.
// A file over max_size bytes cannot be read either.
Result<MapFile> Need(const UUID& map, const char* name, uint64_t max_size = UINT64_MAX) {
  auto f = GetFile(map.String() + "/" + name);
  // An oversized file is turned into an error here, which also closes it, so that it shares the
  // logging below with a file that did not open. The log gets the detailed reason, the caller only
  // the short message.
  if (f.ok() && static_cast<uint64_t>(f->size()) > max_size) {
    auto folder = MapFolder(map);
    f = Errorf("read %s%s: larger than %llu bytes", folder.ok() ? folder->c_str() : "", name,
               static_cast<unsigned long long>(max_size));
  }
  if (!f.ok()) {
    log::Errorf("[SyncCloudMap] get %s fail,err is %s", name, f.error().message());
    return Errorf("%s cannot be read; nothing registered", name);
  }
  return f;
}

}  // namespace

Result<std::string> DataRoot() { return configure::SettingOr(kDataRootSetting, kDefaultDataRoot); }

Result<std::string> MapFolder(const UUID& map) {
  auto root = DataRoot();
  if (!root.ok()) return root.error();
  return *root + "/map/" + map.String() + "/";
}

Result<MapFile> GetFile(const std::string& relative) {
  auto root = DataRoot();
  if (!root.ok()) return root.error();
  auto file = OpenReadableFile(*root + "/map/" + relative);
  if (!file.ok()) return file.error();
  return MapFile(std::move(*file));
}

std::string NewObjectKey() { return UUID::New().String(); }

Error UploadFile(const std::string& key, MapFile& file) {
  // The descriptor remembers its position. UploadMap retries with the same MapFile, and without
  // this a second attempt would begin wherever the first one stopped.
  if (::lseek(file.fd(), 0, SEEK_SET) < 0) return Errorf("seek: %s", Reason(errno).c_str());
  s3::FdReader reader(file.fd());
  auto version = s3::MultipartUploadObject(key, reader);
  return version.ok() ? Error() : version.error();
}

Error SaveFile(MapFile& file, std::string* key) {
  *key = NewObjectKey();
  return UploadFile(*key, file);
}

Error UpdateMapYaml(const std::string& folder, std::ostream& out) {
  std::string path = folder + "/map.yaml";
  int err_no = 0;
  auto file = OpenReadableFile(path, &err_no);
  // A failure that sets err_no is reported as an opening error. One that leaves it at 0 passes on
  // through err and is reported as a reading error, before file is used again.
  if (!file.ok() && err_no != 0) {
    out << "Error opening file: " << file.error().message() << "\n";
    return file.error();
  }
  std::string text;
  Error err = file.ok() ? Error() : file.error();
  if (!err && static_cast<uint64_t>(file->status().st_size) > kMaxMapYamlSize)
    err = Errorf("read %s: larger than %zu bytes", path.c_str(), kMaxMapYamlSize);
  if (!err) {
    err = ForEachLine(file->fd(), path, kMaxMapYamlSize, [&](std::string_view line) {
      // The match is at the first column, so an indented "image:" is left alone, and substr is
      // harmless on lines shorter than six characters. For example, "image: old/scan.pgm" becomes
      // "image: map.pgm".
      if (line.substr(0, 6) == "image:") line = "image: map.pgm";
      text.append(line);
      text.push_back('\n');
    });
  }
  if (err) {
    out << "Error reading file: " << err.message() << "\n";
    return err;
  }
  // Even a blank line adds a line feed to text, so it is empty only for a file of zero bytes.
  if (text.empty()) text = "\n";
  // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky bits.
  if (Error e = WriteFileAtomically(path, text, file->status().st_mode & 07777)) {
    out << "Error writing file: " << e.message() << "\n";
    return e;
  }
  return Error();
}

Result<std::string> OriginJson(const double (&origin)[3]) {
  std::string out = "[";
  for (double v : origin) {
    // JSON has no way to write NaN or an infinity.
    if (!std::isfinite(v))
      return Errorf("json: unsupported value: %s", std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf"));
    char buf[64];
    // Fixed notation but for the very small and very large, as JSON
    // encoders write numbers; the shortest digits that read back exactly.
    double a = std::fabs(v);
    // Zero is below 1e-6 but must stay "0", hence the first test. The bounds also keep the fixed
    // form well within buf: 1e300 written out would need 301 characters.
    bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
    auto r = std::to_chars(buf, buf + sizeof buf, v, exp ? std::chars_format::scientific : std::chars_format::fixed);
    std::string num(buf, r.ptr);
    // e-07 -> e-7
    size_t n = num.size();
    // to_chars writes at least two exponent digits, so 0.0000005 arrives as "5e-07" and leaves as
    // "5e-7". Exponents such as e-10 and e+21 do not match and stay whole.
    if (exp && n >= 4 && num[n - 4] == 'e' && num[n - 3] == '-' && num[n - 2] == '0') num.erase(n - 2, 1);
    if (out.size() > 1) out += ",";
    out += num;
  }
  return out + "]";
}

Error SaveMapMetaInfo(const UUID& map, mtm::ZoneInfo* info) {
  auto root = DataRoot();
  if (!root.ok()) return root.error();
  std::string path = *root + "/map/" + map.String() + "/map.yaml";
  auto file = ReadSmallFile(path, kMaxMapYamlSize);
  if (!file.ok()) return file.error();
  std::vector<double> origin;
  double resolution = 0;
  // yaml-cpp throws both for malformed text and for values of the wrong type, such as a word in
  // origin; the handler turns either into an Error.
  try {
    YAML::Node doc = YAML::Load(file->data);
    if (doc.IsMap()) {
      // A missing or null origin leaves the vector empty and fails the length check below, while a
      // missing resolution is accepted as 0.
      if (YAML::Node o = doc["origin"]; o && !o.IsNull()) origin = o.as<std::vector<double>>();
      if (YAML::Node r = doc["resolution"]; r && !r.IsNull()) resolution = r.as<double>();
    } else if (!doc.IsNull()) {
      return Error("map.yaml: not a mapping");
    }
  } catch (const YAML::Exception& e) {
    return Errorf("map.yaml: %s", e.what());
  }
  if (origin.size() != 3) return Error("invalid map.yaml");
  double o[3] = {origin[0], origin[1], origin[2]};
  auto json = OriginJson(o);
  if (!json.ok()) return json.error();
  // info is touched only after every check has passed, so a failure leaves it as it was.
  info->set_origin(*json);
  info->set_resolution(static_cast<float>(resolution));
  return Error();
}

Error UploadMap(const CallContext& ctx, std::ostream& out, const MapUpload& up) {
  auto folder = MapFolder(up.map);
  if (!folder.ok()) return folder.error();

  // Every file is there before anything is stored.
  auto pgm = Need(up.map, "map.pgm");
  if (!pgm.ok()) return pgm.error();
  // This handle is dropped at once. The rewrite below puts a new file in place, and a descriptor
  // opened before it would still read the old content.
  if (auto yaml = Need(up.map, "map.yaml", kMaxMapYamlSize); !yaml.ok()) return yaml.error();
  auto pbstream = Need(up.map, "map.pbstream");
  if (!pbstream.ok()) return pbstream.error();
  // A failed rewrite does not stop the upload; map.yaml is then taken as it stands.
  if (Error e = UpdateMapYaml(*folder, out)) {
    log::Infof("Update map.yaml err:%s ,source_path is %s", e.message(), *folder);
  }
  // Opened after the rewrite, so the stored object has the new image line.
  auto yaml = Need(up.map, "map.yaml", kMaxMapYamlSize);
  if (!yaml.ok()) return yaml.error();

  // So is the connection: a missing or unusable endpoint leaves no objects.
  auto endpoint = CustomerEndpoint(up.env);
  if (!endpoint.ok()) return endpoint.error();
  auto channel = endpoint->GetGrpcConnection();
  if (!channel.ok()) return channel.error();
  auto zones = clients::NewOperateZoneServerClient(*channel);

  mtm::ZoneInfo info;
  // Also not fatal: the zone is then registered without origin and resolution.
  if (Error e = SaveMapMetaInfo(up.map, &info)) {
    log::Errorf("[SyncCloudMap] read map.yaml meta info fail,err is %s", e.message());
  }

  auto save = [](MapFile& file, std::string* key) {
    Error e = SaveFile(file, key);
    if (e) log::Errorf("ErrorCode: %d, [SyncCloudMap] save obj file error,err is %s", kErrSaveObject, e.message());
    return e;
  };
  std::string pgmKey, yamlKey;
  if (Error e = save(*pgm, &pgmKey)) return Error::Wrap("map.pgm not stored; nothing registered: ", e);
  log::Infof("OriginalAddr and InuseAddr is %s", pgmKey);
  if (Error e = save(*yaml, &yamlKey)) return Error::Wrap("map.yaml not stored; nothing registered: ", e);
  log::Infof("MapYamlAddr is %s", yamlKey);

  // One key serves all attempts, so a retry aims at the same object name. After the loop, last is
  // clear if an attempt succeeded and otherwise holds the final failure.
  std::string pbKey = NewObjectKey();
  Error last;
  for (int attempt = 0; attempt < kPbstreamAttempts; ++attempt) {
    last = UploadFile(pbKey, *pbstream);
    if (!last) break;
    log::Errorf("ErrorCode: %d, [SyncCloudMap] save obj file error,err is %s", kErrSaveObject, last.message());
  }
  if (last) {
    log::Errorf("ErrorCode: %d, [SyncCloudMap] save pb file error,err is %s, id is %s", kErrSaveObject, last.message(),
                up.map.String());
    return Error::Wrap("map.pbstream not stored; nothing registered: ", last);
  }

  // Two identifiers tie the records together. The zone data is up.map and points to infoId; the
  // zone information and the verification both have infoId as their own, and the verification
  // points back to up.map.
  UUID infoId = UUID::New();
  mtm::ZoneData data;
  *data.mutable_id() = FromUUID(up.map);
  *data.mutable_zonenativeid() = FromUUID(infoId);
  *data.mutable_customerid() = FromUUID(up.customer);
  *info.mutable_id() = FromUUID(infoId);
  info.set_name(up.name);
  info.set_building(up.building);
  info.set_floor(up.floor);
  info.set_occupiedthresh(kOccupiedThresh);
  info.set_freethresh(kFreeThresh);
  // A single stored image serves as both the original and the map in use.
  info.set_originaladdr(pgmKey);
  info.set_inuseaddr(pgmKey);
  info.set_mapyamladdr(yamlKey);
  info.set_pbstreamaddr(pbKey);
  *info.mutable_customerid() = FromUUID(up.customer);

  mtm::ZoneVerification verification;
  *verification.mutable_id() = FromUUID(infoId);
  verification.set_source_zone_file_path(*folder);
  *verification.mutable_source_device_id() = FromUUID(DeviceId());
  verification.set_source_hostname(HostName());
  // A digest that cannot be computed leaves the field unset and does not stop the registration.
  if (auto md5 = CalculateFileMD5(pgm->fd()); md5.ok()) verification.set_usemap_pgm_md5(*md5);
  *verification.mutable_zone_data_id() = FromUUID(up.map);

  mtm::CreateZoneDataReq createData;
  *createData.mutable_payload() = data;
  // The creates are separate calls, and the first failure ends the sequence: records already
  // created stay, later ones are not sent.
  if (auto r = zones->CreateZoneData(ctx, createData); !r.ok()) return r.error();
  mtm::CreateZoneInfoReq createInfo;
  *createInfo.mutable_payload() = info;
  if (auto r = zones->CreateZoneInfo(ctx, createInfo); !r.ok()) return r.error();
  mtm::CreateZoneVerificationReq createVerification;
  *createVerification.mutable_payload() = verification;
  if (auto r = zones->CreateZoneVerification(ctx, createVerification); !r.ok()) return r.error();
  return Error();
}

Error UploadPbstream(const UUID& map) {
  auto pbstream = Need(map, "map.pbstream");
  if (!pbstream.ok()) return pbstream.error();
  std::string key;
  if (Error e = SaveFile(*pbstream, &key)) {
    log::Errorf("ErrorCode: %d, [SyncCloudMap] save obj file error,err is %s", kErrSaveObject, e.message());
    return Error::Wrap("map.pbstream not stored: ", e);
  }
  // The key is neither returned nor registered, so this log line is where an operator finds it.
  log::Infof("pb_key is %s", key);
  return Error();
}

}  // namespace tallowin::cli::customer
