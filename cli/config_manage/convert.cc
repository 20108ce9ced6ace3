#include "cli/config_manage/convert.h"

#include <gmp.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "robot-libs/utils/text.h"

namespace tallowin::cli::config_manage {
namespace {

// ---- the generic value ----

struct Member;

// A generic value. Integers keep their decimal digits (with a leading "-"
// when negative), so no size limit applies to them.
struct Value {
  enum Kind { kNull, kBool, kInt, kFloat, kString, kArray, kObject } kind = kNull;
  bool b = false;
  double f = 0;
  std::string text;  // kInt digits or kString contents
  std::vector<Value> items;
  std::vector<Member> members;

  // The factories are defined below Member, which must be complete first.
  static Value Null();
  static Value Str(std::string s);
  static Value Int(std::string digits);
  static Value Float(double d);
  static Value Bool(bool b);
  static Value Of(Kind k);
  bool IsCollection() const { return kind == kArray || kind == kObject; }
  bool Empty() const;
};

struct Member {
  std::string key;
  Value value;
};

bool Value::Empty() const { return kind == kArray ? items.empty() : members.empty(); }

Value Value::Of(Kind k) {
  Value v;
  v.kind = k;
  return v;
}
Value Value::Null() { return Value{}; }
Value Value::Str(std::string s) {
  Value v = Of(kString);
  v.text = std::move(s);
  return v;
}
Value Value::Int(std::string digits) {
  Value v = Of(kInt);
  v.text = std::move(digits);
  return v;
}
Value Value::Float(double d) {
  Value v = Of(kFloat);
  v.f = d;
  return v;
}
Value Value::Bool(bool b) {
  Value v = Of(kBool);
  v.b = b;
  return v;
}

// An object under construction: its members and where each key is.
struct ObjectBuilder {
  Value object = Value::Of(Value::kObject);
  std::unordered_map<std::string, size_t> index;

