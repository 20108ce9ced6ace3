/*
 * Expands a printf-style format over an array of type-tagged values. Format copies literal text,
 * rebuilds each conversion as a small spec of its own and, unless a shortcut applies, hands that
 * to snprintf through AppendOne. Length modifiers in the caller's format are skipped and replaced
 * to suit the type in which FormatArg holds the value, so the spec and the argument passed to
 * snprintf agree.
 */
#include "robot-libs/log/printf.h"

#include <charconv>
#include <climits>
#include <cstdio>

namespace tallowin::log::printf_detail {
namespace {

// snprintf of one conversion whose spec is complete (no "*" left).
template <typename V>
void AppendOne(std::string& out, const std::string& spec, V value) {
  char buf[128];
  int n = std::snprintf(buf, sizeof(buf), spec.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof(buf)) {
    out.append(buf, static_cast<size_t>(n));
    return;
  }
  size_t at = out.size();
  // snprintf also writes a terminating NUL, so room for one extra byte is made and then cut off
  // again. For a result of 200 characters, n is 200 and the string grows by 201 before shrinking
  // by one.
  out.resize(at + static_cast<size_t>(n) + 1);
  std::snprintf(out.data() + at, static_cast<size_t>(n) + 1, spec.c_str(), value);
  out.resize(at + static_cast<size_t>(n));
}

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string Format(const char* format, const FormatArg* args, size_t n) {
  std::string out;
  size_t next = 0;
  const char* p = format;
  while (*p != '\0') {
    const char* pct = p;
    while (*pct != '\0' && *pct != '%') ++pct;
    out.append(p, static_cast<size_t>(pct - p));
    if (*pct == '\0') break;
    const char* start = pct;
    p = pct + 1;
    if (*p == '%') {
      out.push_back('%');
      ++p;
      continue;
    }
    // The spec rebuilt: flags, width, precision, then the conversion at
    // the width of the value as it is held.
    std::string spec = "%";
    // Stays true while no flag, width or precision is seen, which lets integers and strings bypass
    // snprintf.
    bool plain = true;
    while (IsFlag(*p)) spec.push_back(*p++), plain = false;
    bool missing = false;
    if (*p == '*') {
      ++p;
      plain = false;
      // A negative width needs no special case: -8 turns the spec into "%-8", which printf reads
      // as left-justified in 8 columns.
      if (next < n)
        spec += std::to_string(args[next++].i);
      else
        missing = true;
    } else {
      while (IsDigitChar(*p)) spec.push_back(*p++), plain = false;
    }
    if (*p == '.') {
      ++p;
      plain = false;
      if (*p == '*') {
        ++p;
        if (next < n) {
          long long prec = args[next++].i;
          // A negative precision counts as not given, as in printf, so nothing is added to the
          // spec.
          if (prec >= 0) spec += "." + std::to_string(prec);
        } else {
          missing = true;
        }
      } else {
        spec.push_back('.');
        while (IsDigitChar(*p)) spec.push_back(*p++);
      }
    }
    while (IsLength(*p)) ++p;
    const char conv = *p;
    if (conv != '\0') ++p;
    if (missing || next >= n || !IsConversion(conv) || !Accepts(conv, args[next].kind)) {
      // Unreachable through FormatString; kept as text rather than guessed.
      out.append(start, static_cast<size_t>(p - start));
      continue;
    }
    const FormatArg& a = args[next++];
    switch (conv) {
      case 'd':
      case 'i': {
        // Such a value does not fit a long long and would print as negative, so
        // 18446744073709551615 under %d is printed as unsigned instead.
        if (a.kind == ArgKind::kUnsigned && a.u > static_cast<unsigned long long>(LLONG_MAX)) {
          AppendOne(out, spec + "llu", a.u);
          break;
        }
        const long long v = a.kind == ArgKind::kSigned ? a.i : static_cast<long long>(a.u);
        if (plain) {
          char buf[24];
          auto r = std::to_chars(buf, buf + sizeof(buf), v);
          out.append(buf, r.ptr);
        } else {
          AppendOne(out, spec + "lld", v);
        }
        break;
      }
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        spec += "ll";
        spec.push_back(conv);
        // MakeArg stored u at the value's own width, so an int of -1 prints as ffffffff under %x,
        // not as sixteen digits.
        AppendOne(out, spec, a.u);
        break;
      case 'c':
        spec.push_back('c');
        AppendOne(out, spec, static_cast<int>(a.i));
        break;
      case 's':
        if (plain) {
          out.append(a.s);
        } else {
          spec.push_back('s');
          // A string_view need not end in NUL, which snprintf relies on, so the text is copied
          // into a std::string first.
          AppendOne(out, spec, std::string(a.s).c_str());
        }
        break;
      case 'p':
        spec.push_back('p');
        AppendOne(out, spec, a.p);
        break;
      default:  // floating point
        spec.push_back(conv);
        AppendOne(out, spec, a.d);
        break;
    }
  }
  return out;
}

}  // namespace tallowin::log::printf_detail
