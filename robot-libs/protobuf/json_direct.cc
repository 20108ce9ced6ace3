// FromProtoJson's own reader: protocol-buffers JSON straight into the wire
// form of the message, which the generated parser then reads. It covers the
// texts the tool's own writers make and little more, and it only says yes
// where the runtime's transcoder is sure to read the same message: every
// doubt (an unknown or repeated member, an escape in a key, a value in a
// form it does not read, a type it does not cover) is a no, and the caller
// hands the text to the transcoder, whose acceptance and error texts stand.
//
// The forms read: an object per message, members named by JSON name or
// field name; null for any field (the field stays unset); arrays for
// repeated fields (no null elements); integers as JSON integers or decimal
// text, floating-point fields as JSON numbers; bools as true and false;
// enums by declared name or number; bytes as canonical standard base64;
// Timestamps as "YYYY-MM-DDTHH:MM:SS[.f{1,9}]Z". Types outside it: proto2
// files, maps, oneofs (proto3 optional included), well-known types other
// than Timestamp, the sint and fixed kinds, messages of more than 64 fields.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "robot-libs/protobuf/json.h"
#include "robot-libs/utils/text.h"

namespace tallowin {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// Deeper messages are left to the transcoder, which has limits of its own.
constexpr int kMaxDepth = 32;

enum class Kind : uint8_t {
  kVarint,  // int32, int64, uint32, uint64: the value's two's complement as a varint
  kBool,
  kFloat,
  kDouble,
  kString,
  kBytes,
  kEnum,
  kMessage,
  kTimestamp,
};

struct EnumInfo {
  std::vector<std::pair<std::string, int>> by_name;  // sorted
  std::vector<int> numbers;                          // sorted
};

struct TypeInfo;

struct FieldInfo {
  std::string json_name;
  Kind kind = Kind::kVarint;
  bool repeated = false;
  bool is_signed = false;  // of the integer kinds
  bool is_32 = false;      // of the integer kinds
  char tag[5] = {};        // the field's key on the wire
  uint8_t tag_size = 0;
  const EnumInfo* enum_info = nullptr;
  const TypeInfo* message = nullptr;
};

struct TypeInfo {
  bool ok = true;
  std::vector<FieldInfo> fields;
  // Member name to field index: the JSON names, then the field names that
  // are no JSON name, as the transcoder looks them up. Sorted.
  std::vector<std::pair<std::string, int>> keys;

  int Find(std::string_view key, size_t hint) const {
    // Records are written in declaration order: the next field is the usual answer.
    if (hint < fields.size() && fields[hint].json_name == key) return static_cast<int>(hint);
    auto it = std::lower_bound(keys.begin(), keys.end(), key,
                               [](const std::pair<std::string, int>& e, std::string_view k) { return e.first < k; });
    if (it == keys.end() || it->first != key) return -1;
    return it->second;
  }
};

size_t PutVarint(uint64_t v, char* out) {
  size_t n = 0;
  while (v >= 0x80) {
    out[n++] = static_cast<char>(v | 0x80);
    v >>= 7;
  }
  out[n++] = static_cast<char>(v);
  return n;
}

// The covered types, built once per type and kept: descriptors of the
// generated pool never change.
class Registry {
 public:
  const TypeInfo* Get(const Descriptor* d) {
    std::lock_guard<std::mutex> lock(mu_);
    return Build(d);
  }

