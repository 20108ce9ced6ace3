// map import-file: the records of a zone export file created in a numbered
// environment under new identifiers, with the storage objects whose keys
// carry a compartment's identifier copied to keys carrying its new one.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>

#include "cli/clients/call.h"
#include "cli/customer/export_file.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cli::customer {

// Buckets of the copies: track files and compartment packages, and the
// source files of compartment maps. A copy stays in its bucket.
inline constexpr const char* kDenseMapBucket = "inner-dense3dmap";
inline constexpr const char* kRawMapBucket = "robotic-arm-raw3dmap";

// One map from old identifiers to new ones, kept for a whole import so that
// every reference to one old identifier gets the same new one.
class IDRemapper {
 public:
  // An absent identifier stays absent; the nil identifier stays nil; a known
  // one gets its new identifier; any other gets a new random (version 4)
  // one. The given message is not changed. An identifier that is not 16
  // bytes long is ToUUID's error, as is a failing random source.
  Result<std::optional<utils::UUID>> Remap(const utils::UUID* id);
  // The new identifier of old, or nullptr when it has none yet.
  const UUID* Find(const UUID& old) const;

 private:
  std::unordered_map<UUID, UUID> ids_;
};

IDRemapper NewIDRemapper();

// The key with every occurrence of old's canonical text replaced by now's;
// other spellings of old are left as they are.
std::string RemapS3Key(const std::string& key, const UUID& old, const UUID& now);

// The key a record is to hold after its object is copied inside bucket from
// key to RemapS3Key(key): an empty key, or one that does not carry old, is
// returned as it is and nothing is copied. A copy prints
// "  s3 copy: <key> -> <new key>" on out; a failed one is
// "s3 copy <key> -> <new key>: <cause>". The source object stays.
Result<std::string> copyS3Object(std::ostream& out, const std::string& bucket, const std::string& key, const UUID& old,
                                 const UUID& now);

// The checks an import makes of the decoded records before anything is
// created: every identifier 16 bytes long (the optional verification
// aside, whose failed create is a warning), the zone information, every
// compartment and every track with an identifier, and no identifier twice
// among the POIs, segments, seg-POI links, edit layouts or compartments (a
// track two compartments share may stand twice). The first fault is the
// error, "check export file: poi[2] has the identifier X of poi[0]".
[[nodiscard]] Error CheckImportRecords(const ZoneRecords& records);

// `map import-file` after the environment check: reads the file at path,
// decodes and checks it, and creates its records in environment targetEnv
// for the customer (UUID text, parsed after the file is read), printing
// the progress lines. rename, when not empty, is the new zone's name.
[[nodiscard]] Error ImportZone(const clients::CallContext& ctx, std::ostream& out, int targetEnv,
                               const std::string& path, const std::string& customer, const std::string& rename);

}  // namespace tallowin::cli::customer