  bool Has(const std::string& key) const { return index.count(key) != 0; }
  // Adds a member; false when the key is there already.
  bool Add(std::string key, Value value) {
    auto [it, added] = index.emplace(key, object.members.size());
    if (!added) return false;
    object.members.push_back(Member{std::move(key), std::move(value)});
    return true;
  }
  // Puts key -> value, a later entry replacing an earlier one in its place.
  void Set(std::string key, Value value) {
    auto it = index.find(key);
    if (it != index.end()) {
      object.members[it->second].value = std::move(value);
      return;
    }
    index.emplace(key, object.members.size());
    object.members.push_back(Member{std::move(key), std::move(value)});
  }
};

constexpr int kMaxDepth = 256;
// Aliases may repeat a subtree many times: the value as written out, every
// alias expanded, may hold at most this many values (mappings, lists and
// scalars, keys not counted).
constexpr size_t kMaxNodes = 100000;

std::string TooManyNodes() {
  return "the value is too large: it holds more than " + std::to_string(kMaxNodes) +
         " values (mapping values and list items, each alias counted in full)";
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
// digits need (six at least, as printf's %g). Negative zero keeps its
// fraction, since "-0" would read back as the integer 0.
std::string YamlFloat(double d) {
  if (std::isnan(d)) return ".nan";
  if (std::isinf(d)) return d < 0 ? "-.inf" : ".inf";
  if (d == 0) return std::signbit(d) ? "-0.0" : "0";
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
// and from 1e21 up; negative zero as "-0.0".
Result<std::string> JsonFloat(double d) {
  if (std::isnan(d) || std::isinf(d)) {
    return Errorf("the value %s cannot be written as JSON", YamlFloat(d).c_str());
  }
  if (d == 0) return std::string(std::signbit(d) ? "-0.0" : "0");
  std::string digits;
  int point;
  ShortestDigits(d, &digits, &point);
  double a = std::fabs(d);
  std::string body = (a < 1e-6 || a >= 1e21) ? ExponentForm(digits, point, false) : FixedForm(digits, point);
  return (d < 0 ? "-" : "") + body;
}

// GMP takes all its memory through these. It has no way to report a failed
// allocation (its own functions abort the process), so ours throw
// std::bad_alloc through GMP's frames, which carry unwind tables, and
// ToDecimal turns it into an error. GMP's scratch memory of the interrupted
// call is lost, which a command that ends with the error can afford.
void* GmpAllocate(size_t size) {
  void* p = std::malloc(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* GmpReallocate(void* old, size_t, size_t size) {
  void* p = std::realloc(old, size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void GmpFree(void* p, size_t) { std::free(p); }

// Decimal digits of an unsigned number written in base 8 or 16, or an error
// when memory runs out. GMP reads a power-of-two base in linear time and
// writes decimal by divide and conquer over its fast multiplication, so a
// long literal costs n log n-ish time rather than the square of its length.
Result<std::string> ToDecimal(std::string_view digits, int base) {
  static std::once_flag once;
  std::call_once(once, [] { mp_set_memory_functions(GmpAllocate, GmpReallocate, GmpFree); });
  mpz_t value;
  mpz_init(value);  // allocates nothing
  std::string out;
  try {
    std::string text(digits);  // GMP reads a NUL-terminated string
    // The digits were checked against the base, so the reading cannot fail.
    (void)mpz_set_str(value, text.c_str(), base);
    out.assign(mpz_sizeinbase(value, 10) + 1, '\0');
    mpz_get_str(out.data(), 10, value);
  } catch (const std::bad_alloc&) {
    // The number's own block was allocated whole or not at all.
    mpz_clear(value);
    return Errorf("out of memory converting an integer of %zu %s digits to decimal", digits.size(),
                  base == 16 ? "hexadecimal" : "octal");
  }
  mpz_clear(value);
  out.resize(std::char_traits<char>::length(out.c_str()));  // sizeinbase may count one digit too many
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
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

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
    return IsHexDigit(c);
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

// The value a plain scalar stands for, or an error for a number that cannot
// be converted.
Result<Value> Resolve(const std::string& s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Value::Null();
  if (s == "true" || s == "True" || s == "TRUE") return Value::Bool(true);
  if (s == "false" || s == "False" || s == "FALSE") return Value::Bool(false);
  if (IsDecimal(s)) return Value::Int(NormalInt(s));
  for (auto [prefix, base] : {std::pair{"0o", 8}, std::pair{"0x", 16}}) {
    if (!IsPrefixed(s, prefix, base)) continue;
    std::string_view digits = std::string_view(s).substr(2);
    size_t nz = digits.find_first_not_of('0');
    digits = nz == std::string_view::npos ? "0" : digits.substr(nz);
    auto decimal = ToDecimal(digits, base);
    if (!decimal.ok()) return decimal.error();
    return Value::Int(std::move(*decimal));
  }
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

bool ResolvesToText(const std::string& s) {
  auto v = Resolve(s);
  return v.ok() && v->kind == Value::kString;
}

// ---- text checks ----

// The offset of the first byte that is not part of well-formed UTF-8, or npos.
size_t InvalidUtf8At(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = Utf8SequenceLength(s, i);
    if (len == 0) return i;
    i += len;
  }
  return std::string_view::npos;
}

// The offset of the first control character YAML does not allow in a text
// (C0 controls but tab, line feed and carriage return; DEL), or npos.
size_t ControlAt(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) return i;
  }
  return std::string_view::npos;
}

// yaml-cpp turns the escapes \N and \_ into the bare bytes 0x85 and 0xa0;
// they stand for U+0085 and U+00A0. Every other byte of a decoded scalar is
// well-formed UTF-8 already (the text was checked before parsing).
std::string FixEscapes(const std::string& s) {
  if (InvalidUtf8At(s) == std::string::npos) return s;
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    size_t len = Utf8SequenceLength(s, i);
    if (len == 0) {
      unsigned char c = s[i];
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
      ++i;
    } else {
      out.append(s, i, len);
      i += len;
    }
  }
  return out;
}

// ---- YAML to a value ----

// Thrown out of the event handler to stop the parser.
struct Refused {
  Error error;
};

std::string Where(const YAML::Mark& m) { return "yaml: line " + std::to_string(m.line + 1); }

// Builds the value of one document from the parser's events: anchors and
// aliases (expanded, within kMaxNodes), merge keys, duplicate keys refused,
// nested keys that are not text refused. A refusal of what the document
// says waits for the document's end, so that a syntax error the parser
// finds later is the one reported; running out of budget stops at once.
class ValueBuilder : public YAML::EventHandler {
 public:
  // Before each document.
  void Reset() {
    stack_.clear();
    anchors_.clear();
    nodes_ = 0;
    root_.reset();
    doc_start_.reset();
    refused_ = Error();
  }
  // The first refusal of the document, once it has been read.
  const Error& refused() const { return refused_; }
  std::optional<Value>& root() { return root_; }
  const std::optional<YAML::Mark>& doc_start() const { return doc_start_; }

  void OnDocumentStart(const YAML::Mark& mark) override { doc_start_ = mark; }
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    Scalar item{Value::Null(), true, ""};
    Put(mark, anchor, std::move(item), 1);
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    auto it = anchors_.find(anchor);
    if (it == anchors_.end()) {
      Refuse(Errorf("%s: an alias refers to a value that contains it", Where(mark).c_str()));
      Put(mark, 0, Scalar{Value::Null(), true, ""}, 1);
      return;
    }
    Put(mark, 0, Scalar{it->second.value, it->second.plain_null, it->second.key_text, it->second.plain_text},
        it->second.nodes);
  }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    std::string text = FixEscapes(value);
    Scalar item;
    item.key_text = text;
    if (tag == "?") {
      auto v = Resolve(text);
      if (!v) {
        Refuse(Errorf("%s: %s", Where(mark).c_str(), v.error().message().c_str()));
        v = Value::Null();
      }
      item.value = std::move(*v);
      item.plain_text = item.value.kind != Value::kString;
      item.plain_merge = text == "<<";
    } else {
      item.value = Value::Str(std::move(text));
    }
    Put(mark, anchor, std::move(item), 1);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    Open(mark, anchor, false);
  }
  void OnSequenceEnd() override { Close(); }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    Open(mark, anchor, true);
  }
  void OnMapEnd() override { Close(); }

 private:
  // A finished node with what a key needs to know of it.
  struct Scalar {
    Value value;
    bool plain_null = false;   // an empty or null node: a top-level key takes it as ""
    std::string key_text;      // the scalar's text
    bool plain_text = false;   // a plain scalar that does not resolve to text
    bool plain_merge = false;  // the plain key <<
    bool is_scalar = true;
  };
  struct Anchored {
    Value value;
    bool plain_null = false;
    std::string key_text;
    bool plain_text = false;
    size_t nodes = 0;
  };
  struct Frame {
    bool map = false;
    YAML::Mark mark;
    YAML::anchor_t anchor = 0;
    size_t nodes_at_start = 0;
    Value seq = Value::Of(Value::kArray);
    ObjectBuilder obj;
    // The key waiting for its value.
    std::optional<Scalar> key;
    YAML::Mark key_mark;
    std::vector<std::pair<YAML::Mark, Value>> merges;
  };

  void Count(size_t n) {
    nodes_ += n;
    if (nodes_ > kMaxNodes) throw Refused{Error(TooManyNodes())};
  }

  void Open(const YAML::Mark& mark, YAML::anchor_t anchor, bool map) {
    if (stack_.size() >= static_cast<size_t>(kMaxDepth)) {
      throw Refused{Errorf("%s: the value is nested too deeply", Where(mark).c_str())};
    }
    Count(1);
    Frame f;
    f.map = map;
    f.mark = mark;
    f.anchor = anchor;
    f.nodes_at_start = nodes_;
    stack_.push_back(std::move(f));
  }

  void Close() {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    Value v;
    if (f.map) {
      // Merge keys: entries of the merged mappings that the mapping does not
      // set itself; of several merged mappings the first wins.
      for (auto& [mark, merged] : f.merges) {
        std::vector<Value*> sources;
        if (merged.kind == Value::kObject) {
          sources.push_back(&merged);
        } else if (merged.kind == Value::kArray) {
          for (auto& s : merged.items) sources.push_back(&s);
        }
        if (sources.empty()) {
          Refuse(Errorf("%s: a merge key (<<) needs a mapping or a list of mappings", Where(mark).c_str()));
        }
        for (Value* s : sources) {
          if (s->kind != Value::kObject) {
            Refuse(Errorf("%s: a merge key (<<) needs a mapping or a list of mappings", Where(mark).c_str()));
            continue;
          }
          for (auto& m : s->members) {
            if (!f.obj.Has(m.key)) f.obj.Add(m.key, std::move(m.value));
          }
        }
      }
      v = std::move(f.obj.object);
    } else {
      v = std::move(f.seq);
    }
    Scalar item;
    item.value = std::move(v);
    item.is_scalar = false;
    // The node and what it holds were counted as they were built.
    Place(f.mark, f.anchor, std::move(item), nodes_ - f.nodes_at_start + 1, true);
  }

  void Put(const YAML::Mark& mark, YAML::anchor_t anchor, Scalar item, size_t nodes) {
    Place(mark, anchor, std::move(item), nodes, false);
  }

  // Hands a finished node to its parent (or makes it the document's root),
  // counting it unless it is a key or was counted as it was built.
  void Place(const YAML::Mark& mark, YAML::anchor_t anchor, Scalar item, size_t nodes, bool counted) {
    bool is_key = !stack_.empty() && stack_.back().map && !stack_.back().key;
    if (!counted && !is_key) Count(nodes);
    if (anchor != 0) {
      // A scalar anchored as a key counts once its alias is a value.
      anchors_[anchor] = Anchored{item.value, item.plain_null, item.key_text, item.plain_text, nodes};
    }
    if (stack_.empty()) {
      root_ = std::move(item.value);
      return;
    }
    Frame& parent = stack_.back();
    if (!parent.map) {
      parent.seq.items.push_back(std::move(item.value));
      return;
    }
    if (!parent.key) {
      parent.key = std::move(item);
      parent.key_mark = mark;
      return;
    }
    Scalar key = std::move(*parent.key);
    parent.key.reset();
    if (key.plain_merge) {
      parent.merges.emplace_back(mark, std::move(item.value));
      return;
    }
    std::string text = KeyText(key, parent.key_mark, stack_.size() == 1);
    if (!parent.obj.Add(text, std::move(item.value))) {
      Refuse(Errorf("%s: the mapping key \"%s\" appears twice", Where(parent.key_mark).c_str(), text.c_str()));
    }
  }

  // Text of a mapping key; top-level keys may be any scalar (taken as
  // written), nested ones must resolve to text.
  std::string KeyText(const Scalar& k, const YAML::Mark& mark, bool top) {
    if (!k.is_scalar) {
      Refuse(Errorf("%s: a mapping key must be a scalar", Where(mark).c_str()));
    } else if (k.plain_null && !top) {
      Refuse(Errorf("%s: a mapping key that is not text (null) cannot be written as JSON", Where(mark).c_str()));
    } else if (!top && k.plain_text) {
      Refuse(Errorf("%s: the mapping key %s is not text and cannot be written as JSON", Where(mark).c_str(),
                    k.key_text.c_str()));
    }
    return k.plain_null ? "" : k.key_text;
  }

  void Refuse(Error e) {
    if (!refused_) refused_ = std::move(e);
  }

  std::vector<Frame> stack_;
  std::unordered_map<YAML::anchor_t, Anchored> anchors_;
  size_t nodes_ = 0;
  std::optional<Value> root_;
  std::optional<YAML::Mark> doc_start_;
  Error refused_;
};

// ---- writing JSON ----

// A double-quoted string with the escapes both JSON and YAML read; other
// control characters as \u00XX (JSON) or \xXX (YAML). In YAML the C1
// controls (U+0080 to U+009F) are escaped too, since a reader may take
// U+0085 for a line break, and so are U+2028, U+2029 and U+FEFF.
std::string Quoted(const std::string& s, bool json) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    char buf[16];
    if (c < 0x20 || (!json && c == 0x7f)) {
      std::snprintf(buf, sizeof buf, json ? "\\u%04x" : "\\x%02x", c);
      out += buf;
    } else if (!json && c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xa0) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i + 1]));
      out += buf;
      ++i;
    } else if (!json && c == 0xe2 && s.compare(i, 3, "\xe2\x80\xa8") == 0) {
      out += "\\L";
      i += 2;
    } else if (!json && c == 0xe2 && s.compare(i, 3, "\xe2\x80\xa9") == 0) {
      out += "\\P";
      i += 2;
    } else if (!json && c == 0xef && s.compare(i, 3, "\xef\xbb\xbf") == 0) {
      out += "\\uFEFF";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

Error JsonString(const std::string& s, std::string& out) {
  if (size_t at = InvalidUtf8At(s); at != std::string::npos) {
    return Errorf("a text of the value is not UTF-8 (byte %zu of %s)", at + 1, Quote(s.substr(0, 64)).c_str());
  }
  out += Quoted(s, true);
  return Error();
}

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
    case Value::kString: return JsonString(v.text, out);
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
      std::vector<const Member*> sorted;
      sorted.reserve(v.members.size());
      for (const auto& m : v.members) sorted.push_back(&m);
      std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->key < b->key; });
      out += '{';
      for (size_t i = 0; i < sorted.size(); ++i) {
        if (i) out += ',';
        if (Error e = JsonString(sorted[i]->key, out)) return e;
        out += ':';
        if (Error e = WriteJson(sorted[i]->value, out)) return e;
      }
      out += '}';
      break;
    }
  }
  return Error();
}

