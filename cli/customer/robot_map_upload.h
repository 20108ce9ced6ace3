// A robot's map files taken to the cloud: the files of one map folder under
// the robot's data root stored in object storage under fresh keys, and the
// map registered as a zone of a customer (zone data, zone information and
// the provenance record naming this robot).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "cli/clients/call.h"
#include "cloud/operate_zone.pb.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/atomic_file.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cli::customer {

using clients::CallContext;

// The deployment setting of the robot's data root, and its default.
inline constexpr const char* kDataRootSetting = "robot.data_root";
inline constexpr const char* kDefaultDataRoot = "/opt/lumarok/data/resource";

// Error code of a failed object upload in log lines.
inline constexpr int kErrSaveObject = 101300002;
// Attempts at storing map.pbstream.
inline constexpr int kPbstreamAttempts = 3;
// The thresholds every uploaded map is registered with.
inline constexpr float kOccupiedThresh = 65;
inline constexpr float kFreeThresh = 25;

// The data root: the setting, or the default when the deployment gives none.
Result<std::string> DataRoot();
// "<data root>/map/<map id>/".
Result<std::string> MapFolder(const UUID& map);

// A map file open for reading; closed when it goes.
class MapFile {
 public:
  explicit MapFile(ReadableFile file) : file_(std::move(file)) {}

  int fd() const { return file_.fd(); }
  int64_t size() const { return file_.status().st_size; }

 private:
  ReadableFile file_;
};

// Opens "<data root>/map/<relative>" read-only, as OpenReadableFile does: a
// regular file of any size, never blocking on the open. Errors: "open
// <path>: <reason>", "read <path>: not a regular file" (or "is a
// directory").
[[nodiscard]] Result<MapFile> GetFile(const std::string& relative);

// A fresh object key: a random UUID's canonical text.
std::string NewObjectKey();
// Stores the whole file, from its first byte, under key in the storage
// configuration's bucket. A multipart upload that fails is aborted.
[[nodiscard]] Error UploadFile(const std::string& key, MapFile& file);
// Stores the file under a fresh key, which *key receives in any case.
[[nodiscard]] Error SaveFile(MapFile& file, std::string* key);

// The largest map.yaml read, whether rewritten or decoded.
inline constexpr std::size_t kMaxMapYamlSize = 16 << 20;

// Rewrites every line of <folder>/map.yaml that begins with "image:" to
// "image: map.pgm", lines ending in one line feed each, through a temporary
// file in the same folder (the file's mode kept). The file is read line by
// line; one that is no regular file or holds more than kMaxMapYamlSize bytes
// is refused. Failures are also printed on out ("Error opening file: ...",
// "Error reading file: ...", "Error writing file: ...").
[[nodiscard]] Error UpdateMapYaml(const std::string& folder, std::ostream& out);

// The three origin numbers as a JSON array, each in the shortest text that
// reads back exactly ([-12.5,-8.25,0]); a number that is not finite fails.
[[nodiscard]] Result<std::string> OriginJson(const double (&origin)[3]);
// Fills Origin and Resolution of info from the map's map.yaml. Fails on a
// file that cannot be read or is not YAML, and with "invalid map.yaml" when
// origin does not hold exactly three numbers.
[[nodiscard]] Error SaveMapMetaInfo(const UUID& map, manage_task_map::ZoneInfo* info);

struct MapUpload {
  UUID map;
  int env = 0;  // 0 to 3
  UUID customer;
  std::string name, building, floor;
};

// `map upload`: the inputs are checked by the caller. Every file is found
// before the first upload; a missing file, a failed upload and a pbstream
// that cannot be stored in three attempts are logged and end with an error
// before anything is registered. Then the zone data, the zone information
// and the provenance record are created, in that order.
[[nodiscard]] Error UploadMap(const CallContext& ctx, std::ostream& out, const MapUpload& upload);

// `map upload-pbstream`: stores map.pbstream once and logs its key.
[[nodiscard]] Error UploadPbstream(const UUID& map);

}  // namespace tallowin::cli::customer