 private:
  const TypeInfo* Build(const Descriptor* d) {
    auto found = types_.find(d);
    if (found != types_.end()) return found->second.get();
    // Entered before its fields, so that a type that holds itself finds
    // itself; whether it is covered is settled when it is used.
    TypeInfo* t = types_.emplace(d, std::make_unique<TypeInfo>()).first->second.get();
    t->ok = d->file()->syntax() == google::protobuf::FileDescriptor::SYNTAX_PROTO3 &&
            d->well_known_type() == Descriptor::WELLKNOWNTYPE_UNSPECIFIED && d->oneof_decl_count() == 0 &&
            d->field_count() <= 64 && d->extension_range_count() == 0;
    if (!t->ok) return t;
    t->fields.resize(static_cast<size_t>(d->field_count()));
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* fd = d->field(i);
      FieldInfo& f = t->fields[static_cast<size_t>(i)];
      f.json_name = fd->json_name();
      f.repeated = fd->is_repeated();
      if (fd->is_map() || fd->is_extension()) t->ok = false;
      int wire = 0;
      switch (fd->type()) {
        case FieldDescriptor::TYPE_INT32:
        case FieldDescriptor::TYPE_INT64:
        case FieldDescriptor::TYPE_UINT32:
        case FieldDescriptor::TYPE_UINT64: f.kind = Kind::kVarint; break;
        case FieldDescriptor::TYPE_BOOL: f.kind = Kind::kBool; break;
        case FieldDescriptor::TYPE_FLOAT: f.kind = Kind::kFloat, wire = 5; break;
        case FieldDescriptor::TYPE_DOUBLE: f.kind = Kind::kDouble, wire = 1; break;
        case FieldDescriptor::TYPE_STRING: f.kind = Kind::kString, wire = 2; break;
        case FieldDescriptor::TYPE_BYTES: f.kind = Kind::kBytes, wire = 2; break;
        case FieldDescriptor::TYPE_ENUM:
          f.kind = Kind::kEnum;
          f.enum_info = Enum(fd->enum_type());
          break;
        case FieldDescriptor::TYPE_MESSAGE: {
          wire = 2;
          const Descriptor* sub = fd->message_type();
          if (sub->well_known_type() == Descriptor::WELLKNOWNTYPE_TIMESTAMP) {
            f.kind = Kind::kTimestamp;
          } else {
            f.kind = Kind::kMessage;
            f.message = Build(sub);
          }
          break;
        }
        default: t->ok = false;  // sint, fixed and groups: none in the schemas
      }
      switch (fd->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: f.is_signed = f.is_32 = true; break;
        case FieldDescriptor::CPPTYPE_INT64: f.is_signed = true; break;
        case FieldDescriptor::CPPTYPE_UINT32: f.is_32 = true; break;
        default: break;
      }
      f.tag_size = static_cast<uint8_t>(PutVarint(static_cast<uint64_t>(fd->number()) << 3 | wire, f.tag));
    }
    for (int i = 0; i < d->field_count(); ++i) t->keys.emplace_back(d->field(i)->json_name(), i);
    for (int i = 0; i < d->field_count(); ++i) {
      const std::string& name = d->field(i)->name();
      bool taken = false;
      for (const auto& k : t->keys) taken = taken || k.first == name;
      if (!taken) t->keys.emplace_back(name, i);
    }
    std::sort(t->keys.begin(), t->keys.end());
    return t;
  }

  const EnumInfo* Enum(const EnumDescriptor* e) {
    auto found = enums_.find(e);
    if (found != enums_.end()) return found->second.get();
    auto info = std::make_unique<EnumInfo>();
    for (int i = 0; i < e->value_count(); ++i) {
      info->by_name.emplace_back(e->value(i)->name(), e->value(i)->number());
      info->numbers.push_back(e->value(i)->number());
    }
    std::sort(info->by_name.begin(), info->by_name.end());
    std::sort(info->numbers.begin(), info->numbers.end());
    return enums_.emplace(e, std::move(info)).first->second.get();
  }

  std::mutex mu_;
  std::map<const Descriptor*, std::unique_ptr<TypeInfo>> types_;
  std::map<const EnumDescriptor*, std::unique_ptr<EnumInfo>> enums_;
};

