/*
 * Converts protobuf messages to and from two JSON layouts by reflection. The plain layout is
 * written by Emitter and read by ReadMessage, ReadValue and ReadMap, which call one another down
 * the message tree. The protocol-buffers layout is built by WalkMessage where Walkable allows it,
 * and otherwise by the runtime's transcoder, whose text is parsed and reordered by Rewrite. Both
 * routes fill an ordered JSON tree that is dumped with the same settings, so a change to one must
 * be mirrored in the other. The type resolver and Walkable's verdicts are shared between threads
 * behind mutexes.
 */
#include "robot-libs/protobuf/json.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/strutil.h>
#include <google/protobuf/type.pb.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/type_resolver.h>
#include <google/protobuf/util/type_resolver_util.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>

#include "robot-libs/protobuf/secrets.h"
#include "robot-libs/protobuf/utf8.h"
#include "robot-libs/utils/json.h"
#include "robot-libs/utils/text.h"

namespace tallowin {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// ---------------------------------------------------------------- base64

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Takes three bytes at a time as a 24-bit number and writes it as four 6-bit digits; one or two
// left-over bytes are filled up with zero bits and '='. The byte 'M' (0x4D) gives v = 0x4D0000,
// digits 19 and 16, and so "TQ==". The uint8_t casts keep bytes from 0x80 up from being
// sign-extended over their neighbours.
std::string Base64(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    uint32_t v = uint8_t(in[i]) << 16 | uint8_t(in[i + 1]) << 8 | uint8_t(in[i + 2]);
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  if (size_t rest = in.size() - i; rest > 0) {
    uint32_t v = uint8_t(in[i]) << 16 | (rest == 2 ? uint8_t(in[i + 1]) << 8 : 0);
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += rest == 2 ? kB64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Standard base64 with padding; line breaks are skipped.
bool Unbase64(std::string_view in, std::string* out) {
  std::string clean;
  for (char c : in)
    if (c != '\r' && c != '\n') clean += c;
  if (clean.size() % 4 != 0) return false;
  out->clear();
  for (size_t i = 0; i < clean.size(); i += 4) {
    uint32_t v = 0;
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = clean[i + k];
      int d;
      if (c == '=') {
        // Padding only at the end, in the last two places.
        if (i + 4 != clean.size() || k < 2) return false;
        d = 0;
        ++pad;
      } else {
        if (pad > 0) return false;
        const char* p = std::strchr(kB64, c);
        // strchr also finds the terminating zero of kB64, which would yield the digit 64, so a
        // zero byte in the input is refused by its own test.
        if (c == '\0' || p == nullptr) return false;
        d = static_cast<int>(p - kB64);
      }
      v = v << 6 | static_cast<uint32_t>(d);
    }
    // Each '=' stands for one byte less: "TQ==" has pad 2 and gives the single byte 0x4D. The
    // casts to char keep just the low eight bits of the shifted value.
    out->push_back(static_cast<char>(v >> 16));
    if (pad < 2) out->push_back(static_cast<char>(v >> 8));
    if (pad < 1) out->push_back(static_cast<char>(v));
  }
  return true;
}

// ---------------------------------------------------------------- plain JSON writer

// The text of a map entry's key, as both JSON forms write it.
std::string MapKeyText(const Message& entry, const FieldDescriptor* kf) {
  const Reflection* r = entry.GetReflection();
  switch (kf->cpp_type()) {
    case FieldDescriptor::CPPTYPE_STRING: return r->GetString(entry, kf);
    case FieldDescriptor::CPPTYPE_INT32: return std::to_string(r->GetInt32(entry, kf));
    case FieldDescriptor::CPPTYPE_INT64: return std::to_string(r->GetInt64(entry, kf));
    case FieldDescriptor::CPPTYPE_UINT32: return std::to_string(r->GetUInt32(entry, kf));
    case FieldDescriptor::CPPTYPE_UINT64: return std::to_string(r->GetUInt64(entry, kf));
    case FieldDescriptor::CPPTYPE_BOOL: return r->GetBool(entry, kf) ? "true" : "false";
    default: return {};
  }
}

// Writes JSON text in the layout of a general-purpose encoder: strings with
// <, > and & escaped, invalid UTF-8 replaced by U+FFFD, numbers in their
// shortest form.
class Emitter {
 public:
  explicit Emitter(const PlainJsonOptions& options) : options_(options) {}

  // Writes the set fields in declaration order and reaches nested messages through Field and
  // Value. An error stops the writing at once and leaves partial text in out_, which the callers
  // drop; each level puts its field name in front, so the final error shows the path to the bad
  // value.
  Error Message(const google::protobuf::Message& m) {
    const Descriptor* d = m.GetDescriptor();
    const Reflection* r = m.GetReflection();
    out_ += '{';
    bool first = true;
    ++depth_;
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      if (!IsSet(m, r, f)) continue;
      if (!first) out_ += ',';
      first = false;
      NewLine();
      String(f->name());
      out_ += options_.indent.empty() ? ":" : ": ";
      // The mask is written before the value is looked at, so a secret of any type becomes the
      // same string, and a NaN inside one raises no error. Unset secrets were already skipped
      // above.
      if (options_.mask_secrets && IsSecretField(f)) {
        String(kSecretMask);
        continue;
      }
      if (Error err = Field(m, r, f)) return Error::Wrap(f->name() + ": ", err);
    }
    --depth_;
    if (!first) NewLine();
    out_ += '}';
    return {};
  }

  void Null() { out_ += "null"; }
  void Raw(std::string_view s) { out_ += s; }
  void NewLine() {
    if (options_.indent.empty()) return;
    out_ += '\n';
    for (int i = 0; i < depth_; ++i) out_ += options_.indent;
  }
  void Indent(int delta) { depth_ += delta; }
  std::string Take() { return std::move(out_); }

 private:
  // Decides whether a field is written. A field that tracks presence counts as set even when it
  // holds zero; one without it counts as set when its value differs from zero or empty. So an
  // optional int32 set to 0 is written, and a plain proto3 int32 holding 0 is left out.
  static bool IsSet(const google::protobuf::Message& m, const Reflection* r, const FieldDescriptor* f) {
    if (f->is_repeated()) return r->FieldSize(m, f) > 0;
    if (f->has_presence()) return r->HasField(m, f);
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32: return r->GetInt32(m, f) != 0;
      case FieldDescriptor::CPPTYPE_INT64: return r->GetInt64(m, f) != 0;
      case FieldDescriptor::CPPTYPE_UINT32: return r->GetUInt32(m, f) != 0;
      case FieldDescriptor::CPPTYPE_UINT64: return r->GetUInt64(m, f) != 0;
      case FieldDescriptor::CPPTYPE_DOUBLE: return r->GetDouble(m, f) != 0;
      case FieldDescriptor::CPPTYPE_FLOAT: return r->GetFloat(m, f) != 0;
      case FieldDescriptor::CPPTYPE_BOOL: return r->GetBool(m, f);
      case FieldDescriptor::CPPTYPE_ENUM: return r->GetEnumValue(m, f) != 0;
      case FieldDescriptor::CPPTYPE_STRING: return !r->GetStringReference(m, f, nullptr).empty();
      case FieldDescriptor::CPPTYPE_MESSAGE: return r->HasField(m, f);
    }
    return false;
  }

