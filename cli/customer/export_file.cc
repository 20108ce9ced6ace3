/*
 * Turns the records of one zone version into a JSON document and back. On the way out,
 * buildExportFile gives each record its protobuf JSON text, and EncodeExportFile checks and
 * re-indents those texts before writeExportFile replaces the target. On the way in,
 * ParseExportFile has a Scanner check the whole document and note where the top-level members
 * stand, ReadMember cuts out their texts, and DecodeExportFile parses those into messages. The
 * helpers that walk or copy JSON check few bounds themselves, so a Scanner must have accepted the
 * text first. The kMembers table drives both directions.
 */
#include "cli/customer/export_file.h"

#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cli/customer/environments.h"
#include "robot-libs/protobuf/json.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/atomic_file.h"
#include "robot-libs/utils/text.h"

namespace tallowin::cli::customer {
namespace {

namespace mtm = ::manage_task_map;

// ---------------------------------------------------------------- scanning

constexpr int kMaxDepth = 1000;

// The four blanks JSON allows. std::isspace would also take vertical tab and form feed, and
// depends on the locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where a member of the document's top-level object stands.
struct MemberSpan {
  // Byte offsets, the end one past the last byte; the key's quotes are inside its span. In {"a":
  // 1} the key is 1 to 4 and the value 6 to 7.
  size_t key_begin, key_end, value_begin, value_end;
};

// Checks a JSON document, with the texts of the usual JSON decoders; given
// members, it notes there where each member of a top-level object stands.
class Scanner {
 public:
  // Keeps a view of s, so the bytes must outlive the scanner. Spans are appended to members, and
  // those noted before a failure stay there, so the caller must look at the Error first.
  explicit Scanner(std::string_view s, std::vector<MemberSpan>* members = nullptr) : s_(s), members_(members) {}

  // A whole document: one value and nothing but blanks after it.
  Error Document() {
    if (!Value(0)) return std::move(error_);
    SkipSpace();
    if (!AtEnd()) {
      Bad("after top-level value");
      return std::move(error_);
    }
    return {};
  }

 private:
  void SkipSpace() {
    while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
  }
  bool AtEnd() const { return pos_ >= s_.size(); }

  // Each check returns false once it has set error_.
  bool Eof() {
    error_ = Error("unexpected end of JSON input");
    return false;
  }
  // Quotes the byte at pos_, so callers rule out the end of the text first.
  bool Bad(const char* context) {
    error_ = Errorf("invalid character %s %s at offset %zu", QuoteChar(s_[pos_]).c_str(), context, pos_);
    return false;
  }

  // One value starting at the current position (after blanks); leaves the
  // position after it.
  bool Value(int depth) {
    SkipSpace();
    if (AtEnd()) return Eof();
    // Value recurses through Object and Array, so this limit bounds the stack a deeply nested
    // document can use. The outermost value has depth 0, hence 1001 nested arrays pass and one
    // more fails.
    if (depth > kMaxDepth) {
      error_ = Errorf("exceeded max depth of %d at offset %zu", kMaxDepth, pos_);
      return false;
    }
    char c = s_[pos_];
    switch (c) {
      case '{': return Object(depth);
      case '[': return Array(depth);
      case '"': return String();
      case 't': return Literal("true");
      case 'f': return Literal("false");
      case 'n': return Literal("null");
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return Number();
        return Bad("looking for beginning of value");
    }
  }

  bool Object(int depth) {
    ++pos_;
    SkipSpace();
    if (AtEnd()) return Eof();
    if (s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipSpace();
      if (AtEnd()) return Eof();
      // Reached after a comma too, so {"a":1,} fails here at the closing brace: a comma must be
      // followed by another key.
      if (s_[pos_] != '"') return Bad("looking for beginning of object key string");
      MemberSpan span{pos_, 0, 0, 0};
      if (!String()) return false;
      span.key_end = pos_;
      SkipSpace();
      if (AtEnd()) return Eof();
      if (s_[pos_] != ':') return Bad("after object key");
      ++pos_;
      SkipSpace();
      // Value would skip the blanks itself, but the span has to start at the value's first byte,
      // since ReadMember tells the value's type from it.
      span.value_begin = pos_;
      if (!Value(depth + 1)) return false;
      // Taken before the blanks that follow are skipped; ReadMember's integer parse must consume
      // the whole span and would refuse a trailing blank.
      span.value_end = pos_;
      // Depth is 0 just for an object that is itself the document. Objects inside a top-level
      // array are at depth 1 or more and leave no spans.
      if (depth == 0 && members_ != nullptr) members_->push_back(span);
      SkipSpace();
      if (AtEnd()) return Eof();
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return Bad("after object key:value pair");
    }
  }