// ---- reading JSON ----

// RFC 8259 JSON into a value; integer literals keep their digits, however
// many. Errors read "parse error at line L, column C: ...".
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : s_(text) {}

  Result<Value> Document() {
    SkipSpace();
    Value v;
    if (Error e = Read(v, 0)) return e;
    SkipSpace();
    if (i_ != s_.size()) return Fail("syntax error while parsing value - unexpected content after the value");
    return v;
  }

 private:
  Error Fail(const std::string& what) const {
    size_t line = 1, column = 1;
    for (size_t k = 0; k < i_ && k < s_.size(); ++k) {
      if (s_[k] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return Errorf("parse error at line %zu, column %zu: %s", line, column, what.c_str());
  }
  void SkipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool Eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  Error Read(Value& out, int depth) {
    if (i_ >= s_.size()) return Fail("syntax error while parsing value - unexpected end of input");
    char c = s_[i_];
    switch (c) {
      case '{': return ReadObject(out, depth);
      case '[': return ReadArray(out, depth);
      case '"': {
        std::string text;
        if (Error e = ReadString(text)) return e;
        out = Value::Str(std::move(text));
        return Error();
      }
      case 't': return Literal("true", Value::Bool(true), out);
      case 'f': return Literal("false", Value::Bool(false), out);
      case 'n': return Literal("null", Value::Null(), out);
      default: break;
    }
    if (c == '-' || IsDigit(c)) return ReadNumber(out);
    return Fail("syntax error while parsing value - invalid literal");
  }

  Error Literal(std::string_view word, Value v, Value& out) {
    for (char w : word) {
      if (i_ >= s_.size() || s_[i_] != w) return Fail("syntax error while parsing value - invalid literal");
      ++i_;
    }
    out = std::move(v);
    return Error();
  }

  Error ReadNumber(Value& out) {
    size_t start = i_;
    Eat('-');
    if (Eat('0')) {
    } else if (i_ < s_.size() && IsDigit(s_[i_]) && s_[i_] != '0') {
      while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
    } else {
      return Fail("syntax error while parsing value - invalid number");
    }
    bool integer = true;
    if (Eat('.')) {
      integer = false;
      if (i_ >= s_.size() || !IsDigit(s_[i_])) return Fail("syntax error while parsing value - invalid number");
      while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      integer = false;
      ++i_;
      if (!Eat('+')) Eat('-');
      if (i_ >= s_.size() || !IsDigit(s_[i_])) return Fail("syntax error while parsing value - invalid number");
      while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
    }
    std::string literal(s_.substr(start, i_ - start));
    if (integer) {
      out = Value::Int(NormalInt(literal));
      return Error();
    }
    double d = std::strtod(literal.c_str(), nullptr);
    if (std::isinf(d)) {
      i_ = start;
      return Fail("number overflow parsing '" + literal.substr(0, 64) + "'");
    }
    out = Value::Float(d);
    return Error();
  }

  Error Hex4(uint32_t* v) {
    *v = 0;
    for (int k = 0; k < 4; ++k) {
      if (i_ >= s_.size() || !IsHexDigit(s_[i_])) {
        return Fail("syntax error while parsing value - '\\u' must be followed by 4 hex digits");
      }
      char c = s_[i_++];
      *v = *v * 16 + (IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return Error();
  }

  Error ReadString(std::string& out) {
    ++i_;  // the opening quote
    while (true) {
      if (i_ >= s_.size()) return Fail("syntax error while parsing value - missing closing quote");
      unsigned char c = s_[i_];
      if (c == '"') {
        ++i_;
        return Error();
      }
      if (c < 0x20) return Fail("syntax error while parsing value - control character in a string");
      if (c == '\\') {
        ++i_;
        if (i_ >= s_.size()) return Fail("syntax error while parsing value - missing closing quote");
        char e = s_[i_++];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            uint32_t cp;
            if (Error err = Hex4(&cp)) return err;
            if (cp >= 0xdc00 && cp <= 0xdfff) {
              return Fail("syntax error while parsing value - a low surrogate without a high one");
            }
            if (cp >= 0xd800 && cp <= 0xdbff) {
              uint32_t lo;
              if (!Eat('\\') || !Eat('u')) {
                return Fail("syntax error while parsing value - a high surrogate without a low one");
              }
              if (Error err = Hex4(&lo)) return err;
              if (lo < 0xdc00 || lo > 0xdfff) {
                return Fail("syntax error while parsing value - a high surrogate without a low one");
              }
              cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
            }
            AppendUtf8(out, static_cast<char32_t>(cp));
            break;
          }
          default: --i_; return Fail("syntax error while parsing value - invalid escape");
        }
        continue;
      }
      size_t len = Utf8SequenceLength(s_, i_);
      if (len == 0) return Fail("syntax error while parsing value - invalid UTF-8 in a string");
      out.append(s_.substr(i_, len));
      i_ += len;
    }
  }

  Error Nested(int depth) {
    if (depth >= kMaxDepth) return Fail("the value is nested too deeply");
    ++i_;
    SkipSpace();
    return Error();
  }

  Error ReadArray(Value& out, int depth) {
    if (Error e = Nested(depth)) return e;
    out = Value::Of(Value::kArray);
    if (Eat(']')) return Error();
    while (true) {
      Value item;
      if (Error e = Read(item, depth + 1)) return e;
      out.items.push_back(std::move(item));
      SkipSpace();
      if (Eat(']')) return Error();
      if (!Eat(',')) return Fail("syntax error while parsing array - expected ',' or ']'");
      SkipSpace();
    }
  }

  Error ReadObject(Value& out, int depth) {
    if (Error e = Nested(depth)) return e;
    ObjectBuilder obj;
    if (!Eat('}')) {
      while (true) {
        if (i_ >= s_.size() || s_[i_] != '"') return Fail("syntax error while parsing object key - expected a string");
        std::string key;
        if (Error e = ReadString(key)) return e;
        SkipSpace();
        if (!Eat(':')) return Fail("syntax error while parsing object separator - expected ':'");
        SkipSpace();
        Value v;
        if (Error e = Read(v, depth + 1)) return e;
        // A later entry replaces an earlier one.
        obj.Set(std::move(key), std::move(v));
        SkipSpace();
        if (Eat('}')) break;
        if (!Eat(',')) return Fail("syntax error while parsing object - expected ',' or '}'");
        SkipSpace();
      }
    }
    out = std::move(obj.object);
    return Error();
  }

  std::string_view s_;
  size_t i_ = 0;
};

// ---- writing YAML ----

bool IsOldBool(const std::string& s) {
  static const char* const words[] = {"y",  "Y",  "yes", "Yes", "YES", "n",   "N",   "no",
                                      "No", "NO", "on",  "On",  "ON",  "off", "Off", "OFF"};
  return std::find(std::begin(words), std::end(words), s) != std::end(words);
}

// [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\.[0-9_]*)?  (YAML 1.1 base 60)
bool IsSexagesimal(std::string_view s) {
  size_t i = 0, n = s.size();
  if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
  if (i >= n || !IsDigit(s[i])) return false;
  while (i < n && (IsDigit(s[i]) || s[i] == '_')) ++i;
  size_t groups = 0;
  while (i < n && s[i] == ':') {
    ++i;
    size_t d = 0;
    while (i < n && IsDigit(s[i]) && d < 2) ++i, ++d;
    if (d == 0 || (d == 2 && s[i - 2] > '5')) return false;
    ++groups;
  }
  if (groups == 0) return false;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && (IsDigit(s[i]) || s[i] == '_')) ++i;
  }
  return i == n;
}

