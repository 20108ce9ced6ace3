// printf-style formatting whose format is checked when the program is built.
//
// FormatString<Args...> only accepts a format that is a constant expression
// of the caller (so text from outside can never be a format) and whose
// conversions match the argument types: integers (and enums and bool) for
// d i o u x X c and for "*" widths, floating point for f F e E g G a A,
// std::string, std::string_view or char pointers for s, pointers for p.
// Length modifiers may be written but do not matter: each value is
// formatted at its own width. %n is refused.
#pragma once

#include <array>
#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

namespace tallowin::log {
namespace printf_detail {

enum class ArgKind : unsigned char { kSigned, kUnsigned, kFloat, kString, kPointer, kOther };

template <typename T>
consteval ArgKind KindOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_array_v<U>) {
    return std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char> ? ArgKind::kString : ArgKind::kPointer;
  } else if constexpr (std::is_same_v<U, bool>) {
    return ArgKind::kUnsigned;
  } else if constexpr (std::is_enum_v<U>) {
    return KindOf<std::underlying_type_t<U>>();
  } else if constexpr (std::is_integral_v<U>) {
    return std::is_signed_v<U> ? ArgKind::kSigned : ArgKind::kUnsigned;
  } else if constexpr (std::is_floating_point_v<U>) {
    return ArgKind::kFloat;
  } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view>) {
    return ArgKind::kString;
  } else if constexpr (std::is_pointer_v<U>) {
    return std::is_same_v<std::remove_cv_t<std::remove_pointer_t<U>>, char> ? ArgKind::kString : ArgKind::kPointer;
  } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
    return ArgKind::kPointer;
  } else {
    return ArgKind::kOther;
  }
}

// Never defined: reaching one of these while checking a format stops the
// build, and the name says why.
void format_has_more_conversions_than_arguments();
void format_has_fewer_conversions_than_arguments();
void format_conversion_does_not_match_argument_type();
void format_has_unknown_or_unfinished_conversion();
void format_uses_percent_n();

constexpr bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\''; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsLength(char c) {
  return c == 'h' || c == 'l' || c == 'j' || c == 'z' || c == 't' || c == 'L' || c == 'q';
}
constexpr bool IsConversion(char c) {
  return c != '\0' && std::string_view("diouxXcfFeEgGaAsp").find(c) != std::string_view::npos;
}
constexpr bool IsInteger(ArgKind k) { return k == ArgKind::kSigned || k == ArgKind::kUnsigned; }

constexpr bool Accepts(char conv, ArgKind k) {
  switch (conv) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
    case 'c': return IsInteger(k);
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': return k == ArgKind::kFloat;
    case 's': return k == ArgKind::kString;
    case 'p': return k == ArgKind::kPointer || k == ArgKind::kString;
    default: return false;
  }
}

template <size_t N>
consteval void Check(const char* f, const std::array<ArgKind, N>& kinds) {
  size_t next = 0;
  auto take = [&](auto accepts) {
    if (next >= N) format_has_more_conversions_than_arguments();
    if (!accepts(kinds[next])) format_conversion_does_not_match_argument_type();
    ++next;
  };
  for (const char* p = f; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (IsFlag(*p)) ++p;
    if (*p == '*') {
      take(IsInteger);
      ++p;
    } else {
      while (IsDigit(*p)) ++p;
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        take(IsInteger);
        ++p;
      } else {
        while (IsDigit(*p)) ++p;
      }
    }
    while (IsLength(*p)) ++p;
    if (*p == 'n') format_uses_percent_n();
    if (!IsConversion(*p)) format_has_unknown_or_unfinished_conversion();
    const char conv = *p;
    take([conv](ArgKind k) { return Accepts(conv, k); });
  }
  if (next != N) format_has_fewer_conversions_than_arguments();
}

// One value as the formatter reads it.
struct FormatArg {
  ArgKind kind = ArgKind::kOther;
  long long i = 0;
  unsigned long long u = 0;
  double d = 0;
  std::string_view s;
  const void* p = nullptr;
};

template <typename T>
FormatArg MakeArg(const T& v) {
  using U = std::remove_cvref_t<T>;
  FormatArg a;
  a.kind = KindOf<T>();
  if constexpr (std::is_enum_v<U>) {
    return MakeArg(static_cast<std::underlying_type_t<U>>(v));
  } else if constexpr (std::is_same_v<U, bool>) {
    a.i = v;
    a.u = v;
  } else if constexpr (std::is_integral_v<U>) {
    a.i = static_cast<long long>(v);
    // As printf reads it: the value at its own width, without sign extension.
    a.u = static_cast<unsigned long long>(static_cast<std::make_unsigned_t<U>>(v));
  } else if constexpr (std::is_floating_point_v<U>) {
    a.d = static_cast<double>(v);
  } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view>) {
    a.s = v;
    a.p = a.s.data();
  } else if constexpr (std::is_array_v<U>) {
    a.p = static_cast<const void*>(v);
    if (a.kind == ArgKind::kString) a.s = std::string_view(v);
  } else if constexpr (std::is_pointer_v<U>) {
    a.p = static_cast<const void*>(v);
    if (a.kind == ArgKind::kString) a.s = v == nullptr ? std::string_view("(null)") : std::string_view(v);
  }
  return a;
}

std::string Format(const char* format, const FormatArg* args, size_t n);

}  // namespace printf_detail

// A checked format with the location of the code that wrote it.
template <typename... Args>
class FormatString {
 public:
  consteval FormatString(const char* format,  // NOLINT(google-explicit-constructor)
                         std::source_location loc = std::source_location::current())
      : format_(format), loc_(loc) {
    printf_detail::Check(format, std::array<printf_detail::ArgKind, sizeof...(Args)>{printf_detail::KindOf<Args>()...});
  }
  const char* format() const { return format_; }
  const std::source_location& loc() const { return loc_; }

 private:
  const char* format_;
  std::source_location loc_;
};

// The formatted text.
template <typename... Args>
std::string Sprintf(FormatString<std::type_identity_t<Args>...> format, const Args&... args) {
  const std::array<printf_detail::FormatArg, sizeof...(Args)> list{printf_detail::MakeArg(args)...};
  return printf_detail::Format(format.format(), list.data(), list.size());
}

}  // namespace tallowin::log