  // A map field is also a repeated field of entry messages, so the map test has to come first;
  // otherwise the entries would be written as an array of key and value objects.
  Error Field(const google::protobuf::Message& m, const Reflection* r, const FieldDescriptor* f) {
    if (f->is_map()) return Map(m, r, f);
    if (f->is_repeated()) {
      int n = r->FieldSize(m, f);
      out_ += '[';
      ++depth_;
      for (int i = 0; i < n; ++i) {
        if (i > 0) out_ += ',';
        NewLine();
        if (Error err = Value(m, r, f, i)) return err;
      }
      --depth_;
      NewLine();
      out_ += ']';
      return {};
    }
    return Value(m, r, f, -1);
  }

  // Map entries as an object, keys in sorted order of their text.
  Error Map(const google::protobuf::Message& m, const Reflection* r, const FieldDescriptor* f) {
    const FieldDescriptor* kf = f->message_type()->map_key();
    const FieldDescriptor* vf = f->message_type()->map_value();
    std::vector<std::pair<std::string, const google::protobuf::Message*>> entries;
    for (int i = 0; i < r->FieldSize(m, f); ++i) {
      const google::protobuf::Message& e = r->GetRepeatedMessage(m, f, i);
      entries.emplace_back(MapKeyText(e, kf), &e);
    }
    // Sorting makes the output independent of the map's internal order. Number keys sort as text
    // too: 10 comes before 9.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out_ += '{';
    ++depth_;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) out_ += ',';
      NewLine();
      String(entries[i].first);
      out_ += options_.indent.empty() ? ":" : ": ";
      const google::protobuf::Message& e = *entries[i].second;
      if (Error err = Value(e, e.GetReflection(), vf, -1)) return err;
    }
    --depth_;
    if (!entries.empty()) NewLine();
    out_ += '}';
    return {};
  }

  // One value of a field; index -1 for a singular field.
  Error Value(const google::protobuf::Message& m, const Reflection* r, const FieldDescriptor* f, int i) {
    const bool rep = i >= 0;
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        out_ += std::to_string(rep ? r->GetRepeatedInt32(m, f, i) : r->GetInt32(m, f));
        break;
      case FieldDescriptor::CPPTYPE_INT64:
        out_ += std::to_string(rep ? r->GetRepeatedInt64(m, f, i) : r->GetInt64(m, f));
        break;
      case FieldDescriptor::CPPTYPE_UINT32:
        out_ += std::to_string(rep ? r->GetRepeatedUInt32(m, f, i) : r->GetUInt32(m, f));
        break;
      case FieldDescriptor::CPPTYPE_UINT64:
        out_ += std::to_string(rep ? r->GetRepeatedUInt64(m, f, i) : r->GetUInt64(m, f));
        break;
      case FieldDescriptor::CPPTYPE_ENUM:
        out_ += std::to_string(rep ? r->GetRepeatedEnumValue(m, f, i) : r->GetEnumValue(m, f));
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        out_ += (rep ? r->GetRepeatedBool(m, f, i) : r->GetBool(m, f)) ? "true" : "false";
        break;
      case FieldDescriptor::CPPTYPE_DOUBLE: return Number(rep ? r->GetRepeatedDouble(m, f, i) : r->GetDouble(m, f));
      case FieldDescriptor::CPPTYPE_FLOAT: return Number(rep ? r->GetRepeatedFloat(m, f, i) : r->GetFloat(m, f));
      case FieldDescriptor::CPPTYPE_STRING: {
        std::string scratch;
        const std::string& s =
            rep ? r->GetRepeatedStringReference(m, f, i, &scratch) : r->GetStringReference(m, f, &scratch);
        if (f->type() == FieldDescriptor::TYPE_BYTES) {
          String(Base64(s));
        } else {
          String(s);
        }
        break;
      }
      case FieldDescriptor::CPPTYPE_MESSAGE: return Message(rep ? r->GetRepeatedMessage(m, f, i) : r->GetMessage(m, f));
    }
    return {};
  }

  // Shortest text that reads back as the same value: fixed notation, or
  // exponent notation below 1e-6 and from 1e21 on.
  template <typename T>
  Error Number(T v) {
    // JSON has no spelling for these, so one such value makes the whole conversion fail.
    if (!std::isfinite(v)) return Error("unsupported value: " + std::string(std::isnan(v) ? "NaN" : "infinity"));
    char buf[64];
    T a = std::fabs(v);
    // The limits are taken in T and v is formatted as T, so the float 0.1 prints as 0.1 and not
    // with the extra digits of its double value. Zero is kept out of the exponent form, which its
    // size below 1e-6 would otherwise choose.
    bool exp = a != 0 && (a < T(1e-6) || a >= T(1e21));
    auto res = std::to_chars(buf, buf + sizeof buf, v, exp ? std::chars_format::scientific : std::chars_format::fixed);
    std::string s(buf, res.ptr);
    // A negative two-digit exponent loses its leading zero: e-07 is written e-7.
    size_t n = s.size();
    // to_chars writes at least two exponent digits: 1e-07 has n = 5, with 'e' at n - 4, and
    // erasing index n - 2 = 3 gives 1e-7. Exponents such as e-10 and e+21 do not match and stay as
    // they are.
    if (exp && n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
    out_ += s;
    return {};
  }

 public:
  void String(std::string_view s) { AppendJsonString(out_, s); }

 private:
  // Held by reference: the options passed in must outlive the emitter.
  const PlainJsonOptions& options_;
  std::string out_;
  // Nesting level in units of options_.indent. Each increase is undone before the closing
  // bracket's line break, which puts the bracket one level further out than its contents.
  int depth_ = 0;
};