// [-+]?(0b[01_]+|0x[0-9a-fA-F_]+|[0-9][0-9_]*(\.[0-9_]*)?([eE][-+]?[0-9]+)?)
// (YAML 1.1 numbers)
bool IsOldNumber(std::string_view s) {
  size_t i = 0, n = s.size();
  if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
  auto run = [&](auto pred) {
    size_t start = i;
    while (i < n && pred(s[i])) ++i;
    return i > start;
  };
  if (s.substr(i, 2) == "0b") {
    i += 2;
    return run([](char c) { return c == '0' || c == '1' || c == '_'; }) && i == n;
  }
  if (s.substr(i, 2) == "0x") {
    i += 2;
    return run([](char c) { return IsHexDigit(c) || c == '_'; }) && i == n;
  }
  if (i >= n || !IsDigit(s[i])) return false;
  run([](char c) { return IsDigit(c) || c == '_'; });
  if (i < n && s[i] == '.') {
    ++i;
    run([](char c) { return IsDigit(c) || c == '_'; });
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
    if (!run(IsDigit)) return false;
  }
  return i == n;
}

// Code points that some readers take for line breaks or drop: U+0080 to
// U+009F, U+2028, U+2029, U+FEFF.
bool HasSpecialCodePoint(std::string_view s) {
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    unsigned char c = s[i], d = s[i + 1];
    if (c == 0xc2 && d < 0xa0) return true;
    if (c == 0xe2 && d == 0x80 && i + 2 < s.size() && (s[i + 2] == '\xa8' || s[i + 2] == '\xa9')) return true;
    if (c == 0xef && d == 0xbb && i + 2 < s.size() && s[i + 2] == '\xbf') return true;
  }
  return false;
}

