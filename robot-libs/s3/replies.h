// Reading what an S3-protocol store answers: its XML documents and the
// response headers. Nothing here throws or trusts the reply's shape.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "robot-libs/s3/client.h"
#include "robot-libs/utils/error.h"

namespace tallowin::s3 {

// The store's error document (<Error><Code/><Message/></Error>), when the
// body is one; code and message are left as they are otherwise.
void ParseErrorBody(std::string_view body, std::string* code, std::string* message);

// The text of <root><child>...</child></root> in an XML reply; errors name
// the operation (`what`).
Result<std::string> XmlValue(std::string_view body, const char* root, const char* child, const std::string& what);

// One header line as libcurl hands it over ("Name: value\r\n"): names are
// kept in lower case and values trimmed; a status line ("HTTP/...") starts a
// new response, so the headers of the one before it (100 Continue) go.
void AddHeaderLine(std::string_view line, std::map<std::string, std::string>* headers);

// What a HEAD reply tells: entity tag, version id, length (absent unless
// the header is a decimal number that fits) and the user metadata.
HeadResult HeadFromHeaders(const std::map<std::string, std::string>& headers);

}  // namespace tallowin::s3
