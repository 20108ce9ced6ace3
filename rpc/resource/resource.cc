/*
 * Converts an Identifier between its three fields and a text joined by slashes, such as
 * "app/type/id". BuildString and ParseString hold that format, and the text and JSON functions
 * wrap them. String stands apart and lists the fields with labels for a reader.
 * IdentifierDescriptor compresses the serialized description of the message's proto file once and
 * serves the kept bytes afterwards.
 */
#include "rpc/resource/resource.h"

#include <google/protobuf/descriptor.pb.h>
#include <zlib.h>

#include <cstdio>

#include "robot-libs/utils/once.h"
#include "robot-libs/utils/text.h"
#include "util/json_text.h"
#include "util/unicode.h"

namespace tallowin::rpc::resource {

std::string BuildString(std::string_view application_name, std::string_view resource_type,
                        std::string_view resource_id) {
  std::string out;
  for (std::string_view part : {application_name, resource_type, resource_id}) {
    part = util::TrimSpace(part);
    // An empty or blank part leaves no slash behind: "", "type" and "7" give "type/7".
    if (part.empty()) continue;
    if (!out.empty()) out.push_back('/');
    out.append(part);
  }
  return out;
}

std::string BuildString(const atlas::rpc::Identifier& id) {
  return BuildString(id.application_name(), id.resource_type(), id.resource_id());
}

IdentifierParts ParseString(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  // At most two splits are made, so later slashes stay in the last part: "a/b/c/d" gives "a", "b"
  // and "c/d".
  std::vector<std::string> parts;
  while (parts.size() < 2) {
    std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) break;
    parts.emplace_back(text.substr(0, slash));
    text.remove_prefix(slash + 1);
  }
  parts.emplace_back(text);
  // Parts fill the fields from the right, so a lone part is the resource id. The remainder is
  // added even when empty, so there is at least one part, and an empty text gives three empty
  // fields.
  switch (parts.size()) {
    case 1: return {"", "", parts[0]};
    case 2: return {"", parts[0], parts[1]};
    default: return {parts[0], parts[1], parts[2]};
  }
}

namespace {

// A text in double quotes with C-style escapes; bytes outside printable
// ASCII as three octal digits.
void AppendQuoted(std::string& out, const std::string& s) {
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c >= 0x20 && c < 0x7f) {
          out.push_back(static_cast<char>(c));
        } else {
          // A backslash, three digits and the terminator fill the five bytes exactly, since a byte
          // is at most 377 in octal. 0xe9 becomes \351.
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\%03o", c);
          out += buf;
        }
    }
  }
  out.push_back('"');
}

}  // namespace

std::string String(const atlas::rpc::Identifier* id) {
  if (id == nullptr) return "<nil>";
  std::string out;
  auto field = [&](const char* name, const std::string& value) {
    if (value.empty()) return;
    out += name;
    out.push_back(':');
    AppendQuoted(out, value);
    // The blank follows each field written, the last one included, so a result with any field ends
    // in a blank.
    out.push_back(' ');
  };
  field("application_name", id->application_name());
  field("resource_type", id->resource_type());
  field("resource_id", id->resource_id());
  return out;
}

std::string MarshalText(const atlas::rpc::Identifier& id) { return BuildString(id); }

std::string MarshalJSON(const atlas::rpc::Identifier& id) {
  std::string text = BuildString(id);
  // An empty identifier is written as the string "null" with its quotes, not as the bare JSON
  // null; UnmarshalJSON turns that text back into empty fields.
  return QuoteJson(text.empty() ? "null" : text);
}

// The print options have no effect on the result.
std::string MarshalJSONPB(const atlas::rpc::Identifier& id, const google::protobuf::util::JsonPrintOptions&) {
  return MarshalJSON(id);
}

tallowin::Error UnmarshalJSON(atlas::rpc::Identifier& id, std::string_view json) {
  // An offset equal to the size means nothing ill-formed was found. The test comes before any
  // field is set, so an error leaves id as it was.
  std::size_t bad = util::InvalidUtf8Offset(json);
  if (bad != json.size()) return Errorf("invalid JSON: ill-formed UTF-8 at byte offset %zu", bad);
  while (!json.empty() && json.front() == '"') json.remove_prefix(1);
  while (!json.empty() && json.back() == '"') json.remove_suffix(1);
  // Escapes are decoded before the split, so ParseString also splits at a slash that came from an
  // escape.
  std::string text = util::DecodeJsonEscapes(json);
  if (text == "null") text.clear();
  IdentifierParts parts = ParseString(text);
  id.set_application_name(std::move(parts.application_name));
  id.set_resource_type(std::move(parts.resource_type));
  id.set_resource_id(std::move(parts.resource_id));
  return {};
}

tallowin::Error UnmarshalJSONPB(atlas::rpc::Identifier& id, std::string_view json,
                                const google::protobuf::util::JsonParseOptions&) {
  return UnmarshalJSON(id, json);
}

namespace {

std::string Gzip(const std::string& data) {
  z_stream z{};
  // 15 window bits plus 16: a gzip wrapper.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound gives an upper limit for compressing in one pass, so a single deflate call with
  // Z_FINISH is enough, and the string is then cut to the bytes written.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // Any code other than Z_STREAM_END means the stream was not completed; the caller then gets an
  // empty string, as when the setup fails.
  return rc == Z_STREAM_END ? out : std::string();
}

}  // namespace

LegacyDescriptor IdentifierDescriptor() {
  // The static holder lives across calls, so the descriptor is serialized and compressed only on
  // the first one, even when several threads arrive together.
  static OnceValue<std::string> gzipped;
  const std::string& bytes = gzipped.Do([] {
    google::protobuf::FileDescriptorProto file;
    const google::protobuf::FileDescriptor* fd = atlas::rpc::Identifier::descriptor()->file();
    fd->CopyTo(&file);
    // CopyTo leaves out the JSON names of the fields, so they are copied in a second step.
    fd->CopyJsonNameTo(&file);
    return Gzip(file.SerializeAsString());
  });
  return {bytes, {0}};
}

}  // namespace tallowin::rpc::resource
