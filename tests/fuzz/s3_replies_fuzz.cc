// What an S3-protocol store answers: header lines (up to the first empty
// line, one per line, as libcurl hands them over) and the XML body after
// them, read as an error document and as each reply the client takes a
// value from.
#include <map>
#include <string>

#include "fuzz_support.h"
#include "robot-libs/s3/replies.h"

using namespace tallowin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = AsText(data, size);
  std::map<std::string, std::string> headers;
  while (!in.empty()) {
    size_t nl = in.find('\n');
    std::string_view line = in.substr(0, nl == std::string_view::npos ? in.size() : nl + 1);
    in.remove_prefix(line.size());
    if (line == "\n" || line == "\r\n") break;
    tallowin::s3::AddHeaderLine(line, &headers);
  }
  for (const auto& [name, value] : headers) {
    for (char c : name) Check(!(c >= 'A' && c <= 'Z'), "a header name kept upper case", name);
    Check(value.empty() || (value.front() != ' ' && value.back() != '\n'), "a header value not trimmed", value);
  }
  auto head = tallowin::s3::HeadFromHeaders(headers);
  if (head.content_length) Check(*head.content_length >= 0, "a negative length");

  std::string code, message;
  tallowin::s3::ParseErrorBody(in, &code, &message);
  // Only whether the readers hold up matters here, not their answers.
  (void)tallowin::s3::XmlValue(in, "InitiateMultipartUploadResult", "UploadId", "CreateMultipartUpload b/k");
  (void)tallowin::s3::XmlValue(in, "CopyPartResult", "ETag", "UploadPartCopy b/k");
  return 0;
}
