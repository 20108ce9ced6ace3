// The operations behind the s3 commands: data records kept by the metadata
// service, their objects fetched from robots or object storage. Each writes
// its result to out and returns its error.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "cli/clients/call.h"
#include "cli/clients/fleet_clients.h"
#include "cli/s3/transfer.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cli::s3 {

using clients::CallContext;

// A metadata client over the MetaBackend connection, or the connection's
// error.
Result<std::unique_ptr<clients::MetaServiceClient>> s3Client(const CallContext& ctx);

// Prints one record: fourteen labelled lines.
Error PrintRecord(std::ostream& out, const meta_backend::Metadata& m);

Error HeadMeta(const CallContext& ctx, std::ostream& out, const UUID& meta_id);
Error ListMetas(const CallContext& ctx, std::ostream& out, const std::string& bucket, const std::string& endpoint,
                const std::string& description, int32_t limit, const UUID& robot_id, int32_t since);
Error UploadObj(const CallContext& ctx, std::ostream& out, const std::string& path, const std::string& type,
                const std::string& description, const std::string& server_key, const Tuning& tuning = {});
Error Getobj(const CallContext& ctx, std::ostream& out, bool retry, const UUID& meta_id, const Tuning& tuning = {});
Error ListS3servers(const CallContext& ctx, std::ostream& out);

// The call context for one robot: "hostname" = the identifier's text.
Result<CallContext> GetRobotOutgoingContext(const CallContext& ctx, const UUID& robot_id);

// Where a download goes: in the working folder, the base name of the
// robot's path with its last extension replaced by ".tar", or the meta id's
// text and ".tar" when the path names no file.
std::string DownloadPath(const std::string& meta_path, const std::string& meta_id_text);

// Names of kinds and states as printed ("" for values without a name).
std::string TypeName(int type);
std::string StateName(int state);

// Left-aligned (or right-aligned) to a width counted in characters.
std::string Pad(const std::string& text, size_t width, bool right = false);

}  // namespace tallowin::cli::s3