// ---------------------------------------------------------------- plain JSON reader

// Members are read in the text's order, so that of two keys naming one field
// (the same name twice, or in two letter cases) the later wins.
using Json = nlohmann::ordered_json;

const char* KindOf(const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::null: return "null";
    default: return "a number";
  }
}

// The parser stores a non-negative integer as unsigned and a negative one as signed, so the first
// branch takes zero and up and the second the negatives. For int32_t, 2147483648 overflows in the
// first and -2147483649 in the second. A number written with a fraction or exponent, such as 3.0,
// is refused even when its value is whole, as is an integer too large for 64 bits, which the
// parser keeps as a floating-point number.
template <typename T>
Error ReadInteger(const Json& v, T* out) {
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max()))
      return Errorf("number %s overflows", v.dump().c_str());
    *out = static_cast<T>(u);
    return {};
  }
  if (v.is_number_integer()) {
    auto s = v.get<int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (s < 0) return Errorf("number %s is negative", v.dump().c_str());
      if (static_cast<uint64_t>(s) > std::numeric_limits<T>::max())
        return Errorf("number %s overflows", v.dump().c_str());
    } else {
      if (s < std::numeric_limits<T>::min() || s > std::numeric_limits<T>::max())
        return Errorf("number %s overflows", v.dump().c_str());
    }
    *out = static_cast<T>(s);
    return {};
  }
  if (v.is_number_float()) return Errorf("number %s is not an integer", v.dump().c_str());
  return Errorf("want a number, got %s", KindOf(v));
}

// Messages nested deeper than this in plain JSON input are refused, so that
// hostile input cannot exhaust the stack through a recursive type.
constexpr int kMaxDepth = 100;

Error ReadMessage(const Json& v, Message* m, int depth);

