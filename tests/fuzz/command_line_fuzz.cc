// The command-line parser over the tool's real command tree: the words
// (cut at NUL bytes) are parsed as the tool would parse its arguments, with
// every command's handler replaced by one that only notes that it ran. What
// the parser writes must be well-formed UTF-8 without control characters
// other than line breaks and tabs, whatever the words hold.
#include <sstream>
#include <string>
#include <vector>

#include "cmd/groups.h"
#include "fuzz_support.h"
#include "robot-libs/utils/text.h"

using namespace tallowin::fuzz;
using tallowin::command::Command;

namespace {

int ran = 0;

void Disarm(Command* c) {
  if (c->handler) c->handler = [](Command&, const std::vector<std::string>&) { ++ran; };
  if (c->error_handler)
    c->error_handler = [](Command&, const std::vector<std::string>&) {
      ++ran;
      return tallowin::Error();
    };
  for (Command* child : c->Commands()) Disarm(child);
}

void ResetFlags(Command* c) {
  for (auto* f : c->Flags().All()) f->changed = false;
  for (auto* f : c->PersistentFlags().All()) f->changed = false;
  for (Command* child : c->Commands()) ResetFlags(child);
}

Command* Root() {
  static Command* root = [] {
    Command* r = tallowin::cmd::InitRoot();
    Disarm(r);
    return r;
  }();
  return root;
}

void CheckShown(const std::string& text) {
  Check(tallowin::ValidUtf8(text), "the parser wrote bytes that are not UTF-8", text);
  for (unsigned char c : text) {
    Check(c >= 0x20 || c == '\n' || c == '\t', "the parser wrote a control character", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = size == 0 ? std::vector<std::string>{} : Parts(AsText(data, size), 64);
  Command* root = Root();
  ResetFlags(root);
  std::ostringstream out, err;
  root->SetOut(&out);
  root->SetErr(&err);
  (void)root->Execute(args);  // the parser has reported it on err
  root->SetOut(nullptr);
  root->SetErr(nullptr);
  CheckShown(out.str());
  CheckShown(err.str());
  return 0;
}
