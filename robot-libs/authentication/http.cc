/*
 * Sends single HTTP requests through libcurl and holds the text helpers around them: query
 * encoding, address joining, header checks and time stamps. Do first passes the address through
 * CheckUrl, then reads the CA bundle and the timeouts, and so fails before any traffic when one of
 * them is unusable. During the transfer libcurl calls WriteBody and WriteHeader, which fill
 * strings local to Do. The helpers keep no state between calls.
 */
#include "robot-libs/authentication/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "robot-libs/configure/deployment.h"

namespace tallowin::authentication::http {
namespace {

// curl_global_init has to run before the first handle is made, and call_once keeps threads from
// running it at the same time.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsLoopbackHost(std::string host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host == "localhost") return true;
  in_addr v4;
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6;
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

struct UrlParts {
  std::string scheme, host;
};

// Parses with libcurl, the library that later sends the request. Flags of 0 mean no scheme is
// guessed, so "example/path" is an error.
Result<UrlParts> SplitUrl(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return Errorf("invalid address %s", url.c_str());
  }
  UrlParts parts;
  char* part = nullptr;
  // curl_url_get hands over an allocated string; it is copied and then released with curl_free.
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    parts.scheme = part;
    curl_free(part);
  }
  if (curl_url_get(u.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    parts.host = part;
    curl_free(part);
  }
  return parts;
}

// Runs once per chunk, hence the append. Returning anything but size * n would make libcurl abort
// the transfer.
size_t WriteBody(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// Keeps the reason phrase of the last status line ("HTTP/1.1 400 Bad Request").
size_t WriteHeader(char* data, size_t size, size_t n, void* user) {
  // libcurl passes one header line at a time, without a terminating NUL, so the length has to be
  // given.
  std::string line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // Keeps what follows the first space: "HTTP/1.1 400 Bad Request" becomes "400 Bad Request". An
    // interim status line such as "100 Continue" is overwritten by the one after it.
    size_t sp = line.find(' ');
    *static_cast<std::string*>(user) = sp == std::string::npos ? "" : line.substr(sp + 1);
  }
  return size * n;
}

// Unlisted codes give an empty string and not null, because Do reads the first character.
const char* Reason(long status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "";
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" without two hex digits after it stays as it is, so "100%" is unchanged. "%4A" gives 4 * 16
// + 10 = 74, the letter J.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// A default-constructed Error means success. The host matters only for plain http.
Error CheckUrl(const std::string& url) {
  auto parts = SplitUrl(url);
  if (!parts.ok()) return parts.error();
  std::string scheme = parts->scheme;
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "https") return Error();
  if (scheme == "http" && IsLoopbackHost(parts->host)) return Error();
  return Errorf("refusing %s: only https addresses are allowed", url.c_str());
}

Result<Response> Do(const Request& request) {
  if (Error e = CheckUrl(request.url)) return e;
  auto ca = configure::CaBundlePath();
  if (!ca.ok()) return ca.error();
  auto limits = configure::GetHttpTimeouts();
  if (!limits.ok()) return limits.error();
  GlobalInit();

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Error("cannot start an HTTP request");
  struct curl_slist* headers = nullptr;
  for (const auto& h : request.headers) headers = curl_slist_append(headers, h.c_str());
  // libcurl keeps the pointer and not a copy of the list, so the list has to outlive
  // curl_easy_perform.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);

  Response response;
  std::string reason;
  char error_buffer[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http");
  // A redirect's target has not been through CheckUrl; a 3xx status is returned to the caller as
  // an ordinary response.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, which is unsafe with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // A server that takes the connection and then stays silent must not hold
  // the command for good.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits->connect_seconds);
  // Together with the next option this ends a transfer that stays below one byte a second for
  // stall_seconds; a slow one that keeps moving is not cut off.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits->stall_seconds);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate names the host that was asked for.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CAINFO, ca->c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, WriteHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &reason);
  if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // The body is not copied, so request must stay unchanged until the transfer ends. The explicit
    // size lets it contain NUL bytes, where libcurl would otherwise stop counting.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // The buffer holds the more specific message, but libcurl does not fill it for every error.
    const char* detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
    return Errorf("%s %s: %s", request.method.c_str(), request.url.c_str(), detail);
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  // This string belongs to the handle: it is copied and must not be freed. It is null when the
  // reply has no Content-Type.
  char* content_type = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type != nullptr) {
    response.content_type = content_type;
  }
  // A status line such as "HTTP/1.1 404" has no phrase; the table then makes it "404 Not Found". A
  // code outside the table stays a bare number.
  if (reason.empty() || reason == std::to_string(response.status)) {
    reason = std::to_string(response.status);
    if (*Reason(response.status) != '\0') reason += std::string(" ") + Reason(response.status);
  }
  response.status_text = reason;
  return response;
}

std::string Escape(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes above 127 give valid indexes into hex. A slash, 0x2F, becomes "%2F".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string Encode(const Params& params) {
  std::string out;
  for (const auto& [k, v] : params) {
    if (!out.empty()) out += '&';
    out += Escape(k) + "=" + Escape(v);
  }
  return out;
}

// Splits before decoding, so an encoded "%26" or "%3D" stays inside its name or value. Empty
// pieces are skipped and a name without "=" gets an empty value: "a=1&&b" gives (a, 1) and (b,
// "").
Params ParseQuery(const std::string& query) {
  Params out;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(start, end - start);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      if (eq == std::string::npos) {
        out.emplace_back(Unescape(pair), "");
      } else {
        out.emplace_back(Unescape(pair.substr(0, eq)), Unescape(pair.substr(eq + 1)));
      }
    }
    start = end + 1;
  }
  return out;
}

