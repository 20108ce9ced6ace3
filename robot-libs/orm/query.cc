#include "robot-libs/orm/query.h"

#include <cctype>

namespace tallowin::orm {
namespace {

bool HoldsAndOr(std::string_view text) {
  std::string upper;
  upper.reserve(text.size() + 2);
  upper += ' ';
  for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper += ' ';
  for (std::string_view word : {"AND", "OR"}) {
    for (size_t pos = upper.find(word); pos != std::string::npos; pos = upper.find(word, pos + 1)) {
      auto boundary = [](char c) { return !(std::isalnum(static_cast<unsigned char>(c)) || c == '_'); };
      if (boundary(upper[pos - 1]) && boundary(upper[pos + word.size()])) return true;
    }
  }
  return false;
}

// Writes one condition with its placeholders expanded.
Error RenderCondition(const Condition& c, std::string* sql, std::vector<Value>* params) {
  size_t arg = 0;
  char quote = 0;
  const std::string& t = c.text;
  for (size_t i = 0; i < t.size(); ++i) {
    char ch = t[i];
    if (quote != 0) {
      *sql += ch;
      if (ch == '\\' && quote != '`' && i + 1 < t.size()) {
        *sql += t[++i];
      } else if (ch == quote) {
        quote = 0;
      }
      continue;
    }
    if (ch == '\'' || ch == '"' || ch == '`') {
      quote = ch;
      *sql += ch;
      continue;
    }
    if (ch != '?') {
      *sql += ch;
      continue;
    }
    if (arg >= c.args.size()) {
      return Errorf("condition \"%s\": more placeholders than values (%zu)", t.c_str(), c.args.size());
    }
    const Arg& a = c.args[arg++];
    if (!a.is_list()) {
      *sql += '?';
      params->push_back(a.value());
      continue;
    }
    bool in_parens = !sql->empty() && sql->back() == '(' && i + 1 < t.size() && t[i + 1] == ')';
    if (!in_parens) *sql += '(';
    if (a.list().empty()) {
      *sql += "NULL";
    } else {
      for (size_t k = 0; k < a.list().size(); ++k) {
        if (k > 0) *sql += ',';
        *sql += '?';
        params->push_back(a.list()[k]);
      }
    }
    if (!in_parens) *sql += ')';
  }
  if (quote != 0) return Errorf("condition \"%s\": unterminated quote", t.c_str());
  if (arg != c.args.size()) {
    return Errorf("condition \"%s\": %zu values for %zu placeholders", t.c_str(), c.args.size(), arg);
  }
  return Error();
}

}  // namespace

Condition IdCondition(std::string_view format, std::string_view id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string literal;
  std::vector<Arg> args;
  if (id.size() == 16) {
    literal = "0x";
    for (unsigned char b : id) {
      literal += kHex[b >> 4];
      literal += kHex[b & 15];
    }
  } else {
    literal = "?";
    args.push_back(Value::Blob(id));
  }
  std::string text(format);
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, literal);
  return Condition{std::move(text), std::move(args)};
}

Result<Statement> Query::RenderWhere() const {
  Statement st;
  if (conditions_.empty()) return st;
  st.sql = " WHERE ";
  bool wrap = conditions_.size() > 1;
  for (size_t i = 0; i < conditions_.size(); ++i) {
    const Condition& c = conditions_[i];
    if (i > 0) st.sql += " AND ";
    bool parens = wrap && HoldsAndOr(c.text);
    if (parens) st.sql += '(';
    if (Error e = RenderCondition(c, &st.sql, &st.params)) return e;
    if (parens) st.sql += ')';
  }
  return st;
}

}  // namespace tallowin::orm