// Reads one value of field f into m: appended when f is repeated.
Error ReadValue(const Json& v, Message* m, const FieldDescriptor* f, int depth) {
  const Reflection* r = m->GetReflection();
  const bool rep = f->is_repeated();
  switch (f->cpp_type()) {
// Each expansion parses into x before touching m, so a refused number leaves the field as it was.
// Enums go through int32_t, and no check is made here that the number is declared.
#define TALLOWIN_INT_CASE(CPP, T, SET, ADD)            \
  case FieldDescriptor::CPP: {                         \
    T x{};                                             \
    if (Error err = ReadInteger<T>(v, &x)) return err; \
    if (rep)                                           \
      r->ADD(m, f, x);                                 \
    else                                               \
      r->SET(m, f, x);                                 \
    return {};                                         \
  }
    TALLOWIN_INT_CASE(CPPTYPE_INT32, int32_t, SetInt32, AddInt32)
    TALLOWIN_INT_CASE(CPPTYPE_INT64, int64_t, SetInt64, AddInt64)
    TALLOWIN_INT_CASE(CPPTYPE_UINT32, uint32_t, SetUInt32, AddUInt32)
    TALLOWIN_INT_CASE(CPPTYPE_UINT64, uint64_t, SetUInt64, AddUInt64)
    TALLOWIN_INT_CASE(CPPTYPE_ENUM, int32_t, SetEnumValue, AddEnumValue)
#undef TALLOWIN_INT_CASE
    case FieldDescriptor::CPPTYPE_DOUBLE:
    case FieldDescriptor::CPPTYPE_FLOAT: {
      if (!v.is_number()) return Errorf("want a number, got %s", KindOf(v));
      double d = v.get<double>();
      if (f->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE) {
        if (rep)
          r->AddDouble(m, f, d);
        else
          r->SetDouble(m, f, d);
      } else {
        // Checked before the cast, so that 1e39 is reported as an overflow and does not end up as
        // infinity in the message.
        if (std::fabs(d) > std::numeric_limits<float>::max()) return Errorf("number %s overflows", v.dump().c_str());
        if (rep)
          r->AddFloat(m, f, static_cast<float>(d));
        else
          r->SetFloat(m, f, static_cast<float>(d));
      }
      return {};
    }
    case FieldDescriptor::CPPTYPE_BOOL:
      if (!v.is_boolean()) return Errorf("want a boolean, got %s", KindOf(v));
      if (rep)
        r->AddBool(m, f, v.get<bool>());
      else
        r->SetBool(m, f, v.get<bool>());
      return {};
    case FieldDescriptor::CPPTYPE_STRING: {
      if (!v.is_string()) return Errorf("want a string, got %s", KindOf(v));
      std::string s = v.get<std::string>();
      if (f->type() == FieldDescriptor::TYPE_BYTES) {
        std::string raw;
        if (!Unbase64(s, &raw)) return Error("invalid base64 text");
        s = std::move(raw);
      }
      if (rep)
        r->AddString(m, f, std::move(s));
      else
        r->SetString(m, f, std::move(s));
      return {};
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      // The child is created first, so a null element of a repeated message field still adds an
      // empty message. This is the step where depth grows; the lists and maps in between do not
      // count.
      return ReadMessage(v, rep ? r->AddMessage(m, f) : r->MutableMessage(m, f), depth + 1);
  }
  return {};
}

// Adds one entry per member to those already in the map, which is not cleared first, unlike a
// list. JSON keys are text, so number keys are parsed as JSON of their own: "7" becomes 7 for an
// int32 key, while "abc" and "1.5" are refused.
Error ReadMap(const Json& v, Message* m, const FieldDescriptor* f, int depth) {
  if (!v.is_object()) return Errorf("want an object, got %s", KindOf(v));
  const Reflection* r = m->GetReflection();
  const FieldDescriptor* kf = f->message_type()->map_key();
  const FieldDescriptor* vf = f->message_type()->map_value();
  for (auto it = v.begin(); it != v.end(); ++it) {
    Message* entry = r->AddMessage(m, f);
    const Reflection* er = entry->GetReflection();
    const std::string& key = it.key();
    if (kf->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
      er->SetString(entry, kf, key);
    } else if (kf->cpp_type() == FieldDescriptor::CPPTYPE_BOOL) {
      if (key != "true" && key != "false") return Errorf("invalid map key \"%s\"", key.c_str());
      er->SetBool(entry, kf, key == "true");
    } else {
      Json k;
      try {
        k = ParseWholeJson<Json>(key);
      } catch (const std::exception&) {
        return Errorf("invalid map key \"%s\"", key.c_str());
      }
      if (Error err = ReadValue(k, entry, kf, depth)) return Errorf("invalid map key \"%s\"", key.c_str());
    }
    // The entry already exists with its key, so null leaves it with the default value.
    if (it.value().is_null()) continue;
    if (Error err = ReadValue(it.value(), entry, vf, depth)) return Error::Wrap(key + ": ", err);
  }
  return {};
}

// Merges the object into m: fields the text does not mention are left alone, and names that match
// no field are ignored. Null, even as the whole document, changes nothing and is no error.
Error ReadMessage(const Json& v, Message* m, int depth) {
  if (v.is_null()) return {};
  if (depth > kMaxDepth) return Error("messages nested too deeply");
  if (!v.is_object()) return Errorf("want an object, got %s", KindOf(v));
  const Descriptor* d = m->GetDescriptor();
  const Reflection* r = m->GetReflection();
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    // The exact name wins; only without one does the first field in declaration order that matches
    // regardless of ASCII case take the value.
    const FieldDescriptor* f = d->FindFieldByName(key);
    if (f == nullptr) {
      for (int i = 0; i < d->field_count() && f == nullptr; ++i)
        if (AsciiEqualFold(d->field(i)->name(), key)) f = d->field(i);
    }
    if (f == nullptr) continue;
    const Json& val = it.value();
    Error err;
    if (val.is_null()) {
      // Null empties lists, maps and messages, while a scalar field keeps the value it had.
      if (f->is_repeated() || f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) r->ClearField(m, f);
    } else if (f->is_map()) {
      err = ReadMap(val, m, f, depth);
    } else if (f->is_repeated()) {
      // The kind is checked before clearing, so a value that is not an array does not cost the old
      // elements. Clearing makes the array replace the list instead of extending it.
      if (!val.is_array()) {
        err = Errorf("want an array, got %s", KindOf(val));
      } else {
        r->ClearField(m, f);
        for (const Json& e : val) {
          if ((err = ReadValue(e, m, f, depth))) break;
        }
      }
    } else {
      err = ReadValue(val, m, f, depth);
    }
    if (err) return Error::Wrap(f->name() + ": ", err);
  }
  return {};
}

// ---------------------------------------------------------------- protocol-buffers JSON layout

using OrderedJson = nlohmann::ordered_json;

