/*
 * Turns byte strings into forms fit for messages, padded columns and JSON. Utf8SequenceLength is
 * the shared base: validation, counting and both escaping loops ask it what starts at a position.
 * On a 0, ValidUtf8 gives up, while the others treat that one byte by itself and go on. Padding
 * builds on CharCount, and the quoting functions for messages share AppendEscaped for single
 * bytes.
 */
#include "robot-libs/utils/text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tallowin {
namespace {

// Sees one byte at a time, so anything from 0x80 comes out as \xNN. Escaped therefore copies whole
// UTF-8 sequences itself and passes on only the remaining bytes.
void AppendEscaped(std::string& out, char ch, char quote) {
  // Where char is signed, 0xff would be -1: it would count as below 0x20 and print as ffffffff.
  // The unsigned copy prevents both.
  unsigned char c = static_cast<unsigned char>(ch);
  switch (ch) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  if (quote != '\0' && ch == quote) {
    out += '\\';
    out += ch;
  } else if (c < 0x20 || c >= 0x7F) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", c);
    out += buf;
  } else {
    out += ch;
  }
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  // Past the end this yields 0, which lies outside every continuation range, so a sequence cut
  // short fails the same tests as a wrong byte.
  auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  unsigned c = at(0);
  if (i >= s.size()) return 0;
  if (c < 0x80) return 1;
  std::size_t len = 0;
  unsigned lo = 0x80, hi = 0xbf;  // range of the second byte
  // 0xc0 and 0xc1 are left out because they could only begin overlong forms of ASCII.
  if (c >= 0xc2 && c <= 0xdf) {
    len = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    len = 3;
    // After 0xe0 a second byte below 0xa0 would be overlong; after 0xed one above 0x9f would make
    // a surrogate (ed a0 80 would be U+D800).
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    len = 4;
    // After 0xf0 a second byte below 0x90 would be overlong; after 0xf4 one above 0x8f would pass
    // U+10FFFF.
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  if (at(1) < lo || at(1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (at(k) < 0x80 || at(k) > 0xbf) return 0;
  }
  return len;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // For U+00E9, 0xE9 >> 6 is 3, which gives 0xC3, and the low six bits, 0x29, give 0xA9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    if (c >= 0xD800 && c <= 0xDFFF) return;  // not a code point
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool ValidUtf8(std::string_view s) {
  // Most text is ASCII: eight such bytes are taken at once.
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  for (std::size_t i = 0, n; i < s.size(); i += n) {
    std::uint64_t word;
    // The memcpy makes the load valid at any alignment, and byte order does not matter because the
    // mask is the same in each byte.
    if (i + 8 <= s.size() && (std::memcpy(&word, s.data() + i, 8), (word & kHighBits) == 0)) {
      n = 8;
    } else if (static_cast<unsigned char>(s[i]) < 0x80) {
      n = 1;
    } else if ((n = Utf8SequenceLength(s, i)) == 0) {
      return false;
    }
  }
  return true;
}

std::size_t CharCount(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) {
    std::size_t n = Utf8SequenceLength(s, i);
    // Stepping by one over a bad byte keeps the loop moving: the bytes 61 ff c3 a9 take steps of
    // 1, 1 and 2 and count as 3.
    i += n == 0 ? 1 : n;
  }
  return count;
}

std::string PadRight(std::string_view s, std::size_t width) {
  std::size_t n = CharCount(s);
  std::string out(s);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string PadLeft(std::string_view s, std::size_t width) {
  std::size_t n = CharCount(s);
  return n >= width ? std::string(s) : std::string(width - n, ' ') + std::string(s);
}

namespace {

// s with the escapes of Quote; quote is the quote character to escape
// ('\0': none).
std::string Escaped(std::string_view s, char quote) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) {
      std::size_t n = Utf8SequenceLength(s, i);
      if (n > 0) {
        out.append(s, i, n);
        i += n;
        continue;
      }
    }
    AppendEscaped(out, s[i], quote);
    ++i;
  }
  return out;
}

}  // namespace

std::string Quote(std::string_view s) { return "\"" + Escaped(s, '"') + "\""; }

std::string Shown(std::string_view s) {
  bool plain = ValidUtf8(s);
  // Control characters are valid UTF-8, so they need this second test; a tab or newline is enough
  // to cause escaping. A plain text keeps its backslashes single, while Escaped doubles them.
  for (unsigned char c : s) plain = plain && c >= 0x20 && c != 0x7f;
  return plain ? std::string(s) : Escaped(s, '\0');
}

std::string QuoteChar(char c) {
  std::string out = "'";
  AppendEscaped(out, c, '\'');
  return out + "'";
}

void AppendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          // Values here are below 0x80, so two hex digits after the zeros are enough: the byte
          // 0x1b ends in 1b.
          if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    std::size_t n = Utf8SequenceLength(s, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    std::string_view seq = s.substr(i, n);
    // JSON allows these two separators raw, but older JavaScript takes them for line ends inside a
    // string literal.
    if (seq == "\xe2\x80\xa8") {
      out += "\\u2028";
    } else if (seq == "\xe2\x80\xa9") {
      out += "\\u2029";
    } else {
      out += seq;
    }
    i += n;
  }
  out += '"';
}

std::string QuoteJson(std::string_view s) {
  std::string out;
  AppendJsonString(out, s);
  return out;
}

bool AsciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // The range test does not depend on the locale, and bytes from 0x80 must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string LocalTime(int64_t seconds, const char* format) {
  std::tm tm{};
  auto t = static_cast<std::time_t>(seconds);
  // Casting back shows whether time_t could hold the value at all.
  if (static_cast<int64_t>(t) != seconds || localtime_r(&t, &tm) == nullptr) return std::to_string(seconds);
  char buf[64];
  // strftime returns 0 when the text and its terminator do not fit in buf, and the result is then
  // empty.
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

}  // namespace tallowin
