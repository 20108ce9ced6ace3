/*
 * Turns a route template into op codes in two phases. A recursive-descent parser moves one cursor
 * over the text and builds a list of segments, in which a variable holds its own nested list. Once
 * the verb, leftover text and the place of "**" have been checked, the list is emitted as
 * operation and operand pairs. An error at any level ends the compilation and carries the byte
 * offset it refers to.
 */
#include "robot-libs/httprule/template.h"

#include <cctype>
#include <string_view>

#include "robot-libs/utils/text.h"

namespace tallowin::httprule {
namespace {

// The unreserved and sub-delimiter characters of a path segment. Looked up
// in a view, not with strchr, whose search also finds the terminating NUL.
bool IsLiteralChar(char c) {
  // The cast matters where char is signed: isalnum is undefined for negative values, which bytes
  // above 127 would give.
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("-._~!$&'()+,;@").find(c) != std::string_view::npos;
}

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

struct Segment {
  enum Kind { kLiteral, kAny, kRest, kVariable } kind;
  std::string text;            // the literal, or the variable's field path
  std::vector<Segment> parts;  // a variable's segments
  // Kept because the checks after parsing report positions when the cursor has already moved on.
  size_t at = 0;               // where the segment starts in the template
};

// Serves a single Run, since pos_ only moves forward. The template is held as a view, so its text
// must outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view tmpl) : s_(tmpl) {}

  Result<CompiledTemplate> Run() {
    if (s_.empty()) return Fail("empty template", 0);
    if (s_[0] != '/') return Fail("a template begins with \"/\"", 0);
    pos_ = 1;
    std::vector<Segment> segments;
    if (Error err = ParseSegments(false, &segments)) return err;
    CompiledTemplate out;
    // A colon is not a literal character, so segment parsing halts in front of the verb:
    // "/a/b:run" leaves pos_ at 4.
    if (pos_ < s_.size() && s_[pos_] == ':') {
      ++pos_;
      size_t start = pos_;
      if (Error err = ParseLiteral(&out.verb)) return err;
      if (out.verb.empty()) return Fail("empty verb", start);
    }
    // Refuses what neither the segments nor the verb consumed, such as the second "/" in
    // "/a:run/b".
    if (pos_ != s_.size()) return Unexpected();
    if (Error err = CheckRestIsLast(segments)) return err;
    for (const Segment& seg : segments) {
      if (Error err = Emit(seg, &out)) return err;
    }
    return out;
  }

 private:
  Error Fail(const char* what, size_t at) const {
    return Errorf("template %s: %s at byte %zu", Quote(s_).c_str(), what, at);
  }

  Error Unexpected() const {
    if (pos_ >= s_.size()) return Fail("unexpected end", pos_);
    std::string what = "unexpected " + QuoteChar(s_[pos_]);
    return Fail(what.c_str(), pos_);
  }

  bool AtSegmentEnd(size_t i) const { return i >= s_.size() || s_[i] == '/' || s_[i] == ':' || s_[i] == '}'; }

  Error ParseSegments(bool in_variable, std::vector<Segment>* out) {
    for (;;) {
      Segment seg;
      if (Error err = ParseSegment(in_variable, &seg)) return err;
      out->push_back(std::move(seg));
      // Any character other than "/" ends the list without an error, and the caller decides
      // whether it fits. After a "/" another segment is required, so "/a/" fails as an empty
      // segment at byte 3.
      if (pos_ >= s_.size() || s_[pos_] != '/') return {};
      ++pos_;
    }
  }

  Error ParseSegment(bool in_variable, Segment* seg) {
    seg->at = pos_;
    if (pos_ < s_.size() && s_[pos_] == '{') {
      // This keeps nesting to one level, which the flattening in CheckRestIsLast relies on.
      if (in_variable) return Fail("a variable inside a variable", pos_);
      return ParseVariable(seg);
    }
    // At the end of the text substr gives an empty view, so no bound test is needed. A star with
    // more text behind it, as in "**a", matches neither wildcard and is refused below, since "*"
    // is not a literal character.
    if (s_.substr(pos_, 2) == "**" && AtSegmentEnd(pos_ + 2)) {
      seg->kind = Segment::kRest;
      pos_ += 2;
      return {};
    }
    if (s_.substr(pos_, 1) == "*" && AtSegmentEnd(pos_ + 1)) {
      seg->kind = Segment::kAny;
      pos_ += 1;
      return {};
    }
    seg->kind = Segment::kLiteral;
    if (Error err = ParseLiteral(&seg->text)) return err;
    if (seg->text.empty()) {
      if (AtSegmentEnd(pos_)) return Fail("empty segment", pos_);
      return Unexpected();
    }
    if (!AtSegmentEnd(pos_) || (!in_variable && pos_ < s_.size() && s_[pos_] == '}')) return Unexpected();
    return {};
  }