  bool Array(int depth) {
    ++pos_;
    SkipSpace();
    if (AtEnd()) return Eof();
    if (s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      // After a comma this asks for another value, so [1,] fails at the bracket with "looking for
      // beginning of value".
      if (!Value(depth + 1)) return false;
      SkipSpace();
      if (AtEnd()) return Eof();
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return Bad("after array element");
    }
  }

  bool String() {
    ++pos_;
    while (!AtEnd()) {
      // Unsigned, so that bytes from 0x80 up are not taken for control characters where char is
      // signed. Their UTF-8 is not checked here.
      unsigned char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return Bad("in string literal");
      if (c == '\\') {
        ++pos_;
        if (AtEnd()) return Eof();
        char e = s_[pos_];
        if (e == 'u') {
          for (int i = 1; i <= 4; ++i) {
            if (pos_ + i >= s_.size()) {
              pos_ = s_.size();
              return Eof();
            }
            if (!std::isxdigit(static_cast<unsigned char>(s_[pos_ + i]))) {
              pos_ += i;
              return Bad("in \\u hexadecimal character escape");
            }
          }
          // From the u past its four digits; continue avoids the extra step at the bottom of the
          // loop.
          pos_ += 5;
          continue;
        }
        // strchr also finds the terminating NUL of its list, so a NUL byte after the backslash
        // needs its own test to be refused.
        if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') return Bad("in string escape code");
      }
      ++pos_;
    }
    return Eof();
  }

  bool Literal(std::string_view word) {
    for (size_t i = 0; i < word.size(); ++i, ++pos_) {
      if (AtEnd()) return Eof();
      if (s_[pos_] != word[i]) return Bad("in literal");
    }
    return true;
  }

