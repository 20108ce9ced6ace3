/*
 * Builds the Authorization header in stages: the request is put in canonical text, that text is
 * hashed into a string to sign, and a key derived from the secret signs it. The store repeats the
 * same steps, so byte order, encoding and line breaks must match exactly. Date, region, headers
 * and query come from one SigningInput, which must describe the request as it is sent.
 */
#include "robot-libs/s3/sigv4.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace tallowin::s3 {
namespace {

std::string Hex(const unsigned char* data, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; i++) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 15];
  }
  return out;
}

// Returns the raw 32 digest bytes, not hex, because Authorization feeds each result back in as the
// next key. The length is passed explicitly since the digest may contain zero bytes.
std::string Hmac(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string Trim(const std::string& v) {
  size_t b = v.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = v.find_last_not_of(" \t");
  return v.substr(b, e - b + 1);
}

// The map iterates in sorted name order, which the signing rules require here and in the canonical
// header block; host and x-amz-date give "host;x-amz-date".
std::string SignedHeaders(const std::map<std::string, std::string>& headers) {
  std::string out;
  for (const auto& [name, value] : headers) {
    if (!out.empty()) out += ';';
    out += name;
  }
  return out;
}

// The first eight characters of amz_date are the day, so "20060102T150405Z" in us-east-1 gives
// "20060102/us-east-1/s3/aws4_request".
std::string Scope(const SigningInput& in) { return in.amz_date.substr(0, 8) + "/" + in.region + "/s3/aws4_request"; }

}  // namespace

std::string UriEncode(std::string_view text, bool keep_slash) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Bytes are taken as unsigned so that those above 127 index the digit table correctly. With
  // keep_slash off, "a b/c" becomes "a%20b%2Fc".
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~' || (keep_slash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::string HexSha256(std::string_view data) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
  return Hex(md, sizeof md);
}

std::string CanonicalQuery(const std::vector<std::pair<std::string, std::string>>& query) {
  std::vector<std::pair<std::string, std::string>> encoded;
  for (const auto& [k, v] : query) encoded.emplace_back(UriEncode(k, false), UriEncode(v, false));
  // Sorting follows encoding because the order is defined on the encoded bytes, which can differ
  // from the raw order.
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (const auto& [k, v] : encoded) {
    if (!out.empty()) out += '&';
    out += k + "=" + v;
  }
  return out;
}

std::string CanonicalRequest(const SigningInput& in) {
  std::string headers;
  for (const auto& [name, value] : in.headers) headers += name + ":" + Trim(value) + "\n";
  // Each header line ends with its own newline, so the extra "\n" after the block makes the empty
  // line the format requires before the signed names.
  return in.method + "\n" + in.path + "\n" + CanonicalQuery(in.query) + "\n" + headers + "\n" +
         SignedHeaders(in.headers) + "\n" + in.payload_hash;
}

std::string Authorization(const SigningInput& in) {
  std::string scope = Scope(in);
  std::string to_sign = "AWS4-HMAC-SHA256\n" + in.amz_date + "\n" + scope + "\n" + HexSha256(CanonicalRequest(in));
  // The key is narrowed step by step to day, region, service and terminator. These must be the
  // same values, in the same order, as in the scope, or the signature will not verify.
  std::string key = Hmac("AWS4" + in.secret_key, in.amz_date.substr(0, 8));
  key = Hmac(key, in.region);
  key = Hmac(key, "s3");
  key = Hmac(key, "aws4_request");
  std::string sig = Hmac(key, to_sign);
  return "AWS4-HMAC-SHA256 Credential=" + in.access_key + "/" + scope + ", SignedHeaders=" + SignedHeaders(in.headers) +
         ", Signature=" + Hex(reinterpret_cast<const unsigned char*>(sig.data()), sig.size());
}

std::string AmzDateNow() {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  // The time must be UTC, as the trailing Z says; the _r form writes to a local tm, so concurrent
  // calls share no buffer.
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

}  // namespace tallowin::s3
