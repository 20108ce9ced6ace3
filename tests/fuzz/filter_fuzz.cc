// Filter evaluation: a filter expression (its wire bytes, as a list request
// carries it) evaluated against a record of a type the input picks, also
// given in wire bytes. Input: the record's type name, a line break, the
// filter, NUL, the record.
#include <google/protobuf/message.h>

#include <memory>
#include <string>

#include "fuzz_support.h"
#include "message_types.h"
#include "query/filter.h"

using namespace tallowin::fuzz;
using google::protobuf::Message;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = AsText(data, size);
  std::unique_ptr<Message> record = NewPickedMessage(&in);
  if (record == nullptr) return 0;
  auto parts = Parts(in, 2);
  infoblox::api::Filtering filter;
  if (!filter.ParseFromString(parts[0])) return 0;
  if (parts.size() > 1 && !record->ParseFromString(parts[1])) return 0;

  for (tallowin::query::RecordRef ref : {tallowin::query::RecordRef(*record), tallowin::query::RecordRef(nullptr)}) {
    auto r = tallowin::query::Filter(&filter, ref);
    Check(r.ok() || !r.error().message().empty(), "a failed evaluation without a message");
    Check(r.ok() || !r.value(), "a failed evaluation that is true");
  }
  // The filter's nodes as messages, and moved into a fresh expression.
  auto r = tallowin::query::Filter(static_cast<const Message&>(filter), *record);
  (void)r;
  infoblox::api::Filtering copy;
  if (filter.has_operator_()) {
    Check(!tallowin::query::SetRoot(copy, &filter.operator_()), "SetRoot refused a logical operator");
    auto a = tallowin::query::Filter(&filter, *record), b = tallowin::query::Filter(&copy, *record);
    Check(a.ok() == b.ok() && a.value() == b.value(), "a copied filter evaluates differently");
  }
  return 0;
}
