/*
 * Renders protobuf messages as one line of text in which registered secret fields show only a
 * mask. ShortText asks CurrentPrinter for a shared printer, and BuildPrinter makes that printer
 * from the names in the secret registry, attaching a MaskPrinter to each field it can find. The
 * printer is kept between calls and rebuilt once the registry's generation has moved, so a field
 * registered late is masked from the next call on.
 */
#include "robot-libs/protobuf/text.h"

#include <google/protobuf/text_format.h>

#include <memory>
#include <mutex>

#include "robot-libs/protobuf/secrets.h"

namespace tallowin {
namespace {

using google::protobuf::Message;
using google::protobuf::TextFormat;

// Prints a secret field's value as the quoted mask, whatever its type.
class MaskPrinter : public TextFormat::FastFieldValuePrinter {
 public:
  void PrintString(const std::string&, TextFormat::BaseTextGenerator* g) const override { Mask(g); }
  void PrintBytes(const std::string&, TextFormat::BaseTextGenerator* g) const override { Mask(g); }
  void PrintInt32(int32_t, TextFormat::BaseTextGenerator* g) const override { Mask(g); }
  void PrintUInt32(uint32_t, TextFormat::BaseTextGenerator* g) const override { Mask(g); }
  void PrintInt64(int64_t, TextFormat::BaseTextGenerator* g) const override { Mask(g); }
  void PrintUInt64(uint64_t, TextFormat::BaseTextGenerator* g) const override { Mask(g); }
  void PrintFloat(float, TextFormat::BaseTextGenerator* g) const override { Mask(g); }
  void PrintDouble(double, TextFormat::BaseTextGenerator* g) const override { Mask(g); }
  void PrintBool(bool, TextFormat::BaseTextGenerator* g) const override { Mask(g); }
  void PrintEnum(int32_t, const std::string&, TextFormat::BaseTextGenerator* g) const override { Mask(g); }
  // A message-typed secret prints as `name: "***"` instead of `name { ... }`.
  void PrintMessageStart(const Message&, int, int, bool single_line, TextFormat::BaseTextGenerator* g) const override {
    g->PrintLiteral(": ");
    Mask(g);
    g->PrintLiteral(single_line ? " " : "\n");
  }
  // Returning true tells the text printer that the content has been dealt with, so it does not go
  // on to print the nested fields.
  bool PrintMessageContent(const Message&, int, int, bool, TextFormat::BaseTextGenerator*) const override {
    return true;
  }
  void PrintMessageEnd(const Message&, int, int, bool, TextFormat::BaseTextGenerator*) const override {}

 private:
  static void Mask(TextFormat::BaseTextGenerator* g) {
    g->PrintLiteral("\"");
    g->PrintString(kSecretMask);
    g->PrintLiteral("\"");
  }
};

std::shared_ptr<const TextFormat::Printer> BuildPrinter() {
  auto p = std::make_shared<TextFormat::Printer>();
  p->SetSingleLineMode(true);
  p->SetPrintMessageFieldsInIndexOrder(true);
  p->SetUseUtf8StringEscaping(true);
  p->SetExpandAny(true);
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  for (const std::string& name : SecretFields()) {
    // Finds only fields compiled into this program; a registered name from a schema that is not
    // linked in gives nullptr and is skipped.
    const google::protobuf::FieldDescriptor* f = pool->FindFieldByName(name);
    if (f != nullptr) p->RegisterFieldValuePrinter(f, new MaskPrinter);  // the printer owns it
  }
  return p;
}

std::shared_ptr<const TextFormat::Printer> CurrentPrinter() {
  static std::mutex mu;
  static std::shared_ptr<const TextFormat::Printer> printer;
  static uint64_t generation = 0;
  std::lock_guard<std::mutex> lock(mu);
  // Read before the list is copied: a registration that lands in between leaves the stored number
  // behind, which costs one more rebuild but never leaves an outdated printer in use.
  uint64_t now = SecretFieldsGeneration();
  if (!printer || generation != now) {
    printer = BuildPrinter();
    generation = now;
  }
  // The caller shares ownership, so a rebuild on another thread cannot destroy a printer that is
  // still printing.
  return printer;
}

}  // namespace

std::string ShortText(const Message& message) {
  std::string out;
  CurrentPrinter()->PrintToString(message, &out);
  // Single-line mode leaves a space after the last entry.
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string ShortText(const Message* message) { return message == nullptr ? "<nil>" : ShortText(*message); }

}  // namespace tallowin
