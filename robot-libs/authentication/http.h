// The small HTTPS client behind the login calls: libcurl, the server
// certificate verified against the deployment's CA bundle, plain http only to
// this machine's loopback addresses, no redirects followed.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "robot-libs/utils/error.h"

namespace tallowin::authentication::http {

using Params = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
};

struct Response {
  long status = 0;
  std::string status_text;  // "400 Bad Request"
  std::string content_type;
  std::string body;
};

// Refuses anything but https, except http to localhost, 127.0.0.0/8 or ::1.
Error CheckUrl(const std::string& url);

// Sends the request (CheckUrl first). Transport failures are errors; any
// HTTP status is a response.
Result<Response> Do(const Request& request);

// Query and form encoding: unreserved characters kept, space as "+", the
// rest as %XX.
std::string Escape(const std::string& text);
std::string Encode(const Params& params);
// The reverse: "+" as space, %XX decoded; pairs in their order.
Params ParseQuery(const std::string& query);

// A header value must not be able to start another header.
Error CheckHeaderValue(const std::string& what, const std::string& value);

// "base" with "path" appended, without doubling the slash between them.
std::string JoinUrl(const std::string& base, const std::string& path);

// RFC 3339 time stamps (fraction of seconds and zone), as the servers write
// them; written back in UTC with the fraction's trailing zeros dropped.
using Time = std::chrono::system_clock::time_point;
std::optional<Time> ParseTime(const std::string& text);
std::string FormatTime(Time t);

}  // namespace tallowin::authentication::http
