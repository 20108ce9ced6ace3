/*
 * Turns the text of flag values into booleans, numbers and lists, and formats numbers and lists
 * back into text. Number and boolean failures go through NumError, which quotes the text as the
 * user typed it, sign and prefix included. The integer and float readers skip underscores while
 * reading digits and have UnderscoreOK judge their places on the untouched text. Both float widths
 * share one reading and one formatting template. No state is kept between calls.
 */
#include "robot-libs/command/values.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tallowin::command::values {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Lowers a but not b, so b must be passed in lower case. Letters outside ASCII compare byte for
// byte.
bool EqualFold(const std::string& a, const char* b) {
  std::string lb(b);
  if (a.size() != lb.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (Lower(a[i]) != lb[i]) return false;
  }
  return true;
}

Error NumError(const char* fn, const std::string& s, const char* what) {
  return Error(std::string("strconv.") + fn + ": parsing " + Quote(s) + ": " + what);
}

// Underscores only between digits (a base prefix counts as a digit).
bool UnderscoreOK(std::string s) {
  // The class of the last character: '^' at the start, '0' for a digit or base prefix, '_' for an
  // underscore, '!' for the rest. "0x_1" passes because the prefix sets '0'; "1__0" fails at its
  // second underscore.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s = s.substr(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); i++) {
    char c = Lower(s[i]);
    if ((c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    // An underscore must be followed by a digit, so "1_.5" stops here and "1_" fails at the final
    // return.
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

}  // namespace

Result<bool> ParseBool(const std::string& s) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) return true;
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) return false;
  }
  return NumError("ParseBool", s, "invalid syntax");
}

// Takes off the sign, picks the base from the prefix, gathers the magnitude unsigned and applies
// the sign last. s shrinks on the way while s0 stays whole for messages and the underscore check.
Result<int64_t> ParseInt(const std::string& s0) {
  const char* fn = "ParseInt";
  if (s0.empty()) return NumError(fn, s0, "invalid syntax");
  std::string s = s0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s = s.substr(1);
    if (s.empty()) return NumError(fn, s0, "invalid syntax");
  }
  int base = 10;
  if (s[0] == '0') {
    // At least one character must follow the prefix. A bare "0x" falls through to the octal
    // branch, where x counts as digit 33 and is refused.
    if (s.size() >= 3 && Lower(s[1]) == 'b') {
      base = 2, s = s.substr(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
      base = 8, s = s.substr(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
      base = 16, s = s.substr(2);
    } else {
      // "017" becomes "17" in base 8, which is 15. A lone "0" leaves no digits, so the loop does
      // not run and n stays 0.
      base = 8, s = s.substr(1);
    }
  }
  const uint64_t cutoff = 1ULL << 63;  // magnitude limit of a negative value
  uint64_t n = 0;
  bool underscores = false;
  for (char c : s) {
    int d;
    char lc = Lower(c);
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (lc >= 'a' && lc <= 'z') {
      // Letters up to z get values 10 to 35; the base check below refuses those too large, such as
      // f in a decimal number.
      d = lc - 'a' + 10;
    } else {
      return NumError(fn, s0, "invalid syntax");
    }
    if (d >= base) return NumError(fn, s0, "invalid syntax");
    // The bound is checked by division before multiplying, because n * base + d could wrap around
    // and pass for a small number.
    if (n > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      return NumError(fn, s0, "value out of range");
    }
    n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (underscores && !UnderscoreOK(s0)) return NumError(fn, s0, "invalid syntax");
  // The two signs have different limits: 9223372036854775808 is refused, but the same digits after
  // a minus are INT64_MIN. That value is returned on its own below, as its magnitude has no
  // positive int64_t to negate.
  if ((!neg && n >= cutoff) || (neg && n > cutoff)) return NumError(fn, s0, "value out of range");
  if (neg) return n == cutoff ? INT64_MIN : -static_cast<int64_t>(n);
  return static_cast<int64_t>(n);
}

Result<int32_t> ParseInt32(const std::string& s) {
  auto v = ParseInt(s);
  if (!v.ok()) return v.error();
  if (*v < INT32_MIN || *v > INT32_MAX) return NumError("ParseInt", s, "value out of range");
  return static_cast<int32_t>(*v);
}

namespace {

// Reads a float of type T; convert is the C library's reader of that width,
// so that the text is rounded once, to T.
template <typename T>
Result<T> ParseFloatOf(const std::string& s0, T (*convert)(const char*, char**)) {
  const char* fn = "ParseFloat";
  if (s0.empty()) return NumError(fn, s0, "invalid syntax");
  std::string s = s0;
  T sign = 1;
  size_t start = 0;
  if (s[0] == '+' || s[0] == '-') {
    if (s[0] == '-') sign = -1;
    start = 1;
  }
  std::string body = s.substr(start);
  if (EqualFold(body, "inf") || EqualFold(body, "infinity")) return sign * std::numeric_limits<T>::infinity();
  // A signed "nan" is not taken here and fails the digit check that follows.
  if (start == 0 && EqualFold(body, "nan")) return std::numeric_limits<T>::quiet_NaN();
  // Only digits, a point, exponents, hex digits and underscores from here;
  // anything the C library would skip or accept beyond that is refused.
  if (body.empty() || !((body[0] >= '0' && body[0] <= '9') || body[0] == '.')) {
    return NumError(fn, s0, "invalid syntax");
  }
  bool hex = body.size() >= 2 && body[0] == '0' && Lower(body[1]) == 'x';
  std::string clean;
  bool underscores = false;
  bool exponent = false;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
      continue;
    }
    // In a hexadecimal number e is a digit, so p marks the exponent there. The exponent is
    // mandatory in that form: "0x1p4" is 16, "0x1" is refused.
    if (Lower(c) == (hex ? 'p' : 'e')) exponent = true;
    clean += c;
  }
  if (underscores && !UnderscoreOK(s0)) return NumError(fn, s0, "invalid syntax");
  if (hex && !exponent) return NumError(fn, s0, "invalid syntax");
  // The C readers set errno on failure but do not clear it on success, so an old ERANGE would
  // otherwise be taken for this call's.
  errno = 0;
  char* end = nullptr;
  T v = convert(clean.c_str(), &end);
  if (end != clean.c_str() + clean.size()) return NumError(fn, s0, "invalid syntax");
  // ERANGE is also raised for numbers too close to zero. Those are accepted as the reader rounded
  // them; "1e400" overflows to infinity and is refused.
  if (errno == ERANGE && std::isinf(v)) return NumError(fn, s0, "value out of range");
  return v;
}

template <typename T>
std::string FormatShortest(T v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char sci[64];
  auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  std::string e(sci, r.ptr);
  // The exponent is read from the scientific text, so it belongs to the shortest digits: 1000000
  // gives 6 and stays "1e+06", 123456 gives 5 and is written in full.
  int exp = std::atoi(e.c_str() + e.find('e') + 1);
  // Exponent form below 1e-4 and from 1e6 on, as %g chooses with the
  // shortest digits.
  if (v != 0 && (exp < -4 || exp >= 6)) return e;
  // Zero and magnitudes from 1e-4 to below 1e6 get this far, so the text is much shorter than the
  // buffer.
  char fix[400];
  r = std::to_chars(fix, fix + sizeof fix, v, std::chars_format::fixed);
  return std::string(fix, r.ptr);
}

}  // namespace

