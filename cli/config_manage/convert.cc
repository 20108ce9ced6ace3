#include "cli/config_manage/convert.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <vector>

namespace tallowin::fleet_config {
namespace {

// A generic value. Integers keep their decimal digits (with a leading "-"
// when negative), so no size limit applies to them.
struct Value {
  enum Kind { kNull, kBool, kInt, kFloat, kString, kArray, kObject } kind = kNull;
  bool b = false;
  double f = 0;
  std::string text;  // kInt digits or kString contents
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;

  static Value Null() { return Value{}; }
  static Value Str(std::string s) {
    Value v;
    v.kind = kString;
    v.text = std::move(s);
    return v;
  }
  static Value Int(std::string digits) {
    Value v;
    v.kind = kInt;
    v.text = std::move(digits);
    return v;
  }
  static Value Float(double d) {
    Value v;
    v.kind = kFloat;
    v.f = d;
    return v;
  }
  static Value Bool(bool b) {
    Value v;
    v.kind = kBool;
    v.b = b;
    return v;
  }
  bool IsCollection() const { return kind == kArray || kind == kObject; }
  bool Empty() const { return kind == kArray ? items.empty() : members.empty(); }
};

// Puts key -> value into an object, a later entry replacing an earlier one.
void SetMember(Value& obj, std::string key, Value value) {
  for (auto& m : obj.members) {
    if (m.first == key) {
      m.second = std::move(value);
      return;
    }
  }
  obj.members.emplace_back(std::move(key), std::move(value));
}

// ---- numbers ----

// The shortest decimal digits that read back to d (d finite, not zero) and
// the position of the decimal point: d = 0.DIGITS * 10^point.
void ShortestDigits(double d, std::string* digits, int* point) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  std::string s(buf, res.ptr);
  size_t e = s.find('e');
  std::string mant = s.substr(0, e);
  int exp = std::atoi(s.c_str() + e + 1);
  mant.erase(std::remove(mant.begin(), mant.end(), '.'), mant.end());
  while (mant.size() > 1 && mant.back() == '0') mant.pop_back();
  *digits = mant;
  *point = exp + 1;
}

std::string FixedForm(const std::string& digits, int point) {
  int nd = static_cast<int>(digits.size());
  if (point <= 0) return "0." + std::string(-point, '0') + digits;
  if (point >= nd) return digits + std::string(point - nd, '0');
  return digits.substr(0, point) + "." + digits.substr(point);
}

std::string ExponentForm(const std::string& digits, int point, bool two_digit_exp) {
  std::string out = digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  int exp = point - 1;
  out += exp < 0 ? "e-" : "e+";
  std::string ed = std::to_string(std::abs(exp));
  if (two_digit_exp && ed.size() < 2) ed = "0" + ed;
  return out + ed;
}

// A non-integer number as YAML shows it: the shortest digits, in exponent
// form when the decimal exponent is below -4 or at least the precision the
// digits need (six at least, as printf's %g).
std::string YamlFloat(double d) {
  if (std::isnan(d)) return ".nan";
  if (std::isinf(d)) return d < 0 ? "-.inf" : ".inf";
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  std::string digits;
  int point;
  ShortestDigits(d, &digits, &point);
  int nd = static_cast<int>(digits.size());
  int eprec = 6;
  if (eprec > nd && nd >= point) eprec = nd;
  int exp = point - 1;
  std::string body = (exp < -4 || exp >= eprec) ? ExponentForm(digits, point, true) : FixedForm(digits, point);
  return (d < 0 ? "-" : "") + body;
}

// A non-integer number as JSON text: plain decimal, exponent form below 1e-6
// and from 1e21 up.
Result<std::string> JsonFloat(double d) {
  if (std::isnan(d) || std::isinf(d)) {
    return Errorf("the value %s cannot be written as JSON", YamlFloat(d).c_str());
  }
  if (d == 0) return std::string(std::signbit(d) ? "-0" : "0");
  std::string digits;
  int point;
  ShortestDigits(d, &digits, &point);
  double a = std::fabs(d);
  std::string body = (a < 1e-6 || a >= 1e21) ? ExponentForm(digits, point, false) : FixedForm(digits, point);
  return (d < 0 ? "-" : "") + body;
}

// Decimal digits of an unsigned number written in base 8 or 16 (any length).
std::string ToDecimal(std::string_view digits, int base) {
  std::vector<int> dec{0};  // least significant first
  for (char c : digits) {
    int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    int carry = v;
    for (int& d : dec) {
      int x = d * base + carry;
      d = x % 10;
      carry = x / 10;
    }
    while (carry > 0) {
      dec.push_back(carry % 10);
      carry /= 10;
    }
  }
  std::string out;
  for (auto it = dec.rbegin(); it != dec.rend(); ++it) out += static_cast<char>('0' + *it);
  return out;
}

// Decimal integer text without "+" and leading zeros; "-0" is "0".
std::string NormalInt(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  size_t nz = s.find_first_not_of('0');
  std::string digits = nz == std::string_view::npos ? "0" : std::string(s.substr(nz));
  return (neg && digits != "0" ? "-" : "") + digits;
}

// ---- resolving plain YAML scalars (the core schema) ----

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// [-+]?[0-9]+
bool IsDecimal(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  return !s.empty() && std::all_of(s.begin(), s.end(), IsDigit);
}

// prefix followed by at least one digit of the base.
bool IsPrefixed(std::string_view s, std::string_view prefix, int base) {
  if (s.size() <= prefix.size() || s.substr(0, prefix.size()) != prefix) return false;
  return std::all_of(s.begin() + prefix.size(), s.end(), [base](char c) {
    if (base == 8) return c >= '0' && c <= '7';
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool IsFloat(std::string_view s) {
  size_t i = 0, n = s.size();
  if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < n && IsDigit(s[i])) ++i, ++int_digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && IsDigit(s[i])) ++i, ++frac_digits;
    if (int_digits == 0 && frac_digits == 0) return false;
  } else if (int_digits == 0) {
    return false;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
    size_t exp_digits = 0;
    while (i < n && IsDigit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == n;
}

// The value a plain scalar stands for.
Value Resolve(const std::string& s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Value::Null();
  if (s == "true" || s == "True" || s == "TRUE") return Value::Bool(true);
  if (s == "false" || s == "False" || s == "FALSE") return Value::Bool(false);
  if (IsDecimal(s)) return Value::Int(NormalInt(s));
  if (IsPrefixed(s, "0o", 8)) return Value::Int(NormalInt(ToDecimal(std::string_view(s).substr(2), 8)));
  if (IsPrefixed(s, "0x", 16)) return Value::Int(NormalInt(ToDecimal(std::string_view(s).substr(2), 16)));
  if (IsFloat(s)) return Value::Float(std::strtod(s.c_str(), nullptr));
  std::string_view body = s;
  bool neg = false;
  if (body[0] == '-' || body[0] == '+') {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF") return Value::Float(neg ? -HUGE_VAL : HUGE_VAL);
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return Value::Float(std::nan(""));
  return Value::Str(s);
}

// ---- YAML to a value ----

constexpr int kMaxDepth = 256;
constexpr size_t kMaxNodes = 100000;   // aliases may repeat a subtree many times

struct YamlReader {
  size_t nodes = 0;

  static std::string Where(const YAML::Node& n) { return "line " + std::to_string(n.Mark().line + 1); }

  // Text of a mapping key; top-level keys may be any scalar (taken as
  // written), nested ones must resolve to text.
  Result<std::string> Key(const YAML::Node& k, bool top) {
    if (k.IsNull()) {
      if (top) return std::string(k.Scalar());
      return Errorf("%s: a mapping key that is not text (null) cannot be written as JSON", Where(k).c_str());
    }
    if (!k.IsScalar()) return Errorf("%s: a mapping key must be a scalar", Where(k).c_str());
    if (top || k.Tag() != "?") return k.Scalar();
    Value v = Resolve(k.Scalar());
    if (v.kind != Value::kString) {
      return Errorf("%s: the mapping key %s is not text and cannot be written as JSON", Where(k).c_str(),
                    k.Scalar().c_str());
    }
    return k.Scalar();
  }

  Result<Value> Read(const YAML::Node& n, int depth, bool top = false) {
    if (depth > kMaxDepth) return Errorf("%s: the value is nested too deeply", Where(n).c_str());
    if (++nodes > kMaxNodes) return Error("the value is too large (aliases expand to too many nodes)");
    switch (n.Type()) {
      case YAML::NodeType::Null:
      case YAML::NodeType::Undefined:
        return Value::Null();
      case YAML::NodeType::Scalar: {
        const std::string& tag = n.Tag();
        if (tag == "!" || tag == "tag:yaml.org,2002:str") return Value::Str(n.Scalar());
        return Resolve(n.Scalar());
      }
      case YAML::NodeType::Sequence: {
        Value v;
        v.kind = Value::kArray;
        for (const auto& item : n) {
          auto r = Read(item, depth + 1);
          if (!r) return r.error();
          v.items.push_back(std::move(*r));
        }
        return v;
      }
      case YAML::NodeType::Map:
        return ReadMap(n, depth, top);
    }
    return Value::Null();
  }

  Result<Value> ReadMap(const YAML::Node& n, int depth, bool top) {
    Value v;
    v.kind = Value::kObject;
    std::vector<YAML::Node> merges;
    for (auto it = n.begin(); it != n.end(); ++it) {
      // The iterator's pair is a temporary: hold the nodes themselves.
      const YAML::Node k = it->first;
      const YAML::Node value = it->second;
      if (k.IsScalar() && k.Tag() == "?" && k.Scalar() == "<<") {
        merges.push_back(value);
        continue;
      }
      auto key = Key(k, top);
      if (!key) return key.error();
      for (const auto& m : v.members) {
        if (m.first == *key) return Errorf("%s: the mapping key \"%s\" appears twice", Where(k).c_str(), key->c_str());
      }
      auto val = Read(value, depth + 1);
      if (!val) return val.error();
      v.members.emplace_back(std::move(*key), std::move(*val));
    }
    // Merge keys: entries of the merged mappings that the mapping does not
    // set itself; of several merged mappings the first wins.
    for (const auto& m : merges) {
      std::vector<YAML::Node> sources;
      if (m.IsMap()) {
        sources.push_back(m);
      } else if (m.IsSequence()) {
        for (const auto& s : m) sources.push_back(s);
      }
      if (sources.empty()) return Errorf("%s: a merge key (<<) needs a mapping or a list of mappings", Where(m).c_str());
      for (const auto& s : sources) {
        if (!s.IsMap()) return Errorf("%s: a merge key (<<) needs a mapping or a list of mappings", Where(s).c_str());
        auto merged = ReadMap(s, depth + 1, top);
        if (!merged) return merged.error();
        for (auto& [key, val] : merged->members) {
          bool present = std::any_of(v.members.begin(), v.members.end(), [&](const auto& e) { return e.first == key; });
          if (!present) v.members.emplace_back(key, std::move(val));
        }
      }
    }
    return v;
  }
};

// ---- JSON text to a value ----

class JsonBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  Value root;
  std::string error;

  bool null() override { return Put(Value::Null()); }
  bool boolean(bool b) override { return Put(Value::Bool(b)); }
  bool number_integer(number_integer_t n) override { return Put(Value::Int(NormalInt(std::to_string(n)))); }
  bool number_unsigned(number_unsigned_t n) override { return Put(Value::Int(std::to_string(n))); }
  bool number_float(number_float_t d, const string_t& literal) override {
    // An integer literal too long for 64 bits still keeps its digits.
    if (IsDecimal(literal)) return Put(Value::Int(NormalInt(literal)));
    return Put(Value::Float(d));
  }
  bool string(string_t& s) override { return Put(Value::Str(s)); }
  bool binary(binary_t&) override { return Put(Value::Null()); }
  bool start_object(std::size_t) override {
    Value v;
    v.kind = Value::kObject;
    return Open(std::move(v));
  }
  bool key(string_t& k) override {
    keys_.back() = k;
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override {
    Value v;
    v.kind = Value::kArray;
    return Open(std::move(v));
  }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    // "[json.exception.parse_error.101] parse error at ...": keep the message.
    if (auto p = error.find("] "); p != std::string::npos && error[0] == '[') error = error.substr(p + 2);
    return false;
  }

 private:
  bool Put(Value v) {
    if (stack_.empty()) {
      root = std::move(v);
    } else if (stack_.back().kind == Value::kObject) {
      SetMember(stack_.back(), keys_.back(), std::move(v));
    } else {
      stack_.back().items.push_back(std::move(v));
    }
    return true;
  }
  bool Open(Value v) {
    if (stack_.size() >= static_cast<size_t>(kMaxDepth)) {
      error = "the value is nested too deeply";
      return false;
    }
    stack_.push_back(std::move(v));
    keys_.emplace_back();
    return true;
  }
  bool Close() {
    Value v = std::move(stack_.back());
    stack_.pop_back();
    keys_.pop_back();
    return Put(std::move(v));
  }
  std::vector<Value> stack_;
  std::vector<std::string> keys_;
};

// ---- writing JSON ----

// A double-quoted string with the escapes both JSON and YAML read; other
// control characters as \u00XX (JSON) or \xXX (YAML).
std::string Quoted(const std::string& s, bool json) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || (!json && c == 0x7f)) {
          char buf[8];
          std::snprintf(buf, sizeof buf, json ? "\\u%04x" : "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

void JsonString(const std::string& s, std::string& out) { out += Quoted(s, true); }

Error WriteJson(const Value& v, std::string& out) {
  switch (v.kind) {
    case Value::kNull: out += "null"; break;
    case Value::kBool: out += v.b ? "true" : "false"; break;
    case Value::kInt: out += v.text; break;
    case Value::kFloat: {
      auto f = JsonFloat(v.f);
      if (!f) return f.error();
      out += *f;
      break;
    }
    case Value::kString: JsonString(v.text, out); break;
    case Value::kArray: {
      out += '[';
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += ',';
        if (Error e = WriteJson(v.items[i], out)) return e;
      }
      out += ']';
      break;
    }
    case Value::kObject: {
      std::vector<const std::pair<std::string, Value>*> sorted;
      for (const auto& m : v.members) sorted.push_back(&m);
      std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
      out += '{';
      for (size_t i = 0; i < sorted.size(); ++i) {
        if (i) out += ',';
        JsonString(sorted[i]->first, out);
        out += ':';
        if (Error e = WriteJson(sorted[i]->second, out)) return e;
      }
      out += '}';
      break;
    }
  }
  return Error();
}

// ---- writing YAML ----

bool IsOldBool(const std::string& s) {
  static const char* const words[] = {"y", "Y", "yes", "Yes", "YES", "n", "N", "no", "No", "NO",
                                      "on", "On", "ON", "off", "Off", "OFF"};
  return std::find(std::begin(words), std::end(words), s) != std::end(words);
}

// True when the text can be written as a plain scalar and reads back as the
// same text.
bool PlainSafe(const std::string& s) {
  if (s.empty()) return false;
  if (Resolve(s).kind != Value::kString || IsOldBool(s)) return false;
  static const std::regex sexagesimal("[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\\.[0-9_]*)?");
  static const std::regex underscored("[-+]?(0b[01_]+|0x[0-9a-fA-F_]+|[0-9][0-9_]*(\\.[0-9_]*)?([eE][-+]?[0-9]+)?)");
  if (std::regex_match(s, sexagesimal) || std::regex_match(s, underscored)) return false;
  if (std::string_view("-?:,[]{}#&*!|>'\"%@` ").find(s[0]) != std::string_view::npos) return false;
  if (s.back() == ' ' || s.back() == ':') return false;
  if (s.rfind("...", 0) == 0) return false;
  if (s.find(": ") != std::string::npos || s.find(" #") != std::string::npos) return false;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::string DoubleQuoted(const std::string& s) { return Quoted(s, false); }

// A multi-line string that a literal block can hold as it is.
bool LiteralFits(const std::string& s) {
  if (s.find('\n') == std::string::npos || s[0] == ' ' || s[0] == '\n') return false;
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

std::string Pad(int n) { return std::string(n, ' '); }

// The scalar text that follows "key:" or "- " (a literal block runs over
// several lines, indented by indent).
std::string Scalar(const Value& v, int indent) {
  switch (v.kind) {
    case Value::kNull: return "null";
    case Value::kBool: return v.b ? "true" : "false";
    case Value::kInt: return v.text;
    case Value::kFloat: return YamlFloat(v.f);
    case Value::kString: break;
    default: return v.Empty() ? (v.kind == Value::kArray ? "[]" : "{}") : "";
  }
  const std::string& s = v.text;
  if (PlainSafe(s)) return s;
  if (!LiteralFits(s)) return DoubleQuoted(s);
  size_t end = s.find_last_not_of('\n');
  size_t trailing = s.size() - 1 - end;
  std::string out = trailing == 0 ? "|-" : trailing == 1 ? "|" : "|+";
  std::string body = s.substr(0, end + 1);
  size_t pos = 0;
  while (pos <= body.size()) {
    size_t nl = body.find('\n', pos);
    std::string line = body.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    out += "\n" + (line.empty() ? "" : Pad(indent) + line);
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  for (size_t i = 1; i < trailing; ++i) out += "\n";
  return out;
}

constexpr int kIndent = 4;

void WriteYaml(const Value& v, int indent, std::string& out);

// An entry's value after "key:" or "- ": scalars on the same line, non-empty
// collections on the following lines at the given indentation.
void WriteEntryValue(const Value& v, int child_indent, std::string& out) {
  if (v.IsCollection() && !v.Empty()) {
    out += "\n";
    WriteYaml(v, child_indent, out);
  } else {
    out += " " + Scalar(v, child_indent) + "\n";
  }
}

void WriteYaml(const Value& v, int indent, std::string& out) {
  if (v.kind == Value::kObject && !v.Empty()) {
    std::vector<const std::pair<std::string, Value>*> sorted;
    for (const auto& m : v.members) sorted.push_back(&m);
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return NaturalLess(a->first, b->first); });
    for (auto* m : sorted) {
      out += Pad(indent) + (PlainSafe(m->first) ? m->first : DoubleQuoted(m->first)) + ":";
      WriteEntryValue(m->second, indent + kIndent, out);
    }
  } else if (v.kind == Value::kArray && !v.Empty()) {
    for (const auto& item : v.items) {
      out += Pad(indent) + "-";
      if (item.IsCollection() && !item.Empty()) {
        // The item's first line goes on the dash's line.
        std::string nested;
        WriteYaml(item, indent + 2, nested);
        out += " " + nested.substr(indent + 2);
      } else {
        out += " " + Scalar(item, indent + kIndent) + "\n";
      }
    }
  } else {
    out += Pad(indent) + Scalar(v, indent + kIndent) + "\n";
  }
}

// The offset of the first byte that is not part of well-formed UTF-8, or npos.
size_t InvalidUtf8At(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (len == 0 || i + len > s.size()) return i;
    uint32_t cp = len == 1 ? c : c & (0x7f >> len);
    for (int k = 1; k < len; ++k) {
      unsigned char cc = s[i + k];
      if ((cc & 0xc0) != 0x80) return i;
      cp = (cp << 6) | (cc & 0x3f);
    }
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return i;
    i += len;
  }
  return std::string_view::npos;
}

}  // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      std::string_view ra = a.substr(i, ei - i), rb = b.substr(j, ej - j);
      size_t za = ra.find_first_not_of('0'), zb = rb.find_first_not_of('0');
      std::string_view na = za == std::string_view::npos ? "" : ra.substr(za);
      std::string_view nb = zb == std::string_view::npos ? "" : rb.substr(zb);
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      if (ra.size() != rb.size()) return ra.size() < rb.size();
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  return a.size() - i < b.size() - j;
}

Result<std::string> yamlToJsonBytes(std::string_view yaml) {
  if (size_t at = InvalidUtf8At(yaml); at != std::string_view::npos) {
    return Errorf("yaml: the text is not UTF-8 (byte %zu)", at + 1);
  }
  std::vector<YAML::Node> docs;
  try {
    docs = YAML::LoadAll(std::string(yaml));
  } catch (const YAML::Exception& e) {
    return Errorf("yaml: line %d: %s", e.mark.line + 1, e.msg.c_str());
  }
  if (docs.size() > 1) {
    return Errorf("holds %zu YAML documents; a value file holds exactly one", docs.size());
  }
  Value root;
  if (!docs.empty()) {
    const YAML::Node& doc = docs[0];
    if (doc.IsSequence() || (doc.IsScalar() && (doc.Tag() != "?" || Resolve(doc.Scalar()).kind != Value::kNull))) {
      return Errorf("yaml: line %d: the top level must be a mapping, not %s", doc.Mark().line + 1,
                    doc.IsSequence() ? "a list" : "a single value");
    }
    if (doc.IsMap()) {
      YamlReader reader;
      auto r = reader.Read(doc, 0, true);
      if (!r) return r.error();
      root = std::move(*r);
    }
  }
  std::string out;
  if (Error e = WriteJson(root, out)) return e;
  return out;
}

Result<std::string> jsonToYamlBytes(std::string_view json) {
  JsonBuilder builder;
  bool ok = nlohmann::json::sax_parse(json.begin(), json.end(), &builder, nlohmann::json::input_format_t::json, true);
  if (!ok) return Error(builder.error.empty() ? std::string("invalid JSON") : builder.error);
  std::string out;
  WriteYaml(builder.root, 0, out);
  return out;
}

}  // namespace tallowin::fleet_config
