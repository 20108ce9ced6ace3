// Identifier: a resource named by application, resource type and id, with
// the text form "app/type/id".
#pragma once

#include <google/protobuf/util/json_util.h>

#include <string>
#include <string_view>
#include <vector>

#include "resource.pb.h"
#include "robot-libs/utils/error.h"

namespace tallowin::rpc::resource {

struct IdentifierParts {
  std::string application_name;
  std::string resource_type;
  std::string resource_id;
};

// The non-empty parts, each trimmed of surrounding white space, joined by
// "/" in the order application, type, id.
std::string BuildString(std::string_view application_name, std::string_view resource_type,
                        std::string_view resource_id);
std::string BuildString(const atlas::rpc::Identifier& id);

// Leading and trailing "/" removed, the rest cut at "/" into at most three
// parts (the last keeps any further "/"): "id", "type/id" or "app/type/id".
IdentifierParts ParseString(std::string_view text);

// The compact text form: each set field as name:"value" followed by a
// space; "<nil>" for an absent identifier.
std::string String(const atlas::rpc::Identifier* id);

// The identifier text as bytes.
std::string MarshalText(const atlas::rpc::Identifier& id);

// The identifier text as a JSON string; an identifier without parts gives
// the JSON string "null". The options are accepted and ignored.
std::string MarshalJSON(const atlas::rpc::Identifier& id);
std::string MarshalJSONPB(const atlas::rpc::Identifier& id, const google::protobuf::util::JsonPrintOptions& options);

// Surrounding double quotes removed, JSON escapes decoded, the text null
// read as empty, then all three fields set from ParseString. Fails only on
// ill-formed UTF-8, leaving the message unchanged.
tallowin::Error UnmarshalJSON(atlas::rpc::Identifier& id, std::string_view json);
tallowin::Error UnmarshalJSONPB(atlas::rpc::Identifier& id, std::string_view json,
                                const google::protobuf::util::JsonParseOptions& options);

// The file descriptor of "resource.proto" gzip-compressed, made on first
// use, and the index path of Identifier in it.
struct LegacyDescriptor {
  std::string_view gzipped;
  std::vector<int> path;
};
LegacyDescriptor IdentifierDescriptor();

}  // namespace tallowin::rpc::resource