Error CheckHeaderValue(const std::string& what, const std::string& value) {
  // The length 3 is needed to include the NUL, which would otherwise end the set. The message
  // names the field but leaves out its value, which may be a token.
  if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    return Errorf("%s holds a line break and cannot be sent", what.c_str());
  }
  return Error();
}

// Only the slashes of base are trimmed, so path has to bring its own leading slash.
std::string JoinUrl(const std::string& base, const std::string& path) {
  std::string b = base;
  while (!b.empty() && b.back() == '/') b.pop_back();
  return b + path;
}

std::optional<Time> ParseTime(const std::string& text) {
  // 2006-01-02T15:04:05[.fraction](Z|+hh:mm|-hh:mm)
  int year, month, day, hour, minute, second;
  int consumed = 0;
  // The widths in the format are upper limits, so "2024-1-2T3:04:05" also fills six fields;
  // requiring 19 consumed characters refuses it.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[Tt ]%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                  &consumed) != 6 ||
      consumed != 19) {
    return std::nullopt;
  }
  // Second 60 is let through for leap seconds; timegm carries it into the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  size_t i = 19;
  long long nanos = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    int digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      // Digits after the ninth are read but dropped, as they are finer than a nanosecond.
      if (digits < 9) {
        nanos = nanos * 10 + (text[i] - '0');
        ++digits;
      }
      ++i;
    }
    if (digits == 0) return std::nullopt;
    // Scales to nine digits: ".5" is 5 and becomes 500000000.
    for (; digits < 9; ++digits) nanos *= 10;
  }
  long offset = 0;
  if (i < text.size() && (text[i] == 'Z' || text[i] == 'z')) {
    ++i;
  } else if (i + 6 == text.size() && (text[i] == '+' || text[i] == '-') && text[i + 3] == ':') {
    int oh, om;
    if (std::sscanf(text.c_str() + i + 1, "%2d:%2d", &oh, &om) != 2) return std::nullopt;
    // The zone is subtracted later: "+02:00" is 7200, so 12:00:00+02:00 becomes 10:00:00 UTC.
    offset = (oh * 3600L + om * 60L) * (text[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  time_t seconds = timegm(&tm) - offset;
  // Beyond what the clock holds (1677-09-21 to 2262-04-11): clamped to its
  // ends.
  __int128 ns = static_cast<__int128>(seconds) * 1'000'000'000 + nanos;
  constexpr auto kMin = std::chrono::duration_cast<std::chrono::nanoseconds>(Time::min().time_since_epoch()).count();
  constexpr auto kMax = std::chrono::duration_cast<std::chrono::nanoseconds>(Time::max().time_since_epoch()).count();
  if (ns >= kMax) return Time::max();
  if (ns <= kMin) return Time::min();
  return Time(std::chrono::duration_cast<Time::duration>(std::chrono::nanoseconds(static_cast<int64_t>(ns))));
}

std::string FormatTime(Time t) {
  // Whole seconds and the nanoseconds after them, floored, without leaving
  // the clock's 64-bit range (its ends included).
  int64_t count = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  int64_t secs = count / 1'000'000'000;
  int64_t nanos = count % 1'000'000'000;
  // Division rounds towards zero, so times before 1970 need a step down: -1.5 s splits into -1 and
  // -500000000, corrected to -2 and 500000000, which prints as 23:59:58.5.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    secs -= 1;
  }
  time_t s = static_cast<time_t>(secs);
  std::tm tm{};
  gmtime_r(&s, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  if (nanos != 0) {
    char frac[16];
    // Nine padded digits keep the leading zeros: 5000000 ns gives ".005000000", trimmed to ".005".
    // As nanos is not 0, the trimming stops at a digit before it reaches the point.
    std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(nanos));
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  return out + "Z";
}

}  // namespace tallowin::authentication::http
