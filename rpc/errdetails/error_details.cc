/*
 * Converts a TargetInfo to and from a small JSON object in which the status code is carried as
 * text. CodeText and CodeFromText hold the mapping between number and text, and the two JSON
 * functions go through them. Reading gathers the values in locals and touches the message only
 * once nothing can fail.
 */
#include "rpc/errdetails/error_details.h"

#include "google/rpc/code.pb.h"
#include "robot-libs/utils/text.h"
#include "util/enum_text.h"
#include "util/json_text.h"
#include "util/unicode.h"

namespace tallowin::rpc::errdetails {

namespace {
constexpr int kNotImplemented = google::rpc::UNIMPLEMENTED;
}  // namespace

std::string CodeText(int code) {
  if (code == kNotImplemented) return "NOT_IMPLEMENTED";
  return util::EnumText(google::rpc::Code_descriptor(), code);
}

int CodeFromText(std::string_view text) {
  if (text.empty()) return google::rpc::OK;
  std::string upper = util::SimpleUpper(text);
  // The enum's own names are tried first, so "UNIMPLEMENTED" reads as 12 just as the spelling
  // written by CodeText does.
  if (const auto* v = google::rpc::Code_descriptor()->FindValueByName(upper)) return v->number();
  if (upper == "NOT_IMPLEMENTED") return kNotImplemented;
  return google::rpc::UNKNOWN;
}

std::string MarshalJSON(const atlas::rpc::TargetInfo* info) {
  // The default instance stands in for a null pointer, so the code below needs no further null
  // test.
  const atlas::rpc::TargetInfo& t = info != nullptr ? *info : atlas::rpc::TargetInfo::default_instance();
  std::string out = "{\"code\":";
  AppendJsonString(out, CodeText(t.code()));
  if (!t.message().empty()) {
    out += ",\"message\":";
    AppendJsonString(out, t.message());
  }
  if (!t.target().empty()) {
    out += ",\"target\":";
    AppendJsonString(out, t.target());
  }
  out += "}";
  return out;
}

tallowin::Error UnmarshalJSON(atlas::rpc::TargetInfo& info, std::string_view json) {
  auto parsed = util::ParseJson(json);
  if (!parsed.ok()) return parsed.error();
  const nlohmann::json& doc = *parsed;
  if (!doc.is_null() && !doc.is_object()) {
    return Errorf("json: cannot read %s as a TargetInfo object", std::string(util::JsonTypeName(doc)).c_str());
  }
  std::string code, message, target;
  if (doc.is_object()) {
    for (const auto& [key, value] : doc.items()) {
      if (value.is_null()) continue;
      // This check comes before the key is looked at, so {"x":1} is an error although {"x":"y"} is
      // ignored.
      if (!value.is_string()) {
        return Errorf("json: cannot read %s as the string value of key %s",
                      std::string(util::JsonTypeName(value)).c_str(), QuoteJson(key).c_str());
      }
      if (key == "code") code = value.get<std::string>();
      if (key == "message") message = value.get<std::string>();
      if (key == "target") target = value.get<std::string>();
    }
  }
  // All three fields are overwritten: a key absent from the JSON clears the old value, and an
  // absent code becomes OK.
  info.set_code(CodeFromText(code));
  info.set_message(std::move(message));
  info.set_target(std::move(target));
  return {};
}

}  // namespace tallowin::rpc::errdetails
