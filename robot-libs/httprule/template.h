// The compiler of HTTP route templates of the published HTTP-rule grammar:
//
//   Template  = "/" Segments [ Verb ] ;
//   Segments  = Segment { "/" Segment } ;
//   Segment   = "*" | "**" | LITERAL | Variable ;
//   Variable  = "{" FieldPath [ "=" Segments ] "}" ;
//   FieldPath = IDENT { "." IDENT } ;
//   Verb      = ":" LITERAL ;
//
// "*" matches one path segment, "**" the rest of the path and may only be the
// last segment; "{f}" stands for "{f=*}". A LITERAL is one or more of the
// unreserved characters (letters, digits, "-", ".", "_", "~"), "%" with two
// hexadecimal digits, and "!$&'()+,;@"; an IDENT is a letter or "_" followed
// by letters, digits and "_".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "robot-libs/utils/error.h"

namespace tallowin::httprule {

// The operations of a compiled template, each followed by its operand.
enum OpCode : int {
  kOpNop = 0,      // nothing
  kOpPush = 1,     // one segment, any text
  kOpLitPush = 2,  // the literal segment pool[operand]
  kOpPushM = 3,    // the rest of the path
  kOpConcatN = 4,  // joins the last `operand` pushed segments into one
  kOpCapture = 5,  // binds the last value to the variable pool[operand]
};

// The version of the op-code form that Compile writes.
inline constexpr int kOpCodeVersion = 1;

struct CompiledTemplate {
  int version = kOpCodeVersion;
  std::vector<int> ops;             // operation, operand, operation, operand ...
  std::vector<std::string> pool;    // literals and field paths, each once, in order of first use
  std::string verb;                 // the text after ":" or empty
  std::vector<std::string> fields;  // the variables' field paths, in order
};

// Compiles a template or says why it is refused:
// `template "/a//b": empty segment at byte 3`.
Result<CompiledTemplate> Compile(std::string_view tmpl);

}  // namespace tallowin::httprule