Registry& Types() {
  static Registry* registry = new Registry();
  return *registry;
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

int B64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Days from 1970-01-01 to the civil date y-m-d.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// One pass over the text, writing the wire form as it goes. Every method
// returns false at the first thing it is not sure of.
class Reader {
 public:
  Reader(std::string_view in, std::string* out) : p_(in.data()), end_(in.data() + in.size()), out_(out) {}

  bool Document(const TypeInfo& t) {
    SkipSpace();
    if (!Object(t, 0)) return false;
    SkipSpace();
    return p_ == end_;
  }

 private:
  bool At(char c) const { return p_ != end_ && *p_ == c; }
  bool Take(char c) {
    if (!At(c)) return false;
    ++p_;
    return true;
  }
  void SkipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool Word(std::string_view w) {
    if (static_cast<size_t>(end_ - p_) < w.size() || std::memcmp(p_, w.data(), w.size()) != 0) return false;
    p_ += w.size();
    return true;
  }
  static bool Digit(char c) { return c >= '0' && c <= '9'; }

  void Put(const char* b, size_t n) { out_->append(b, n); }
  void PutVarint(uint64_t v) {
    char b[10];
    Put(b, tallowin::PutVarint(v, b));
  }
  void PutTag(const FieldInfo& f) { Put(f.tag, f.tag_size); }
  template <typename T>
  void PutFixed(T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));  // the wire is little-endian, as are the machines this runs on
    Put(b, sizeof(T));
  }
  // A length-delimited value: one byte kept for the length, which Close
  // fills in (moving the value when the length needs more bytes).
  size_t Open() {
    out_->push_back('\0');
    return out_->size();
  }
  void Close(size_t start) {
    size_t len = out_->size() - start;
    if (len < 0x80) {
      (*out_)[start - 1] = static_cast<char>(len);
      return;
    }
    char b[10];
    size_t n = tallowin::PutVarint(len, b);
    (*out_)[start - 1] = b[0];
    out_->insert(start, b + 1, n - 1);
  }

  bool Object(const TypeInfo& t, int depth) {
    if (!t.ok || depth > kMaxDepth || !Take('{')) return false;
    SkipSpace();
    if (Take('}')) return true;
    uint64_t seen = 0;
    size_t hint = 0;
    for (;;) {
      SkipSpace();
      std::string_view key;
      if (!PlainString(&key)) return false;
      SkipSpace();
      if (!Take(':')) return false;
      SkipSpace();
      int i = t.Find(key, hint);
      if (i < 0 || (seen >> i & 1) != 0) return false;
      seen |= uint64_t{1} << i;
      hint = static_cast<size_t>(i) + 1;
      if (!Field(t.fields[static_cast<size_t>(i)], depth)) return false;
      SkipSpace();
      if (Take('}')) return true;
      if (!Take(',')) return false;
    }
  }

  bool Field(const FieldInfo& f, int depth) {
    if (At('n')) return Word("null");  // the field stays unset
    if (!f.repeated) return Value(f, depth);
    if (!Take('[')) return false;
    SkipSpace();
    if (Take(']')) return true;
    for (;;) {
      SkipSpace();
      if (At('n') || !Value(f, depth)) return false;
      SkipSpace();
      if (Take(']')) return true;
      if (!Take(',')) return false;
    }
  }

  bool Value(const FieldInfo& f, int depth) {
    switch (f.kind) {
      case Kind::kVarint: {
        uint64_t v = 0;
        if (!Integer(f, &v)) return false;
        PutTag(f);
        PutVarint(v);
        return true;
      }
      case Kind::kBool: {
        bool v = At('t');
        if (!Word(v ? "true" : "false")) return false;
        PutTag(f);
        PutVarint(v ? 1 : 0);
        return true;
      }
      case Kind::kFloat: {
        double d = 0;
        if (!Floating(&d) || !(d >= -FLT_MAX && d <= FLT_MAX)) return false;
        PutTag(f);
        PutFixed(static_cast<float>(d));
        return true;
      }
      case Kind::kDouble: {
        double d = 0;
        if (!Floating(&d)) return false;
        PutTag(f);
        PutFixed(d);
        return true;
      }
      case Kind::kString: {
        PutTag(f);
        size_t start = Open();
        if (!String()) return false;
        Close(start);
        return true;
      }
      case Kind::kBytes: {
        std::string_view text;
        if (!PlainString(&text)) return false;
        PutTag(f);
        size_t start = Open();
        if (!Base64(text)) return false;
        Close(start);
        return true;
      }
      case Kind::kEnum: {
        int v = 0;
        if (!EnumValue(*f.enum_info, &v)) return false;
        PutTag(f);
        PutVarint(static_cast<uint64_t>(static_cast<int64_t>(v)));
        return true;
      }
      case Kind::kMessage: {
        PutTag(f);
        size_t start = Open();
        if (!Object(*f.message, depth + 1)) return false;
        Close(start);
        return true;
      }
      case Kind::kTimestamp: {
        std::string_view text;
        int64_t seconds = 0;
        int32_t nanos = 0;
        if (!PlainString(&text) || !Timestamp(text, &seconds, &nanos)) return false;
        PutTag(f);
        size_t start = Open();
        Put("\x08", 1);
        PutVarint(static_cast<uint64_t>(seconds));
        Put("\x10", 1);
        PutVarint(static_cast<uint64_t>(static_cast<int64_t>(nanos)));
        Close(start);
        return true;
      }
    }
    return false;
  }

  // A string token without escapes, control characters or bytes above
  // ASCII: member names, base64, enum names, times.
  bool PlainString(std::string_view* out) {
    if (!Take('"')) return false;
    const char* start = p_;
    while (p_ != end_) {
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        *out = std::string_view(start, static_cast<size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c < 0x20 || c == '\\' || c >= 0x80) return false;
      ++p_;
    }
    return false;
  }

  uint32_t Hex4() {
    if (end_ - p_ < 4) return 0xffffffff;
    uint32_t v = 0;
    auto [ptr, ec] = std::from_chars(p_, p_ + 4, v, 16);
    if (ec != std::errc() || ptr != p_ + 4) return 0xffffffff;
    p_ += 4;
    return v;
  }

  // A string token decoded onto the output: the JSON escapes, well-formed
  // UTF-8 only, \u escapes of surrogates only as a pair.
  bool String() {
    if (!Take('"')) return false;
    const char* run = p_;
    while (p_ != end_) {
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        Put(run, static_cast<size_t>(p_ - run));
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c < 0x80 && c != '\\') {
        ++p_;
        continue;
      }
      if (c >= 0x80) {
        size_t n = Utf8SequenceLength(std::string_view(p_, static_cast<size_t>(end_ - p_)), 0);
        if (n == 0) return false;
        p_ += n;
        continue;
      }
      Put(run, static_cast<size_t>(p_ - run));
      ++p_;
      if (p_ == end_) return false;
      char e = *p_++;
      switch (e) {
        case '"':
        case '\\':
        case '/': out_->push_back(e); break;
        case 'b': out_->push_back('\b'); break;
        case 'f': out_->push_back('\f'); break;
        case 'n': out_->push_back('\n'); break;
        case 'r': out_->push_back('\r'); break;
        case 't': out_->push_back('\t'); break;
        case 'u': {
          uint32_t cp = Hex4();
          if (cp > 0xffff || (cp >= 0xdc00 && cp < 0xe000)) return false;
          if (cp >= 0xd800 && cp < 0xdc00) {
            if (!Word("\\u")) return false;
            uint32_t lo = Hex4();
            if (lo < 0xdc00 || lo >= 0xe000) return false;
            cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
          }
          AppendUtf8(*out_, static_cast<char32_t>(cp));
          break;
        }
        default: return false;
      }
      run = p_;
    }
    return false;
  }

  // Canonical standard base64: padded, no bits past the last byte.
  bool Base64(std::string_view s) {
    if (s.size() % 4 != 0) return false;
    for (size_t i = 0; i < s.size(); i += 4) {
      int pad = 0;
      if (i + 4 == s.size()) pad = s[i + 3] != '=' ? 0 : s[i + 2] != '=' ? 1 : 2;
      uint32_t v = 0;
      for (size_t k = 0; k < 4; ++k) {
        int d = k < 4 - static_cast<size_t>(pad) ? B64Digit(s[i + k]) : 0;
        if (d < 0) return false;
        v = v << 6 | static_cast<uint32_t>(d);
      }
      char b[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
      if ((pad == 1 && (v & 0xff) != 0) || (pad == 2 && (v & 0xffff) != 0)) return false;
      Put(b, 3 - static_cast<size_t>(pad));
    }
    return true;
  }

  // An integer token of at most 18 digits: its digits and sign.
  bool IntegerToken(bool* negative, uint64_t* magnitude) {
    *negative = Take('-');
    if (p_ == end_ || !Digit(*p_)) return false;
    const char* start = p_;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && Digit(*p_)) ++p_;
    }
    if (p_ - start > 18) return false;
    if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E' || Digit(*p_))) return false;
    uint64_t v = 0;
    for (const char* q = start; q != p_; ++q) v = v * 10 + static_cast<uint64_t>(*q - '0');
    *magnitude = v;
    return true;
  }

  // An integer field's value, as a JSON integer or as decimal text in
  // quotes, within the field's range; its bits as the wire carries them.
  bool Integer(const FieldInfo& f, uint64_t* out) {
    bool negative = false;
    uint64_t m = 0;
    if (Take('"')) {
      if (!IntegerToken(&negative, &m) || !Take('"') || (negative && m == 0)) return false;
    } else if (!IntegerToken(&negative, &m)) {
      return false;
    }
    if (negative && m != 0 && !f.is_signed) return false;
    const uint64_t max = f.is_32 ? (f.is_signed ? INT32_MAX : UINT32_MAX) : (f.is_signed ? INT64_MAX : UINT64_MAX);
    if (m > max + (negative ? 1 : 0)) return false;
    *out = negative ? ~m + 1 : m;
    // A negative 32-bit value goes on the wire sign-extended, as it does.
    return true;
  }

  // A floating-point field's value from a JSON number, the value the
  // transcoder's reading gives: an integer token as that integer (only up
  // to 15 digits, which a double holds exactly; -0 is 0), any other token
  // correctly rounded.
  bool Floating(double* out) {
    const char* start = p_;
    bool negative = Take('-');
    if (p_ == end_ || !Digit(*p_)) return false;
    uint64_t mantissa = 0;
    int digits = 0;  // significant digits in mantissa
    int exponent = 0;
    bool integer = true;
    auto digit = [&](char c, bool fraction) {
      if (digits == 0 && c == '0') {
        if (fraction) --exponent;
        return;
      }
      if (digits < 19) {
        mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
        ++digits;
        if (fraction) --exponent;
      } else {
        digits = 99;  // too long for the quick way
      }
    };
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && Digit(*p_)) digit(*p_++, false);
    }
    if (Take('.')) {
      integer = false;
      if (p_ == end_ || !Digit(*p_)) return false;
      while (p_ != end_ && Digit(*p_)) digit(*p_++, true);
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      bool minus = Take('-');
      if (!minus) Take('+');
      if (p_ == end_ || !Digit(*p_)) return false;
      int e = 0;
      while (p_ != end_ && Digit(*p_)) {
        if (e < 10000) e = e * 10 + (*p_ - '0');
        ++p_;
      }
      exponent += minus ? -e : e;
    }
    if (p_ != end_ && Digit(*p_)) return false;
    if (integer) {
      if (digits > 15) return false;
      *out = mantissa == 0 ? 0.0 : negative ? -static_cast<double>(mantissa) : static_cast<double>(mantissa);
      return true;
    }
    if (digits <= 15 && exponent >= -22 && exponent <= 22) {
      // Both operands exact: one correctly rounded operation.
      double v = static_cast<double>(mantissa);
      v = exponent < 0 ? v / kPow10[-exponent] : v * kPow10[exponent];
      *out = negative ? -v : v;
      return true;
    }
    auto [ptr, ec] = std::from_chars(start, p_, *out);
    return ec == std::errc() && ptr == p_;
  }

  bool EnumValue(const EnumInfo& e, int* out) {
    if (At('"')) {
      std::string_view name;
      if (!PlainString(&name)) return false;
      auto it = std::lower_bound(e.by_name.begin(), e.by_name.end(), name,
                                 [](const std::pair<std::string, int>& v, std::string_view n) { return v.first < n; });
      if (it == e.by_name.end() || it->first != name) return false;
      *out = it->second;
      return true;
    }
    bool negative = false;
    uint64_t m = 0;
    if (!IntegerToken(&negative, &m) || m > (negative ? 0x80000000u : 0x7fffffffu)) return false;
    auto v = static_cast<int64_t>(m);
    *out = static_cast<int>(negative ? -v : v);
    return std::binary_search(e.numbers.begin(), e.numbers.end(), *out);
  }

  // RFC 3339 in UTC as the tool writes it, years 1 to 9999.
  static bool Timestamp(std::string_view s, int64_t* seconds, int32_t* nanos) {
    auto num = [&s](size_t at, size_t n, int* v) {
      if (at + n > s.size()) return false;
      *v = 0;
      for (size_t i = at; i < at + n; ++i) {
        if (!Digit(s[i])) return false;
        *v = *v * 10 + (s[i] - '0');
      }
      return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    if (s.size() < 20 || !num(0, 4, &y) || s[4] != '-' || !num(5, 2, &mo) || s[7] != '-' || !num(8, 2, &d) ||
        s[10] != 'T' || !num(11, 2, &h) || s[13] != ':' || !num(14, 2, &mi) || s[16] != ':' || !num(17, 2, &se))
      return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] + (mo == 2 && leap ? 1 : 0) || h > 23 || mi > 59 ||
        se > 59)
      return false;
    size_t at = 19;
    int32_t n = 0;
    if (s[at] == '.') {
      size_t digits = 0;
      for (++at; at < s.size() && Digit(s[at]); ++at, ++digits) {
        if (digits < 9) n = n * 10 + (s[at] - '0');
      }
      if (digits == 0 || digits > 9) return false;
      for (; digits < 9; ++digits) n *= 10;
    }
    if (at + 1 != s.size() || s[at] != 'Z') return false;
    *seconds = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se;
    *nanos = n;
    return true;
  }

  const char* p_;
  const char* end_;
  std::string* out_;
};

}  // namespace

bool FromProtoJsonDirect(std::string_view json, Message* message) {
  const Descriptor* d = message->GetDescriptor();
  if (d->file()->pool() != google::protobuf::DescriptorPool::generated_pool()) return false;
  const TypeInfo* t = Types().Get(d);
  if (!t->ok) return false;
  thread_local std::string wire;
  wire.clear();
  Reader r(json, &wire);
  if (!r.Document(*t)) return false;
  return message->ParseFromString(wire);
}

}  // namespace tallowin
