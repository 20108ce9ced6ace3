#include "robot-libs/orm/naming.h"

namespace tallowin::orm {
namespace {

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string MemberName(std::string_view s) {
  // The protocol-buffers Go generator's camel-case rule for field names.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_' && i == 0) {
      out += 'X';
    } else if (c == '_' && i + 1 < s.size() && IsLower(s[i + 1])) {
      // dropped; the next letter starts a word
    } else if (IsDigit(c)) {
      out += c;
    } else {
      out += Upper(c);
      while (i + 1 < s.size() && IsLower(s[i + 1])) out += s[++i];
    }
  }
  return out;
}

std::string ColumnName(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (IsUpper(c) && i > 0) {
      char prev = s[i - 1];
      bool next_lower = i + 1 < s.size() && IsLower(s[i + 1]);
      if (IsLower(prev) || IsDigit(prev) || (IsUpper(prev) && next_lower)) {
        if (out.empty() || out.back() != '_') out += '_';
      }
    }
    out += Lower(c);
  }
  return out;
}

std::string TableName(std::string_view message_name) {
  std::string name = ColumnName(message_name);
  bool data = message_name.size() >= 4 && message_name.substr(message_name.size() - 4) == "Data";
  if (!data && (name.empty() || name.back() != 's')) name += 's';
  return name;
}

}  // namespace tallowin::orm
