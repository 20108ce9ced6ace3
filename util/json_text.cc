/*
 * Parses JSON text into a value or an error, undoes backslash escapes in raw text, and names the
 * type of a parsed value. Parsing checks the UTF-8 first and then turns the JSON library's
 * exceptions into error results. Escape decoding is a separate single pass that reports no errors:
 * an unknown or incomplete escape stays as written, and an unpaired surrogate becomes U+FFFD.
 */
#include "util/json_text.h"

#include <cstdint>
#include <cstdio>

#include "robot-libs/utils/json.h"
#include "robot-libs/utils/text.h"
#include "util/unicode.h"

namespace tallowin::util {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at s[i..i+4) as a number, or -1.
int Hex4(std::string_view s, std::size_t i) {
  if (i + 4 > s.size()) return -1;
  int v = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    int h = HexValue(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

}  // namespace

Result<nlohmann::json> ParseJson(std::string_view text) {
  std::size_t bad = InvalidUtf8Offset(text);
  // An offset equal to the size means no bad byte was found, so an empty text goes on to the
  // parser.
  if (bad != text.size()) {
    return Errorf("invalid JSON: ill-formed UTF-8 at byte offset %zu", bad);
  }
  try {
    return ParseWholeJson(text);
  } catch (const nlohmann::json::exception& e) {
    std::string what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!what.empty() && what[0] == '[') {
      auto close = what.find("] ");
      if (close != std::string::npos) what.erase(0, close + 2);
    }
    return Error("invalid JSON: " + what);
  }
}

std::string DecodeJsonEscapes(std::string_view s) {
  std::string out;
  // Enough for the whole result, since no escape decodes to more bytes than it takes up.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    // A backslash at the very end has nothing to escape and is copied like any other character.
    if (c != '\\' || i + 1 >= s.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    char e = s[i + 1];
    switch (e) {
      case '"':
        out.push_back('"');
        i += 2;
        continue;
      case '\\':
        out.push_back('\\');
        i += 2;
        continue;
      case '/':
        out.push_back('/');
        i += 2;
        continue;
      case 'b':
        out.push_back('\b');
        i += 2;
        continue;
      case 'f':
        out.push_back('\f');
        i += 2;
        continue;
      case 'n':
        out.push_back('\n');
        i += 2;
        continue;
      case 'r':
        out.push_back('\r');
        i += 2;
        continue;
      case 't':
        out.push_back('\t');
        i += 2;
        continue;
      case 'u': {
        int hi = Hex4(s, i + 2);
        if (hi < 0) break;
        i += 6;
        int32_t cp = hi;
        if (hi >= 0xD800 && hi <= 0xDFFF) {
          cp = 0xFFFD;
          // A lead surrogate followed by the escape of a trail one.
          if (hi <= 0xDBFF && i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u') {
            int lo = Hex4(s, i + 2);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
              // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
              cp = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
              i += 6;
            }
          }
        }
        AppendUtf8(out, static_cast<char32_t>(cp));
        continue;
      }
      default: break;
    }
    // Not a JSON escape: keep the backslash and go on.
    out.push_back(c);
    ++i;
  }
  return out;
}

std::string_view JsonTypeName(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::object: return "object";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::boolean: return "bool";
    case nlohmann::json::value_t::binary: return "binary";
    case nlohmann::json::value_t::discarded: return "discarded";
    // Signed, unsigned and floating-point numbers are separate types in the library and share this
    // name.
    default: return "number";
  }
}

}  // namespace tallowin::util