// True when the text can be written as a plain scalar and reads back as the
// same text.
bool PlainSafe(const std::string& s) {
  if (s.empty()) return false;
  if (!ResolvesToText(s) || IsOldBool(s)) return false;
  if (s == "<<" || s == "=") return false;  // merge and value keys
  if (IsSexagesimal(s) || IsOldNumber(s)) return false;
  if (std::string_view("-?:,[]{}#&*!|>'\"%@` ").find(s[0]) != std::string_view::npos) return false;
  if (s.back() == ' ' || s.back() == ':') return false;
  if (s.rfind("...", 0) == 0) return false;
  if (s.find(": ") != std::string::npos || s.find(" #") != std::string::npos) return false;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return !HasSpecialCodePoint(s);
}

std::string DoubleQuoted(const std::string& s) { return Quoted(s, false); }

// A multi-line string that a literal block can hold as it is: no line starts
// or ends with white space (a block's indentation and its chomping would
// change them), no control character but the line breaks.
bool LiteralFits(const std::string& s) {
  if (s.find('\n') == std::string::npos || HasSpecialCodePoint(s)) return false;
  size_t end = s.find_last_not_of('\n');
  if (end == std::string::npos) return false;
  for (size_t i = 0; i <= end; ++i) {
    unsigned char c = s[i];
    if (c < 0x20 && c != '\n') return false;
    if (c == 0x7f) return false;
    bool line_start = i == 0 || s[i - 1] == '\n';
    bool line_end = i == end || s[i + 1] == '\n';
    if (c == ' ' && (line_start || line_end)) return false;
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
// Readers refuse an implicit key longer than this (YAML's own limit is 1024
// characters); a longer one is written as an explicit key ("? key").
constexpr size_t kMaxImplicitKey = 1000;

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
    std::vector<const Member*> sorted;
    sorted.reserve(v.members.size());
    for (const auto& m : v.members) sorted.push_back(&m);
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return NaturalLess(a->key, b->key); });
    for (auto* m : sorted) {
      std::string key = PlainSafe(m->key) ? m->key : DoubleQuoted(m->key);
      if (key.size() > kMaxImplicitKey) {
        out += Pad(indent) + "? " + key + "\n" + Pad(indent) + ":";
      } else {
        out += Pad(indent) + key + ":";
      }
      WriteEntryValue(m->value, indent + kIndent, out);
    }
  } else if (v.kind == Value::kArray && !v.Empty()) {
    for (const auto& item : v.items) {
      out += Pad(indent) + "-";
      if (item.IsCollection() && !item.Empty()) {
        // The item's first line goes on the dash's line.
        size_t start = out.size();
        WriteYaml(item, indent + 2, out);
        out.replace(start, indent + 2, " ");
      } else {
        out += " " + Scalar(item, indent + kIndent) + "\n";
      }
    }
  } else {
    out += Pad(indent) + Scalar(v, indent + kIndent) + "\n";
  }
}

