// HTTP route templates. A template that compiles must make a route pattern
// (the check a gateway runs on the compiled form) whose variables are the
// template's fields in order; written back as a template from its
// operations, it compiles to the same operations; its literals and verb are
// printable. Every route of the generated route table is put through the
// same checks at start.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "robot-libs/httprule/pattern.h"
#include "robot-libs/httprule/template.h"
#include "schemas/frame.h"

using namespace tallowin::fuzz;
namespace hr = tallowin::httprule;

namespace {

std::string Describe(const hr::CompiledTemplate& c) {
  std::string s = "ops";
  for (int op : c.ops) s += " " + std::to_string(op);
  s += "\npool";
  for (const auto& p : c.pool) s += " [" + p + "]";
  s += "\nverb [" + c.verb + "]\nfields";
  for (const auto& f : c.fields) s += " [" + f + "]";
  return s;
}

// The template that the operations stand for, in the long form of each
// variable ("{f=*}"); empty when the operations cannot be read so.
std::string Render(const hr::CompiledTemplate& c) {
  std::vector<std::string> segments;
  for (size_t i = 0; i + 1 < c.ops.size(); i += 2) {
    const int operand = c.ops[i + 1];
    switch (c.ops[i]) {
      case hr::kOpLitPush:
        if (operand < 0 || static_cast<size_t>(operand) >= c.pool.size()) return "";
        segments.push_back(c.pool[operand]);
        break;
      case hr::kOpPush: segments.push_back("*"); break;
      case hr::kOpPushM: segments.push_back("**"); break;
      case hr::kOpConcatN: {
        if (operand <= 0 || static_cast<size_t>(operand) > segments.size() || i + 3 >= c.ops.size() ||
            c.ops[i + 2] != hr::kOpCapture) {
          return "";
        }
        const int field = c.ops[i + 3];
        if (field < 0 || static_cast<size_t>(field) >= c.pool.size()) return "";
        std::string joined;
        for (size_t k = segments.size() - operand; k < segments.size(); ++k) {
          joined += (joined.empty() ? "" : "/") + segments[k];
        }
        segments.resize(segments.size() - operand);
        segments.push_back("{" + c.pool[field] + "=" + joined + "}");
        i += 2;  // the capture
        break;
      }
      default: return "";
    }
  }
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  if (!c.verb.empty()) out += ":" + c.verb;
  return out;
}

// The checks of one template; `generated`, when given, is what the build
// compiled it to.
void CheckTemplate(std::string_view tmpl, const hr::CompiledTemplate* generated) {
  auto compiled = hr::Compile(tmpl);
  if (!compiled) {
    const std::string& msg = compiled.error().message();
    Check(msg.rfind("template \"", 0) == 0, "a refusal that does not name the template", msg);
    for (unsigned char ch : msg) Check(ch >= 0x20 && ch != 0x7f, "a control byte in the refusal", msg);
    return;
  }
  const hr::CompiledTemplate& c = *compiled;
  // Literals, field names and the verb are of printable ASCII: a NUL or
  // another control byte would be cut or misread by whoever matches them.
  for (const std::string& text : c.pool) {
    for (unsigned char ch : text) Check(ch > 0x20 && ch < 0x7f, "a literal holds a control byte", tmpl);
  }
  for (unsigned char ch : c.verb) Check(ch > 0x20 && ch < 0x7f, "the verb holds a control byte", tmpl);
  if (generated != nullptr) {
    Check(c.version == generated->version && c.ops == generated->ops && c.pool == generated->pool &&
              c.verb == generated->verb,
          "the route table differs from the template compiled now", std::string(tmpl) + "\n" + Describe(c));
  }
  for (bool colon_verb : {false, true}) {
    auto pattern = hr::NewRoutePattern(c.version, c.ops, c.pool, c.verb, {.assume_colon_verb = colon_verb});
    if (!pattern) {
      Fail("a compiled template makes no route pattern",
           std::string(tmpl) + "\n" + pattern.error().message() + "\n" + Describe(c));
    }
    Check(pattern->vars == c.fields, "the pattern's variables are not the template's fields",
          std::string(tmpl) + "\n" + Describe(c));
    Check(pattern->stack_size >= 1 && pattern->tail_len == 0, "stack or tail out of place",
          std::string(tmpl) + "\n" + Describe(c));
  }
  const std::string again = Render(c);
  auto recompiled = hr::Compile(again);
  if (!recompiled) {
    Fail("the template written back does not compile",
         std::string(tmpl) + "\n" + again + "\n" + recompiled.error().message());
  }
  Check(recompiled->ops == c.ops && recompiled->pool == c.pool && recompiled->verb == c.verb &&
            recompiled->fields == c.fields,
        "the template written back compiles to other operations",
        std::string(tmpl) + "\n" + again + "\n" + Describe(c) + "\n" + Describe(*recompiled));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  size_t routes = 0;
  for (const auto& b : tallowin::schemas::RouteBindings()) {
    hr::CompiledTemplate generated;
    generated.version = b.version;
    generated.ops = b.ops;
    generated.pool = b.pool;
    generated.verb = std::string(b.verb);
    CheckTemplate(b.path, &generated);
    ++routes;
  }
  Check(routes > 0, "the route table is empty");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckTemplate(AsText(data, size), nullptr);
  return 0;
}