Result<double> ParseFloat(const std::string& s) { return ParseFloatOf<double>(s, std::strtod); }

Result<float> ParseFloat32(const std::string& s) { return ParseFloatOf<float>(s, std::strtof); }

std::string FormatFloat(double v) { return FormatShortest(v); }

std::string FormatFloat32(float v) { return FormatShortest(v); }

// Reads the first record and ignores what follows its line end.
Result<std::vector<std::string>> ReadList(const std::string& s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  size_t i = 0;
  // Blank lines ahead of the record are skipped.
  while (i < s.size() && (s[i] == '\n' || (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'))) {
    i += s[i] == '\r' ? 2 : 1;
  }
  if (i == s.size()) return Error("EOF");
  int line = 1;
  auto fail = [&](size_t pos, const char* what) {
    return Error("parse error on line " + std::to_string(line) + ", column " + std::to_string(pos + 1) + ": " + what);
  };
  while (true) {
    std::string field;
    if (i < s.size() && s[i] == '"') {
      size_t open = i++;
      bool closed = false;
      while (i < s.size()) {
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            // A doubled quote inside a quoted field stands for one quote; commas and line breaks
            // there are plain text.
            field += '"';
            i += 2;
            continue;
          }
          closed = true;
          i++;
          break;
        }
        field += s[i++];
      }
      if (!closed) return fail(open, "extraneous or missing \" in quoted-field");
      // After the closing quote a separator or the end must follow: "a"b fails at column 4.
      if (i < s.size() && s[i] != ',' && s[i] != '\n' && s[i] != '\r') {
        return fail(i, "extraneous or missing \" in quoted-field");
      }
    } else {
      while (i < s.size() && s[i] != ',' && s[i] != '\n' && !(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) {
        if (s[i] == '"') return fail(i, "bare \" in non-quoted-field");
        field += s[i++];
      }
    }
    out.push_back(field);
    if (i < s.size() && s[i] == ',') {
      // The loop runs again even at the end of the text, so "a," gives two fields, the second
      // empty.
      i++;
      continue;
    }
    break;  // end of text or of the first record
  }
  return out;
}

// An empty item is written as nothing, so a list of one empty string looks like an empty list: [].
std::string FormatList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); i++) {
    if (i > 0) out += ',';
    const std::string& f = items[i];
    bool quote =
        !f.empty() && (f == "\\." || f.find_first_of(",\"\r\n") != std::string::npos || f[0] == ' ' || f[0] == '\t');
    if (!quote) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

}  // namespace tallowin::command::values
