/*
 * Builds the message text for formatted and Println-style calls, then passes it on with the
 * caller's location.
 */
#pragma once

#include <sstream>

namespace tallowin::log {

template <typename... Args>
void Logger::Logf(Level level, FormatString<std::type_identity_t<Args>...> format, const Args&... args) {
  // Log repeats this test; doing it here spares dropped entries the formatting.
  if (!Enabled(level)) return;
  Log(level, Sprintf<Args...>(format, args...), WithLoc(format.loc()));
}

template <typename T>
std::string PrintlnValue::ToText(const T& value) {
  std::ostringstream out;
  out << std::boolalpha << value;
  return out.str();
}

template <typename... Rest>
void Println(PrintlnValue first, const Rest&... rest) {
  // Println(1, true) yields "1 true".
  std::string joined = first.text();
  ((joined += ' ', joined += PrintlnValue::ToText(rest)), ...);
  PrintlnAt(first.loc(), joined);
}

}  // namespace tallowin::log