// Loads the one document of a value file into root (nothing for an empty
// file). yaml-cpp's loader can get stuck on a document that starts with a
// stray character (",", "\"y\","): it hands out empty documents at the same
// place for ever, so a document that starts where the one before it did is
// refused.
Error LoadDocument(std::string_view yaml, std::optional<Value>* root, YAML::Mark* root_mark) {
  std::stringstream in{std::string(yaml)};
  ValueBuilder builder;
  size_t documents = 0;
  std::optional<YAML::Mark> previous;
  try {
    YAML::Parser parser(in);
    while (true) {
      builder.Reset();
      if (!parser.HandleNextDocument(builder)) break;
      const auto& start = builder.doc_start();
      if (start && previous && start->pos == previous->pos) {
        size_t pos = static_cast<size_t>(start->pos);
        // The text is UTF-8 (checked before): one whole character.
        std::string what = pos < yaml.size() ? Quote(yaml.substr(pos, Utf8SequenceLength(yaml, pos))) : "end of text";
        return Errorf("yaml: line %d, column %d: unexpected %s", start->line + 1, start->column + 1, what.c_str());
      }
      previous = start;
      if (builder.refused()) return builder.refused();
      if (++documents == 1) {
        *root = std::move(builder.root());
        if (start) *root_mark = *start;
      }
    }
  } catch (const Refused& r) {
    return r.error;
  } catch (const YAML::Exception& e) {
    return Errorf("yaml: line %d: %s", e.mark.line + 1, e.msg.c_str());
  }
  if (documents > 1) return Errorf("holds %zu YAML documents; a value file holds exactly one", documents);
  return Error();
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
  if (size_t at = ControlAt(yaml); at != std::string_view::npos) {
    return Errorf("yaml: the text holds the control character %s (byte %zu)", Quote(yaml.substr(at, 1)).c_str(),
                  at + 1);
  }
  std::optional<Value> doc;
  YAML::Mark mark;
  if (Error e = LoadDocument(yaml, &doc, &mark)) return e;
  Value root;
  if (doc && doc->kind != Value::kNull) {
    if (doc->kind != Value::kObject) {
      return Errorf("yaml: line %d: the top level must be a mapping, not %s", mark.line + 1,
                    doc->kind == Value::kArray ? "a list" : "a single value");
    }
    root = std::move(*doc);
  }
  std::string out;
  if (Error e = WriteJson(root, out)) return e;
  return out;
}

Result<std::string> jsonToYamlBytes(std::string_view json) {
  auto root = JsonReader(json).Document();
  if (!root) return root.error();
  std::string out;
  WriteYaml(*root, 0, out);
  return out;
}

}  // namespace tallowin::cli::config_manage
