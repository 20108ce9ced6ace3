// The two JSON forms of messages.
//
// Protocol-buffers JSON: the canonical mapping of the runtime (JSON names,
// 64-bit integers in quotes, enums by name, bytes in base64), with the
// members of each object in the declaration order of the fields.
//
// Plain JSON: keys are the schema field names exactly as declared, in
// declaration order; a field that is zero, false, empty or absent is left
// out (a field with presence - a message, a oneof member - is written when
// set, even when it holds a zero value); enums are numbers, byte strings
// standard base64, nested messages objects in the same form, map entries an
// object with the keys in sorted order. Undeclared fields are no part of it.
//
// Both writers mask secret fields (secrets.h) unless told otherwise; only a
// writer of a data file that must read back the same values opts out.
#pragma once

#include <google/protobuf/message.h>

#include <string>
#include <string_view>
#include <vector>

#include "robot-libs/utils/error.h"

namespace tallowin {

struct ProtoJsonOptions {
  bool multiline = false;         // one member per line, two spaces per level
  bool emit_unpopulated = false;  // also fields at their zero value; unset messages as null
  bool use_proto_names = false;   // schema field names instead of JSON names
  bool enums_as_ints = false;
  bool mask_secrets = true;
  bool strict_utf8 = false;  // invalid UTF-8 in a text field is an error, not U+FFFD
};

struct ProtoJsonParseOptions {
  bool discard_unknown = false;  // ignore members that name no field
};

Result<std::string> ToProtoJson(const google::protobuf::Message& message, const ProtoJsonOptions& options = {});
// The same text made through the runtime's JSON transcoder, the reference
// that ToProtoJson's own walk of the message is checked against. It serves
// the types that walk leaves to it (maps, oneofs, well-known types other
// than Timestamp) and is several times slower.
Result<std::string> ToProtoJsonByTranscoder(const google::protobuf::Message& message,
                                            const ProtoJsonOptions& options = {});
// Replaces the content of `message` with the JSON text's. The texts the
// tool's writers make are read by a direct reader of their own
// (json_direct.cc); whatever it is not sure of goes to the runtime's
// transcoder, so the accepted texts, the messages made of them and the
// error texts are the transcoder's.
Error FromProtoJson(std::string_view json, google::protobuf::Message* message,
                    const ProtoJsonParseOptions& options = {});
// The same through the runtime's transcoder alone: the reference the direct
// reader is checked against.
Error FromProtoJsonByTranscoder(std::string_view json, google::protobuf::Message* message,
                                const ProtoJsonParseOptions& options = {});
// The direct reader alone: true when it read the whole text into `message`,
// which then holds what the transcoder makes of the text; false when the
// text is outside what it reads (`message` then holds anything), whether or
// not the transcoder would take it. Members that name no field are outside,
// so the answer does not depend on discarding them.
bool FromProtoJsonDirect(std::string_view json, google::protobuf::Message* message);

struct PlainJsonOptions {
  std::string indent{};  // empty: compact; otherwise one member per line, this per level
  bool mask_secrets = true;
};

Result<std::string> ToPlainJson(const google::protobuf::Message& message, const PlainJsonOptions& options = {});
// A list of messages as a JSON array; an empty list is written as null.
Result<std::string> ToPlainJsonList(const std::vector<const google::protobuf::Message*>& messages,
                                    const PlainJsonOptions& options = {});

// Reads the plain form into `message` (merging: members that are not in the
// text leave their fields unchanged). A key matches the field of exactly that
// name or, failing that, of that name in another letter case, and of two keys
// naming one field the later in the text wins; keys that match no field are
// ignored; null leaves a scalar unchanged and clears a message, list or map.
// The whole text is read: bytes after the document, a NUL among them, are
// an error.
Error FromPlainJson(std::string_view json, google::protobuf::Message* message);

}  // namespace tallowin