// Rewrites the runtime's JSON of m: members in declaration order (the
// runtime writes them in number order) and secret values masked. Members
// the walk does not know (such as "@type") keep their place after the
// fields.
void Rewrite(const Message& m, OrderedJson& j, const ProtoJsonOptions& o) {
  // Well-known types have their own JSON shape, such as a string for a Timestamp, that need not
  // match their fields, so they are left as the runtime wrote them.
  if (!j.is_object() || m.GetDescriptor()->well_known_type() != Descriptor::WELLKNOWNTYPE_UNSPECIFIED) return;
  const Descriptor* d = m.GetDescriptor();
  const Reflection* r = m.GetReflection();
  OrderedJson out = OrderedJson::object();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    // Must be the same choice of name that the transcoder was given in preserve_proto_field_names,
    // or the lookup finds nothing and the member falls among the leftovers.
    const std::string& key = o.use_proto_names ? f->name() : f->json_name();
    auto it = j.find(key);
    if (it == j.end()) {
      // With unpopulated fields written, a message field that is not set
      // (outside a oneof) is written as null.
      if (o.emit_unpopulated && !f->is_repeated() && f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE &&
          f->real_containing_oneof() == nullptr)
        out[key] = nullptr;
      continue;
    }
    OrderedJson v = std::move(*it);
    // Taking each known member out of j leaves just the unknown ones for the loop at the end.
    j.erase(it);
    if (o.mask_secrets && IsSecretField(f)) {
      // An empty secret stays visibly empty, but the test knows only null, "" and []: a number or
      // boolean is masked even when it is 0 or false.
      bool empty =
          v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) || (v.is_array() && v.empty());
      if (!empty) v = kSecretMask;
    } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (f->is_map()) {
        const FieldDescriptor* vf = f->message_type()->map_value();
        if (vf->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && v.is_object()) {
          const FieldDescriptor* kf = f->message_type()->map_key();
          for (int k = 0; k < r->FieldSize(m, f); ++k) {
            const Message& e = r->GetRepeatedMessage(m, f, k);
            auto vit = v.find(MapKeyText(e, kf));
            if (vit != v.end()) Rewrite(e.GetReflection()->GetMessage(e, vf), *vit, o);
          }
        }
      } else if (f->is_repeated()) {
        if (v.is_array())
          for (int k = 0; k < r->FieldSize(m, f) && k < static_cast<int>(v.size()); ++k)
            Rewrite(r->GetRepeatedMessage(m, f, k), v[k], o);
      } else if (r->HasField(m, f)) {
        Rewrite(r->GetMessage(m, f), v, o);
      }
    }
    out[key] = std::move(v);
  }
  for (auto& [k, v] : j.items()) out[k] = std::move(v);
  j = std::move(out);
}

// ---------------------------------------------------------------- the runtime's transcoder

// The runtime's JSON transcoder asks a type resolver for every message and
// enum type of each message it converts, and the generated pool's resolver
// builds each answer anew from the descriptors, which costs more than the
// conversion itself. This one keeps the answers; the types of the generated
// pool never change.
class CachedTypeResolver final : public google::protobuf::util::TypeResolver {
 public:
  CachedTypeResolver()
      : inner_(google::protobuf::util::NewTypeResolverForDescriptorPool(
            kTypeUrlPrefix, google::protobuf::DescriptorPool::generated_pool())) {}

  google::protobuf::util::Status ResolveMessageType(const std::string& url, google::protobuf::Type* type) override {
    return Resolve(url, type, types_, &google::protobuf::util::TypeResolver::ResolveMessageType);
  }
  google::protobuf::util::Status ResolveEnumType(const std::string& url, google::protobuf::Enum* type) override {
    return Resolve(url, type, enums_, &google::protobuf::util::TypeResolver::ResolveEnumType);
  }

  // Given to the inner resolver and used by TypeUrl; both must use the same prefix or no type is
  // found.
  static constexpr const char* kTypeUrlPrefix = "type.googleapis.com";

 private:
  template <typename T>
  google::protobuf::util::Status Resolve(
      const std::string& url, T* out, std::map<std::string, T>& cache,
      google::protobuf::util::Status (google::protobuf::util::TypeResolver::*resolve)(const std::string&, T*)) {
    // Held during the inner call as well, so a type is built once even when threads ask for it
    // together. The answer is copied into the caller's object before the lock is released.
    // Failures are not stored, so a later call asks again.
    std::lock_guard<std::mutex> lock(mu_);
    auto it = cache.find(url);
    if (it == cache.end()) {
      T made;
      google::protobuf::util::Status st = (inner_.get()->*resolve)(url, &made);
      if (!st.ok()) return st;
      it = cache.emplace(url, std::move(made)).first;
    }
    *out = it->second;
    return google::protobuf::util::Status();
  }

  std::unique_ptr<google::protobuf::util::TypeResolver> inner_;
  std::mutex mu_;
  std::map<std::string, google::protobuf::Type> types_;
  std::map<std::string, google::protobuf::Enum> enums_;
};

// The generated pool's resolver, or none for a message of another pool
// (which the runtime's own entry points then serve).
google::protobuf::util::TypeResolver* GeneratedResolver(const Message& m) {
  // A descriptor from another pool may carry a name that the generated pool lacks or defines
  // differently.
  if (m.GetDescriptor()->file()->pool() != google::protobuf::DescriptorPool::generated_pool()) return nullptr;
  // Initialized once, even with several threads, and never deleted, so conversions during program
  // exit still find it.
  static CachedTypeResolver* resolver = new CachedTypeResolver();
  return resolver;
}

