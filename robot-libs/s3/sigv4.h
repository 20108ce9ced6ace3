// Request signing of the S3 protocol (signature version 4, header form).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallowin::s3 {

// Percent-encoding of the signing rules: every byte but A-Z a-z 0-9 - _ . ~
// as %XX (upper-case hex); "/" kept when keep_slash.
std::string UriEncode(std::string_view text, bool keep_slash);

std::string HexSha256(std::string_view data);

struct SigningInput {
  std::string method;                                      // "GET", "PUT", ...
  std::string path;                                        // already encoded: "/bucket/key"
  std::vector<std::pair<std::string, std::string>> query;  // raw (not encoded) names and values
  std::map<std::string, std::string> headers;              // lower-case names; host and x-amz-* at least
  std::string payload_hash;                                // hex SHA-256 of the body
  std::string amz_date;                                    // "20060102T150405Z"
  std::string region;
  std::string access_key;
  std::string secret_key;
};

// The canonical query string: names and values encoded, sorted by name then
// value, "name=value" joined by "&" (a name without value keeps its "=").
std::string CanonicalQuery(const std::vector<std::pair<std::string, std::string>>& query);

// The canonical request of the signing rules (for tests and diagnostics).
std::string CanonicalRequest(const SigningInput& in);

// The value of the Authorization header.
std::string Authorization(const SigningInput& in);

// Now as "20060102T150405Z".
std::string AmzDateNow();

}  // namespace tallowin::s3
