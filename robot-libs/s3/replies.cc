/*
 * Turns a store's raw answer into plain values. XML bodies are parsed into a local document and
 * the wanted text is copied out before it goes away. Headers take two steps: AddHeaderLine fills a
 * map line by line, then HeadFromHeaders reads it, finding names only because they were stored in
 * lower case.
 */
#include "robot-libs/s3/replies.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <pugixml.hpp>

namespace tallowin::s3 {
namespace {

std::string Lower(std::string_view v) {
  std::string s(v);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string Trim(std::string_view v) {
  size_t b = v.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "";
  size_t e = v.find_last_not_of(" \t\r\n");
  return std::string(v.substr(b, e - b + 1));
}

std::string Header(const std::map<std::string, std::string>& h, const std::string& name) {
  auto it = h.find(name);
  return it == h.end() ? "" : it->second;
}

}  // namespace

void ParseErrorBody(std::string_view body, std::string* code, std::string* message) {
  pugi::xml_document doc;
  if (!doc.load_buffer(body.data(), body.size())) return;
  pugi::xml_node err = doc.child("Error");
  // Past this check both outputs are overwritten: pugixml gives an empty text for a missing child,
  // so an Error without a Message clears message.
  if (!err) return;
  *code = err.child_value("Code");
  *message = err.child_value("Message");
}

Result<std::string> XmlValue(std::string_view body, const char* root, const char* child, const std::string& what) {
  pugi::xml_document doc;
  if (!doc.load_buffer(body.data(), body.size())) return Errorf("s3 %s: unreadable reply", what.c_str());
  // Chaining is fine without a root, since a null pugixml node yields null children and the one
  // check below covers both. An element that is present but empty passes and gives "".
  pugi::xml_node node = doc.child(root).child(child);
  if (!node) return Errorf("s3 %s: the reply has no %s", what.c_str(), child);
  return std::string(node.child_value());
}

void AddHeaderLine(std::string_view line, std::map<std::string, std::string>* headers) {
  // The first colon splits a line, so "X: a:b" gives "x" and "a:b". A line without one, such as
  // the blank line ending the headers, is ignored; a repeated name keeps its last value.
  if (line.starts_with("HTTP/")) {
    headers->clear();
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    (*headers)[Lower(line.substr(0, colon))] = Trim(line.substr(colon + 1));
  }
}

HeadResult HeadFromHeaders(const std::map<std::string, std::string>& headers) {
  HeadResult h;
  h.etag = Header(headers, "etag");
  h.version_id = Header(headers, "x-amz-version-id");
  std::string len = Header(headers, "content-length");
  int64_t v = 0;
  auto [end, ec] = std::from_chars(len.data(), len.data() + len.size(), v);
  // "12abc" fails because parsing stops early, and too large a number sets ec. The digit test
  // refuses "-0", which parses to 0 and would pass v >= 0.
  if (!len.empty() && ec == std::errc() && end == len.data() + len.size() && v >= 0 &&
      std::isdigit(static_cast<unsigned char>(len[0]))) {
    h.content_length = v;
  }
  for (const auto& [k, val] : headers) {
    if (k.starts_with("x-amz-meta-")) h.metadata[k.substr(11)] = val;
  }
  return h;
}

}  // namespace tallowin::s3