std::string TypeUrl(const Message& m) {
  return std::string(CachedTypeResolver::kTypeUrlPrefix) + "/" + m.GetDescriptor()->full_name();
}

// What MessageToJsonString and JsonStringToMessage do, through the cached
// resolver.
google::protobuf::util::Status MessageToJson(const Message& m, std::string* out,
                                             const google::protobuf::util::JsonPrintOptions& po) {
  google::protobuf::util::TypeResolver* resolver = GeneratedResolver(m);
  if (resolver == nullptr) return google::protobuf::util::MessageToJsonString(m, out, po);
  return google::protobuf::util::BinaryToJsonString(resolver, TypeUrl(m), m.SerializeAsString(), out, po);
}

google::protobuf::util::Status JsonToMessage(std::string_view json, Message* m,
                                             const google::protobuf::util::JsonParseOptions& po) {
  google::protobuf::StringPiece in(json.data(), json.size());
  google::protobuf::util::TypeResolver* resolver = GeneratedResolver(*m);
  if (resolver == nullptr) return google::protobuf::util::JsonStringToMessage(in, m, po);
  std::string binary;
  google::protobuf::util::Status st =
      google::protobuf::util::JsonToBinaryString(resolver, TypeUrl(*m), in, &binary, po);
  // ParseFromString replaces what m held. When the transcoder fails, the && skips the parse and m
  // is not touched.
  if (st.ok() && !m->ParseFromString(binary)) {
    return google::protobuf::util::InvalidArgumentError("JSON transcoder produced invalid protobuf output.");
  }
  return st;
}

// ---------------------------------------------------------------- the direct walk

// The same document as the runtime's transcoder and Rewrite make, built
// straight from the message by reflection. Scalars take the JSON value that
// reading the transcoder's text would give (numbers through the runtime's
// own shortest formatting, so that the layout below prints them the same),
// so the two paths print the same bytes. Types the walk does not cover -
// maps, oneofs, well-known types other than Timestamp, proto2 files - and
// values it would not print the same (invalid UTF-8, out-of-range times) go
// through the transcoder.

// Whether every message type reachable from d is one the walk covers.
bool Walkable(const Descriptor* d) {
  static std::mutex mu;
  static std::map<const Descriptor*, bool> known;
  {
    // The lock covers the lookup and the provisional entry alone: the recursion below takes the
    // same mutex, which one thread cannot lock twice.
    std::lock_guard<std::mutex> lock(mu);
    auto it = known.find(d);
    if (it != known.end()) return it->second;
    known[d] = true;  // a type that contains itself is judged by its other fields
  }
  // oneof_decl_count also counts the hidden oneof that protobuf makes for a proto3 optional field,
  // so messages with such a field take the transcoder as well.
  bool ok = d->file()->syntax() == google::protobuf::FileDescriptor::SYNTAX_PROTO3 &&
            d->well_known_type() == Descriptor::WELLKNOWNTYPE_UNSPECIFIED && d->oneof_decl_count() == 0;
  for (int i = 0; ok && i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (f->is_map()) ok = false;
    if (ok && f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      const Descriptor* t = f->message_type();
      // Timestamp is tested before the recursion because Walkable refuses well-known types. A
      // Timestamp is therefore covered as a field but not as the top-level message.
      ok = t->well_known_type() == Descriptor::WELLKNOWNTYPE_TIMESTAMP || Walkable(t);
    }
  }
  std::lock_guard<std::mutex> lock(mu);
  known[d] = ok;
  return ok;
}

// A number as reading its text would give it: an integer without a
// fraction or exponent, else a double.
OrderedJson NumberOf(const std::string& text) {
  // Keeps the JSON kind that parsing would pick, because the dump prints a double 5 as 5.0. The
  // text "5" becomes an unsigned 5 and prints as 5, "-3" becomes a signed integer, and "0.5" a
  // double.
  if (text.find_first_of(".eE") == std::string::npos) {
    if (text[0] == '-') return OrderedJson(std::strtoll(text.c_str(), nullptr, 10));
    return OrderedJson(std::strtoull(text.c_str(), nullptr, 10));
  }
  return OrderedJson(std::strtod(text.c_str(), nullptr));
}

// JSON numbers cannot express NaN or infinity, so these become strings. A float is formatted as a
// float: 0.1f gives the text 0.1, which is then read as the double 0.1, where widening it directly
// would show digits such as 0.10000000149011612.
template <typename T>
OrderedJson FloatingOf(T v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  if constexpr (std::is_same_v<T, float>) {
    return NumberOf(google::protobuf::SimpleFtoa(v));
  } else {
    return NumberOf(google::protobuf::SimpleDtoa(v));
  }
}