  // One or more literal characters; stops at the first other character.
  Error ParseLiteral(std::string* out) {
    // The result may be empty, so both callers test for that afterwards.
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '%') {
        if (pos_ + 2 >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[pos_ + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(s_[pos_ + 2]))) {
          return Fail("\"%\" without two hexadecimal digits", pos_);
        }
        // The escape is copied undecoded, so "%2F" stays three characters in the literal and does
        // not become a slash.
        out->append(s_.substr(pos_, 3));
        pos_ += 3;
        continue;
      }
      if (!IsLiteralChar(c)) break;
      out->push_back(c);
      ++pos_;
    }
    return {};
  }

  Error ParseVariable(Segment* seg) {
    seg->kind = Segment::kVariable;
    ++pos_;  // "{"
    for (;;) {
      // Each dot leads back to this test, so "a." and "a..b" are refused at the missing name.
      if (pos_ >= s_.size() || !IsIdentStart(s_[pos_])) return Fail("a field name expected", pos_);
      while (pos_ < s_.size() && IsIdentChar(s_[pos_])) seg->text.push_back(s_[pos_++]);
      if (pos_ < s_.size() && s_[pos_] == '.') {
        seg->text.push_back('.');
        ++pos_;
        continue;
      }
      break;
    }
    if (pos_ < s_.size() && s_[pos_] == '=') {
      ++pos_;
      if (Error err = ParseSegments(true, &seg->parts)) return err;
    } else {
      // With an explicit part, Emit can treat a bare variable like the others, as a join of 1.
      seg->parts.push_back(Segment{Segment::kAny, "", {}, pos_});
    }
    if (pos_ >= s_.size() || s_[pos_] != '}') {
      // Points at the opening brace, not the end of the text: "/{a=b" is reported at byte 1.
      if (pos_ >= s_.size()) return Fail("unterminated variable", seg->at);
      return Unexpected();
    }
    ++pos_;
    return {};
  }

  Error CheckRestIsLast(const std::vector<Segment>& segments) const {
    std::vector<const Segment*> flat;
    for (const Segment& seg : segments) {
      if (seg.kind != Segment::kVariable) {
        flat.push_back(&seg);
        continue;
      }
      for (const Segment& part : seg.parts) flat.push_back(&part);
    }
    for (size_t i = 0; i + 1 < flat.size(); ++i) {
      if (flat[i]->kind == Segment::kRest) return Fail("\"**\" must be the last segment", flat[i]->at);
    }
    return {};
  }

  // Literals and field paths share the pool, so both uses of "a" in "/a/{a}" get index 0.
  static int Intern(const std::string& text, CompiledTemplate* out) {
    for (size_t i = 0; i < out->pool.size(); ++i) {
      if (out->pool[i] == text) return static_cast<int>(i);
    }
    out->pool.push_back(text);
    return static_cast<int>(out->pool.size() - 1);
  }

  Error Emit(const Segment& seg, CompiledTemplate* out) const {
    auto op = [out](int code, int operand) {
      out->ops.push_back(code);
      out->ops.push_back(operand);
    };
    switch (seg.kind) {
      case Segment::kLiteral: op(kOpLitPush, Intern(seg.text, out)); return {};
      case Segment::kAny: op(kOpPush, 0); return {};
      case Segment::kRest: op(kOpPushM, 0); return {};
      case Segment::kVariable:
        for (const std::string& f : out->fields) {
          if (f == seg.text) {
            std::string what = "variable " + Quote(seg.text) + " bound twice";
            return Fail(what.c_str(), seg.at);
          }
        }
        for (const Segment& part : seg.parts) {
          if (Error err = Emit(part, out)) return err;
        }
        op(kOpConcatN, static_cast<int>(seg.parts.size()));
        op(kOpCapture, Intern(seg.text, out));
        out->fields.push_back(seg.text);
        return {};
    }
    return {};
  }

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

Result<CompiledTemplate> Compile(std::string_view tmpl) { return Parser(tmpl).Run(); }

}  // namespace tallowin::httprule