  bool Number() {
    auto digit = [this] { return !AtEnd() && s_[pos_] >= '0' && s_[pos_] <= '9'; };
    if (s_[pos_] == '-') {
      ++pos_;
      if (AtEnd()) return Eof();
    }
    // A leading zero stands alone. In 01 the number ends after the 0, and the caller then reports
    // the 1 as an invalid character, "after top-level value" if the number is the whole document.
    if (s_[pos_] == '0') {
      ++pos_;
    } else if (digit()) {
      while (digit()) ++pos_;
    } else {
      return Bad("in numeric literal");
    }
    if (!AtEnd() && s_[pos_] == '.') {
      ++pos_;
      if (AtEnd()) return Eof();
      if (!digit()) return Bad("after decimal point in numeric literal");
      while (digit()) ++pos_;
    }
    if (!AtEnd() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (!AtEnd() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (AtEnd()) return Eof();
      if (!digit()) return Bad("in exponent of numeric literal");
      while (digit()) ++pos_;
    }
    return true;
  }

  std::string_view s_;
  std::vector<MemberSpan>* members_;
  size_t pos_ = 0;
  Error error_;
};

// Walking text the Scanner has checked: the positions after blanks and
// after the value that starts at i.
size_t SkipSpace(std::string_view s, size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}
// Takes the index of the opening quote and returns the one past the closing quote. In "a\"b" the
// quote at 3 has one backslash before it and is passed over; the quote at 5 has none, so the
// result is 6. Two backslashes before a quote are an escaped backslash, and that quote does close.
size_t SkipString(std::string_view s, size_t i) {
  for (++i;;) {
    size_t quote = s.find('"', i);
    size_t run = quote;  // the backslashes before it: an odd number escapes it
    while (run > i && s[run - 1] == '\\') --run;
    if ((quote - run) % 2 == 0) return quote + 1;
    i = quote + 1;
  }
}
// The bytes that matter in walking a container: quotes and brackets.
constexpr std::array<bool, 256> kStructural = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("\"{}[]")) t[c] = true;
  return t;
}();
// Returns the index just past the value at i, which must not be a blank. A scalar runs up to the
// next blank, comma or closing bracket, or to the end of the text.
size_t SkipValue(std::string_view s, size_t i) {
  char c = s[i];
  if (c == '"') return SkipString(s, i);
  if (c != '{' && c != '[') {
    while (i < s.size() && !IsSpace(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
    return i;
  }
  // Braces and brackets share one counter, which is enough because the Scanner has matched them.
  // For {"a":[1]} it goes 1, 2, 1, 0 and the result is 9.
  int depth = 0;
  do {
    while (!kStructural[static_cast<unsigned char>(s[i])]) ++i;
    c = s[i];
    if (c == '"') {
      // Strings are jumped whole, so a bracket inside one is not counted.
      i = SkipString(s, i);
      continue;
    }
    depth += c == '{' || c == '[' ? 1 : -1;
    ++i;
  } while (depth > 0);
  return i;
}

// ---------------------------------------------------------------- writing

// Copies the body of a string token (quotes included) with <, >, &, U+2028
// and U+2029 escaped; everything else, escapes included, stays as it is.
void CopyString(std::string_view tok, std::string* out) {
  for (size_t i = 0; i < tok.size(); ++i) {
    char c = tok[i];
    if (c == '<') {
      *out += "\\u003c";
    } else if (c == '>') {
      *out += "\\u003e";
    } else if (c == '&') {
      *out += "\\u0026";
    } else if (c == '\xe2' && i + 2 < tok.size() && tok[i + 1] == '\x80' &&
               (tok[i + 2] == '\xa8' || tok[i + 2] == '\xa9')) {
      *out += tok[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      // With the loop's own step this passes all three bytes of the UTF-8 sequence.
      i += 2;
    } else {
      // A backslash and the byte after it are copied as a pair. The token ends in its quote, so
      // there is a byte to read after any backslash.
      if (c == '\\') *out += tok[i++];
      *out += tok[i];
    }
  }
}

void NewLine(std::string* out, int depth) {
  *out += '\n';
  out->append(static_cast<size_t>(depth) * 2, ' ');
}

// Writes one valid JSON value re-indented at `depth`: two spaces per level,
// one member or element per line, empty objects and arrays as {} and [].
void Reindent(std::string_view v, int depth, std::string* out) {
  // Set after an opening bracket until the next token shows whether the container is empty. A
  // closing bracket right after it gives {} or []; any other token first gets its line break.
  bool needIndent = false;
  for (size_t i = 0; i < v.size();) {
    char c = v[i];
    if (IsSpace(c)) {
      ++i;
      continue;
    }
    bool closing = c == '}' || c == ']';
    // Depth was already raised at the opening bracket, so the first member lands one level further
    // in.
    if (needIndent && !closing) {
      NewLine(out, depth);
      needIndent = false;
    }
    if (c == '{' || c == '[') {
      *out += c;
      ++depth;
      needIndent = true;
      ++i;
    } else if (closing) {
      // Lowered before the line break, so the closing bracket lines up with the line that opened
      // it.
      --depth;
      if (needIndent) {
        needIndent = false;
      } else {
        NewLine(out, depth);
      }
      *out += c;
      ++i;
    } else if (c == ',') {
      *out += ',';
      NewLine(out, depth);
      ++i;
    } else if (c == ':') {
      *out += ": ";
      ++i;
    } else if (c == '"') {
      // Finds the closing quote by stepping two bytes over a backslash pair, so an escaped quote
      // does not end the token.
      size_t j = i + 1;
      while (v[j] != '"') j += v[j] == '\\' ? 2 : 1;
      CopyString(v.substr(i, j + 1 - i), out);
      i = j + 1;
    } else {
      // A number, true, false or null is copied byte for byte, so digits and exponents keep their
      // spelling.
      size_t j = i;
      while (j < v.size() && !IsSpace(v[j]) && std::strchr(",:{}[]\"", v[j]) == nullptr) ++j;
      out->append(v.substr(i, j - i));
      i = j;
    }
  }
}

// A plain text as a JSON string: the usual escapes, <, >, &, U+2028 and
// U+2029 escaped, each byte of invalid UTF-8 as U+FFFD.
void WriteString(std::string_view s, std::string* out) {
  *out += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if (c < 0x80) {
      switch (c) {
        case '"': *out += "\\\""; break;
        case '\\': *out += "\\\\"; break;
        case '\n': *out += "\\n"; break;
        case '\r': *out += "\\r"; break;
        case '\t': *out += "\\t"; break;
        case '<': *out += "\\u003c"; break;
        case '>': *out += "\\u003e"; break;
        case '&': *out += "\\u0026"; break;
        default:
          if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            *out += b;
          } else {
            *out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    size_t n = Utf8SequenceLength(s, i);
    if (n == 0) {
      *out += "\xef\xbf\xbd";
      ++i;
      continue;
    }
    if (n == 3 && s[i] == '\xe2' && s[i + 1] == '\x80' && (s[i + 2] == '\xa8' || s[i + 2] == '\xa9')) {
      *out += s[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
    } else {
      out->append(s.substr(i, n));
    }
    i += n;
  }
  *out += '"';
}
// ---------------------------------------------------------------- reading

// The text of a valid JSON string token, its escapes resolved (a lone
// surrogate becomes U+FFFD).
std::string DecodeString(std::string_view tok) {
  std::string out;
  out.reserve(tok.size());  // escapes only shorten the text
  // Reads the four hex digits at the given index. The result of from_chars goes unchecked because
  // the Scanner has already required them.
  auto hex4 = [&tok](size_t at) {
    uint32_t v = 0;
    std::from_chars(tok.data() + at, tok.data() + at + 4, v, 16);
    return v;
  };
  // Starts after the opening quote and stops before the closing one.
  for (size_t i = 1; i + 1 < tok.size(); ++i) {
    char c = tok[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    char e = tok[++i];
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        uint32_t cp = hex4(i + 1);
        i += 4;
        if (cp >= 0xd800 && cp < 0xdc00 && i + 6 < tok.size() && tok[i + 1] == '\\' && tok[i + 2] == 'u') {
          uint32_t lo = hex4(i + 3);
          if (lo >= 0xdc00 && lo < 0xe000) {
            cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
            i += 6;
          }
        }
        if (cp >= 0xd800 && cp < 0xe000) cp = 0xfffd;
        AppendUtf8(out, static_cast<char32_t>(cp));
        break;
      }
      default: out += e;
    }
  }
  return out;
}

// Names a value's type by its first byte. In checked text what falls to the default is a digit or
// a minus sign.
const char* KindOf(char first) {
  switch (first) {
    case '{': return "object";
    case '[': return "array";
    case '"': return "string";
    case 't':
    case 'f': return "bool";
    case 'n': return "null";
    default: return "number";
  }
}

// kText is a JSON string held decoded, kRecord one value held as raw JSON text, and kRecords an
// array whose elements are held as raw texts.
enum class Kind { kVersion, kText, kRecord, kRecords };

// One outer member and where it lives in MapExportFile. text is set for kText and kRecord, list
// for kRecords, and neither for kVersion. A new table entry is enough for the document's syntax,
// but buildExportFile and DecodeExportFile name the record members one by one and need their own
// line.
struct Member {
  const char* key;
  Kind kind;
  std::string MapExportFile::*text = nullptr;
  RecordTexts MapExportFile::*list = nullptr;
};

// The members in the order they are written.
const Member kMembers[] = {
    {"version", Kind::kVersion},
    {"exported_at", Kind::kText, &MapExportFile::ExportedAt},
    {"source_env", Kind::kText, &MapExportFile::SourceEnv},
    {"zone_data", Kind::kRecord, &MapExportFile::ZoneData},
    {"zone_info", Kind::kRecord, &MapExportFile::ZoneInfo},
    {"zone_verification", Kind::kRecord, &MapExportFile::ZoneVerification},
    {"pois", Kind::kRecords, nullptr, &MapExportFile::Pois},
    {"segs", Kind::kRecords, nullptr, &MapExportFile::Segs},
    {"seg_poi_relations", Kind::kRecords, nullptr, &MapExportFile::SegPoiRelations},
    {"edit_layouts", Kind::kRecords, nullptr, &MapExportFile::EditLayouts},
    {"compartment_controller", Kind::kRecord, &MapExportFile::CompartmentController},
    {"compartment_maps", Kind::kRecords, nullptr, &MapExportFile::CompartmentMaps},
    {"tracks", Kind::kRecords, nullptr, &MapExportFile::Tracks},
};

// Members left out of the document when empty. Another record member that is empty is written as
// null instead.
bool Optional(const Member& m) {
  return m.text == &MapExportFile::ZoneVerification || m.text == &MapExportFile::CompartmentController;
}

Error TypeError(const char* want, std::string_view key, std::string_view value) {
  return Errorf("cannot unmarshal %s into member \"%s\" (want %s)", KindOf(value[0]), std::string(key).c_str(), want);
}

// Reads one member's value (a valid JSON text) into the file.
Error ReadMember(const Member& m, std::string_view value, MapExportFile* file) {
  char first = value[0];
  switch (m.kind) {
    case Kind::kVersion: {
      if (first == 'n') return {};
      // KindOf returns a char pointer, so the string_view makes this compare text rather than
      // addresses. A fraction or exponent is refused even if the number is whole, such as 1.0 or
      // 1e0.
      if (std::string_view(KindOf(first)) != "number" || value.find_first_of(".eE") != std::string_view::npos)
        return TypeError("an integer", m.key, value);
      int64_t v = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      // What remains is an optional minus and digits, so a failure here means a number beyond
      // int64_t, such as 9223372036854775808.
      if (ec != std::errc() || end != value.data() + value.size())
        return Errorf("cannot unmarshal number %s into member \"version\" (out of range)", std::string(value).c_str());
      file->Version = v;
      return {};
    }
    case Kind::kText:
      if (first == 'n') return {};
      if (first != '"') return TypeError("a string", m.key, value);
      file->*m.text = DecodeString(value);
      return {};
    // A null is kept as the text null, so the member is not empty, and unmarshalPB refuses it
    // later as not being an object.
    case Kind::kRecord: file->*m.text = std::string(value); return {};
    case Kind::kRecords: {
      RecordTexts& list = file->*m.list;
      // Comes before the null test, so a later null or array replaces the elements of an earlier
      // duplicate.
      list.clear();
      if (first == 'n') return {};
      if (first != '[') return TypeError("an array", m.key, value);
      // The array's own length is an upper bound for its elements together, so the text buffer
      // does not grow during the walk.
      list.reserve(value.size());  // checked already: walk the elements
      // For [1, 2] the walk takes 1 to 2, steps over the comma and blank to 4, takes 4 to 5, and
      // stops at the closing bracket.
      for (size_t i = SkipSpace(value, 1); value[i] != ']';) {
        size_t end = SkipValue(value, i);
        list.push_back(value.substr(i, end - i));
        i = SkipSpace(value, end);
        if (value[i] == ',') i = SkipSpace(value, i + 1);
      }
      return {};
    }
  }
  return {};
}

// ---------------------------------------------------------------- decoding

template <typename T>
Error DecodeList(const RecordTexts& texts, const char* what, std::vector<T>* out) {
  out->reserve(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    // The record is decoded in place in the vector, so after a failure the list ends in an
    // unfinished one and callers must discard it. The index counts from zero: poi[2] is the third.
    if (Error err = unmarshalPB(texts[i], &out->emplace_back()))
      return Error::Wrap(Errorf("unmarshal %s[%zu]: ", what, i).message(), err);
  }
  return {};
}

template <typename T>
Error EncodeList(const std::vector<T>& records, const char* what, RecordTexts* out) {
  // Appends without clearing, so out has to come in empty.
  for (const T& r : records) {
    auto text = marshalPB(r);
    if (!text.ok()) return Error::Wrap(std::string("marshal ") + what + ": ", text.error());
    out->push_back(*text);
  }
  return {};
}

// Formats the time with its UTC offset, or Z when the offset is zero.
std::string LocalTime(std::time_t now) {
  std::tm tm{};
  localtime_r(&now, &tm);
  char b[64];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = b;
  long off = tm.tm_gmtoff;
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  // The sign is taken first and the division done on the positive value, so that hours and minutes
  // do not both carry a minus. An offset of -12600 seconds gives 12600 / 3600 = 3 and 210 % 60 =
  // 30, written -03:30.
  if (off < 0) off = -off;
  std::snprintf(b, sizeof b, "%c%02ld:%02ld", sign, off / 3600, off / 60 % 60);
  return out + b;
}

}  // namespace

// The line layout chosen here is not final: EncodeExportFile re-indents the text to its depth in
// the document.
Result<std::string> marshalPB(const google::protobuf::Message& record) {
  ProtoJsonOptions o;
  o.multiline = true;
  o.emit_unpopulated = true;
  o.mask_secrets = false;
  o.strict_utf8 = true;
  return ToProtoJson(record, o);
}

// Looks at the first byte that is not a blank before handing over to the protobuf parser, so null,
// arrays and scalars get an error naming their type. An empty text fails too, which is how a
// document without zone_data, accepted by ParseExportFile, is refused in DecodeExportFile.
Error unmarshalPB(std::string_view json, google::protobuf::Message* record) {
  size_t i = 0;
  while (i < json.size() && IsSpace(json[i])) ++i;
  if (i == json.size()) return Error("unexpected end of JSON input");
  if (json[i] != '{') return Errorf("want a JSON object, got %s", KindOf(json[i]));
  ProtoJsonParseOptions po;
  po.discard_unknown = true;
  return FromProtoJson(json, record, po);
}

// A verification or controller that is not set leaves its text empty, which EncodeExportFile takes
// as the sign to omit the member.
Result<MapExportFile> buildExportFile(int sourceEnv, const ZoneRecords& r, std::time_t now) {
  MapExportFile f;
  f.Version = kExportFileVersion;
  f.ExportedAt = LocalTime(now);
  f.SourceEnv = envName(sourceEnv);
  auto one = [](const google::protobuf::Message& m, const char* what, std::string* out) -> Error {
    auto text = marshalPB(m);
    if (!text.ok()) return Error::Wrap(std::string("marshal ") + what + ": ", text.error());
    *out = std::move(*text);
    return {};
  };
  if (Error err = one(r.zone_data, "zone_data", &f.ZoneData)) return err;
  if (Error err = one(r.zone_info, "zone_info", &f.ZoneInfo)) return err;
  if (r.verification) {
    if (Error err = one(*r.verification, "zone_verification", &f.ZoneVerification)) return err;
  }
  if (Error err = EncodeList(r.pois, "poi", &f.Pois)) return err;
  if (Error err = EncodeList(r.segs, "seg", &f.Segs)) return err;
  if (Error err = EncodeList(r.seg_poi_relations, "seg_poi_relation", &f.SegPoiRelations)) return err;
  if (Error err = EncodeList(r.edit_layouts, "edit_layout", &f.EditLayouts)) return err;
  if (r.controller) {
    if (Error err = one(*r.controller, "compartment_controller", &f.CompartmentController)) return err;
  }
  if (Error err = EncodeList(r.compartments, "compartment_data", &f.CompartmentMaps)) return err;
  if (Error err = EncodeList(r.tracks, "track_data", &f.Tracks)) return err;
  return f;
}

Result<std::string> EncodeExportFile(const MapExportFile& f) {
  std::string out = "{";
  bool first = true;
  // The comma belongs to the member that follows it, because an optional member may be skipped and
  // a comma written after the previous one could be left dangling.
  auto key = [&](const char* k) {
    if (!first) out += ',';
    first = false;
    NewLine(&out, 1);
    WriteString(k, &out);
    out += ": ";
  };
  auto record = [&](std::string_view text, int depth) -> Error {
    // Tested before the scan, which would refuse an empty text as an unexpected end of input.
    if (text.empty()) {
      out += "null";
      return {};
    }
    // Must come before Reindent, which looks for a closing quote without a bounds check and relies
    // on matched brackets.
    Scanner s(text);
    if (Error err = s.Document()) return Error::Wrap("json marshal: ", err);
    Reindent(text, depth, &out);
    return {};
  };
  for (const Member& m : kMembers) {
    switch (m.kind) {
      case Kind::kVersion:
        key(m.key);
        out += std::to_string(f.Version);
        break;
      case Kind::kText:
        key(m.key);
        WriteString(f.*m.text, &out);
        break;
      case Kind::kRecord:
        if (Optional(m) && (f.*m.text).empty()) break;
        key(m.key);
        if (Error err = record(f.*m.text, 1)) return err;
        break;
      case Kind::kRecords: {
        key(m.key);
        const auto& list = f.*m.list;
        // Without this case an empty list would be written with a line break between its brackets.
        if (list.empty()) {
          out += "[]";
          break;
        }
        out += '[';
        for (size_t i = 0; i < list.size(); ++i) {
          if (i > 0) out += ',';
          NewLine(&out, 2);
          // Elements stand two levels in: the record's braces are indented by four spaces and its
          // members by six.
          if (Error err = record(list[i], 2)) return err;
        }
        NewLine(&out, 1);
        out += ']';
        break;
      }
    }
  }
  NewLine(&out, 0);
  out += '}';
  return out;
}

Error writeExportFile(const MapExportFile& file, const std::string& path) {
  // Encoding comes first, so a record text that is not valid JSON fails before anything is
  // written.
  auto bytes = EncodeExportFile(file);
  if (!bytes.ok()) return bytes.error();
  // 0644 as the file-creation mask reduces it.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // A mask of 022 leaves 0644 unchanged; 077 reduces it to 0600.
  return WriteFileAtomically(path, *bytes, 0644 & ~mask);
}

Result<MapExportFile> ParseExportFile(std::string_view bytes) {
  std::vector<MemberSpan> members;
  Scanner doc(bytes, &members);
  if (Error err = doc.Document()) return Error::Wrap("json unmarshal: ", err);
  MapExportFile f;
  // In range, because Document has just found a value after the leading blanks.
  char top = bytes[SkipSpace(bytes, 0)];
  // A document that is just null sets no members, so it is reported like {} with version 0.
  if (top == 'n') return Errorf("unsupported export file version: %lld", static_cast<long long>(f.Version));
  if (top != '{') return Errorf("json unmarshal: cannot unmarshal %s into an export file", KindOf(top));
  for (const MemberSpan& span : members) {
    std::string key = DecodeString(bytes.substr(span.key_begin, span.key_end - span.key_begin));
    const Member* found = nullptr;
    for (const Member& mm : kMembers) {
      if (AsciiEqualFold(mm.key, key)) found = &mm;
    }
    if (found == nullptr) continue;
    std::string_view value = bytes.substr(span.value_begin, span.value_end - span.value_begin);
    if (Error err = ReadMember(*found, value, &f)) return Error::Wrap("json unmarshal: ", err);
  }
  // Checked after the loop because version may stand anywhere in the object. A member of the wrong
  // type is therefore reported ahead of an unsupported version.
  if (f.Version != kExportFileVersion)
    return Errorf("unsupported export file version: %lld", static_cast<long long>(f.Version));
  return f;
}

Result<MapExportFile> readExportFile(const std::string& path) {
  // One buffer of the file's size, parsed in place and gone once the
  // members are taken out of it.
  auto file = ReadSmallFile(path, kMaxExportFileSize);
  if (!file.ok()) return Error::Wrap("read file: ", file.error());
  // ParseExportFile copies what it keeps into the strings of the result, so nothing there points
  // into the buffer released on return.
  return ParseExportFile(file->data);
}

Result<ZoneRecords> DecodeExportFile(const MapExportFile& f, std::ostream& out) {
  ZoneRecords r;
  if (Error err = unmarshalPB(f.ZoneData, &r.zone_data)) return Error::Wrap("unmarshal zone_data: ", err);
  if (Error err = unmarshalPB(f.ZoneInfo, &r.zone_info)) return Error::Wrap("unmarshal zone_info: ", err);
  if (!f.ZoneVerification.empty()) {
    // Decoded into a local and moved only on success, so a failed parse leaves r.verification
    // unset rather than half filled.
    mtm::ZoneVerification v;
    if (Error err = unmarshalPB(f.ZoneVerification, &v)) {
      out << "warning: unmarshal zone_verification failed: " << err.message() << " (skipping)\n";
    } else {
      r.verification = std::move(v);
    }
  }
  if (Error err = DecodeList(f.Pois, "poi", &r.pois)) return err;
  if (Error err = DecodeList(f.Segs, "seg", &r.segs)) return err;
  if (Error err = DecodeList(f.SegPoiRelations, "seg_poi_relation", &r.seg_poi_relations)) return err;
  if (Error err = DecodeList(f.EditLayouts, "edit_layout", &r.edit_layouts)) return err;
  // Absent is fine, but a controller that is present and does not decode fails the whole call,
  // unlike the verification above.
  if (!f.CompartmentController.empty()) {
    mtm::CompartmentDataController c;
    if (Error err = unmarshalPB(f.CompartmentController, &c))
      return Error::Wrap("unmarshal compartment_controller: ", err);
    r.controller = std::move(c);
  }
  if (Error err = DecodeList(f.CompartmentMaps, "compartment_data", &r.compartments)) return err;
  if (Error err = DecodeList(f.Tracks, "track", &r.tracks)) return err;
  return r;
}

}  // namespace tallowin::cli::customer