// RFC 3339 in UTC with 0, 3, 6 or 9 fraction digits; false outside the
// years 1 to 9999 or for nanoseconds outside [0, 1e9).
bool TimestampText(int64_t seconds, int32_t nanos, std::string* out) {
  // The bounds are the first second of year 1 and the last second of year 9999. A refusal here
  // ends the whole walk, and ToProtoJson then uses the transcoder.
  if (seconds < -62135596800LL || seconds > 253402300799LL || nanos < 0 || nanos > 999999999) return false;
  // Rounds toward the past, where plain division would round toward zero: -1 gives days -1 and
  // rest 86399, which is 23:59:59 on 1969-12-31.
  int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  int64_t rest = seconds - days * 86400;
  // Civil date from days since 1970-01-01.
  int64_t z = days + 719468;
  // Years are counted from 1 March, which puts the leap day at the end, in eras of 400 years or
  // 146097 days. For days = 0, z = 719468 gives era 4, doe 135080, yoe 369 and y 1969; doy 306
  // gives mp 10, d 1 and m 1, and the step for January and February makes the year 1970.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  *out = buf;
  // Picks the shortest of the three lengths that loses nothing: 500000000 gives .500, 1000 gives
  // .000001 and 1500 gives .000001500.
  if (nanos != 0) {
    if (nanos % 1000000 == 0) {
      std::snprintf(buf, sizeof buf, ".%03d", nanos / 1000000);
    } else if (nanos % 1000 == 0) {
      std::snprintf(buf, sizeof buf, ".%06d", nanos / 1000);
    } else {
      std::snprintf(buf, sizeof buf, ".%09d", nanos);
    }
    *out += buf;
  }
  *out += 'Z';
  return true;
}

// One value of field f (element i of a repeated field, else -1); false when
// the walk cannot print it as the transcoder would.
bool WalkValue(const Message& m, const FieldDescriptor* f, int i, const ProtoJsonOptions& o, OrderedJson* out);

// Builds the object member by member in declaration order, the order that Rewrite gives. A false
// from a nested value is passed up to the top, and what out holds by then is partial and must be
// dropped.
bool WalkMessage(const Message& m, const ProtoJsonOptions& o, OrderedJson* out) {
  const Descriptor* d = m.GetDescriptor();
  const Reflection* r = m.GetReflection();
  *out = OrderedJson::object();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    const std::string& key = o.use_proto_names ? f->name() : f->json_name();
    OrderedJson v;
    if (f->is_repeated()) {
      int n = r->FieldSize(m, f);
      if (n == 0 && !o.emit_unpopulated) continue;
      v = OrderedJson::array();
      for (int k = 0; k < n; ++k) {
        OrderedJson e;
        if (!WalkValue(m, f, k, o, &e)) return false;
        v.push_back(std::move(e));
      }
    } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      // Walkable turns away messages with oneofs, so null can be written for an unset message
      // field without the oneof test that Rewrite needs.
      if (!r->HasField(m, f)) {
        if (o.emit_unpopulated) (*out)[key] = nullptr;
        continue;
      }
      if (!WalkValue(m, f, -1, o, &v)) return false;
    } else {
      // Without oneofs or proto2 in play, HasField on these fields is true just when the value is
      // not zero or empty.
      if (!r->HasField(m, f) && !o.emit_unpopulated) continue;
      if (!WalkValue(m, f, -1, o, &v)) return false;
    }
    if (o.mask_secrets && IsSecretField(f)) {
      // The same rule as in Rewrite; the two must agree for both paths to print the same.
      bool empty =
          v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) || (v.is_array() && v.empty());
      if (!empty) v = kSecretMask;
    }
    (*out)[key] = std::move(v);
  }
  return true;
}

bool WalkValue(const Message& m, const FieldDescriptor* f, int i, const ProtoJsonOptions& o, OrderedJson* out) {
  const Reflection* r = m.GetReflection();
  const bool rep = i >= 0;
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: *out = rep ? r->GetRepeatedInt32(m, f, i) : r->GetInt32(m, f); return true;
    case FieldDescriptor::CPPTYPE_UINT32: *out = rep ? r->GetRepeatedUInt32(m, f, i) : r->GetUInt32(m, f); return true;
    // 64-bit integers are strings in this layout, as a reader that keeps numbers as doubles loses
    // exactness above 2^53.
    case FieldDescriptor::CPPTYPE_INT64:
      *out = std::to_string(rep ? r->GetRepeatedInt64(m, f, i) : r->GetInt64(m, f));
      return true;
    case FieldDescriptor::CPPTYPE_UINT64:
      *out = std::to_string(rep ? r->GetRepeatedUInt64(m, f, i) : r->GetUInt64(m, f));
      return true;
    case FieldDescriptor::CPPTYPE_FLOAT:
      *out = FloatingOf(rep ? r->GetRepeatedFloat(m, f, i) : r->GetFloat(m, f));
      return true;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      *out = FloatingOf(rep ? r->GetRepeatedDouble(m, f, i) : r->GetDouble(m, f));
      return true;
    case FieldDescriptor::CPPTYPE_BOOL: *out = rep ? r->GetRepeatedBool(m, f, i) : r->GetBool(m, f); return true;
    case FieldDescriptor::CPPTYPE_ENUM: {
      int n = rep ? r->GetRepeatedEnumValue(m, f, i) : r->GetEnumValue(m, f);
      const google::protobuf::EnumValueDescriptor* v = f->enum_type()->FindValueByNumber(n);
      if (o.enums_as_ints || v == nullptr) {
        *out = n;
      } else {
        *out = v->name();
      }
      return true;
    }
    case FieldDescriptor::CPPTYPE_STRING: {
      std::string scratch;
      const std::string& v =
          rep ? r->GetRepeatedStringReference(m, f, i, &scratch) : r->GetStringReference(m, f, &scratch);
      if (f->type() == FieldDescriptor::TYPE_BYTES) {
        *out = Base64(v);
      } else {
        *out = v;
      }
      return true;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      const Message& sub = rep ? r->GetRepeatedMessage(m, f, i) : r->GetMessage(m, f);
      if (sub.GetDescriptor()->well_known_type() == Descriptor::WELLKNOWNTYPE_TIMESTAMP) {
        const Descriptor* td = sub.GetDescriptor();
        const Reflection* tr = sub.GetReflection();
        std::string text;
        if (!TimestampText(tr->GetInt64(sub, td->FindFieldByNumber(1)), tr->GetInt32(sub, td->FindFieldByNumber(2)),
                           &text))
          return false;
        *out = std::move(text);
        return true;
      }
      return WalkMessage(sub, o, out);
    }
  }
  return false;
}

}  // namespace

// Checks UTF-8 if asked to, then tries the direct walk; a type it does not cover or a value it
// cannot print sends the message to the transcoder.
Result<std::string> ToProtoJson(const Message& message, const ProtoJsonOptions& options) {
  if (options.strict_utf8) {
    if (const FieldDescriptor* bad = InvalidUtf8Field(message))
      return Error("string field contains invalid UTF-8: " + bad->full_name());
  }
  const int indent = options.multiline ? 2 : -1;
  // In strict mode the message was scanned above, so the short-circuit avoids a second scan. In
  // lenient mode a bad string sends the message to the transcoder instead of being an error at
  // this point.
  if (Walkable(message.GetDescriptor()) && (options.strict_utf8 || InvalidUtf8Field(message) == nullptr)) {
    OrderedJson j;
    if (WalkMessage(message, options, &j)) return j.dump(indent, ' ', false, OrderedJson::error_handler_t::replace);
  }
  return ToProtoJsonByTranscoder(message, options);
}

Result<std::string> ToProtoJsonByTranscoder(const Message& message, const ProtoJsonOptions& options) {
  if (options.strict_utf8) {
    if (const FieldDescriptor* bad = InvalidUtf8Field(message))
      return Error("string field contains invalid UTF-8: " + bad->full_name());
  }
  // The text is parsed and laid out again below, so the runtime writes it
  // without whitespace.
  google::protobuf::util::JsonPrintOptions po;
  po.add_whitespace = false;
  po.always_print_primitive_fields = options.emit_unpopulated;
  po.preserve_proto_field_names = options.use_proto_names;
  po.always_print_enums_as_ints = options.enums_as_ints;
  std::string out;
  auto status = MessageToJson(message, &out, po);
  if (!status.ok()) return Error("JSON encoding: " + std::string(status.message()));
  OrderedJson j;
  try {
    j = OrderedJson::parse(out);
  } catch (const std::exception& e) {
    return Error(std::string("JSON encoding: ") + e.what());
  }
  Rewrite(message, j, options);
  return j.dump(options.multiline ? 2 : -1, ' ', false, OrderedJson::error_handler_t::replace);
}

// A false from the direct reader is not reported; the transcoder starts over on the same text, and
// its verdict and error message are the ones returned.
Error FromProtoJson(std::string_view json, Message* message, const ProtoJsonParseOptions& options) {
  if (FromProtoJsonDirect(json, message)) return {};
  return FromProtoJsonByTranscoder(json, message, options);
}

Error FromProtoJsonByTranscoder(std::string_view json, Message* message, const ProtoJsonParseOptions& options) {
  google::protobuf::util::JsonParseOptions po;
  po.ignore_unknown_fields = options.discard_unknown;
  // The message is emptied before the conversion, so old contents do not remain when the text is
  // refused.
  message->Clear();
  auto status = JsonToMessage(json, message, po);
  if (!status.ok())
    return Error("invalid JSON for " + message->GetDescriptor()->full_name() + ": " + std::string(status.message()));
  return {};
}

Result<std::string> ToPlainJson(const Message& message, const PlainJsonOptions& options) {
  Emitter e(options);
  if (Error err = e.Message(message)) return Error::Wrap("plain JSON: ", err);
  return e.Take();
}

// Writes a JSON array in the same layout as a single message, with null for a null pointer. An
// empty vector gives null, not [].
Result<std::string> ToPlainJsonList(const std::vector<const Message*>& messages, const PlainJsonOptions& options) {
  Emitter e(options);
  if (messages.empty()) {
    e.Null();
    return e.Take();
  }
  e.Raw("[");
  // The depth is raised by hand because the array is not written by Field; it must be lowered
  // again before the closing bracket's line break.
  e.Indent(1);
  for (size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) e.Raw(",");
    e.NewLine();
    if (messages[i] == nullptr) {
      e.Null();
    } else if (Error err = e.Message(*messages[i])) {
      return Error::Wrap("plain JSON: ", err);
    }
  }
  e.Indent(-1);
  e.NewLine();
  e.Raw("]");
  return e.Take();
}

// The whole text is parsed before the message is touched, so a syntax error leaves it unchanged,
// while an error from ReadMessage can leave it partly filled. The message is not cleared first.
Error FromPlainJson(std::string_view json, Message* message) {
  Json v;
  try {
    v = ParseWholeJson<Json>(json);
  } catch (const std::exception& e) {
    return Error(std::string("invalid JSON: ") + e.what());
  }
  if (Error err = ReadMessage(v, message, 0))
    return Error::Wrap("plain JSON: " + message->GetDescriptor()->full_name() + ".", err);
  return {};
}

}  // namespace tallowin
