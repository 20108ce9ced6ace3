// The plain JSON reader of messages (of the type the first line names),
// with the writer as its oracle: JSON -> message -> plain JSON -> message ->
// plain JSON gives the same text both times, and so does the way through
// the protocol-buffers JSON form. A text holding a NUL byte never reads.
#include <google/protobuf/message.h>

#include <memory>
#include <string>

#include "fuzz_support.h"
#include "message_types.h"
#include "robot-libs/protobuf/json.h"

using namespace tallowin::fuzz;
using google::protobuf::Message;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = AsText(data, size);
  std::unique_ptr<Message> first = NewPickedMessage(&in);
  if (first == nullptr) return 0;
  if (tallowin::FromPlainJson(in, first.get())) return 0;
  // The whole text is read: no JSON text holds a NUL.
  Check(in.find('\0') == std::string_view::npos, "a text holding a NUL was read", in);

  tallowin::PlainJsonOptions plain;
  plain.mask_secrets = false;
  auto json = tallowin::ToPlainJson(*first, plain);
  if (!json.ok()) return 0;  // values the plain form cannot hold (NaN)
  std::unique_ptr<Message> second(first->New());
  tallowin::Error read = tallowin::FromPlainJson(*json, second.get());
  Check(!read, "plain JSON written does not read back", *json + "\n" + read.message());
  auto again = tallowin::ToPlainJson(*second, plain);
  Check(again.ok() && *again == *json, "plain JSON changes on a second round", *json);

  tallowin::ProtoJsonOptions proto;
  proto.mask_secrets = false;
  auto pj = tallowin::ToProtoJson(*second, proto);
  Check(pj.ok(), "protocol-buffers JSON cannot be written", pj.error().message());
  std::unique_ptr<Message> third(first->New());
  tallowin::Error pread = tallowin::FromProtoJson(*pj, third.get());
  Check(!pread, "protocol-buffers JSON written does not read back", *pj + "\n" + pread.message());
  auto via_proto = tallowin::ToPlainJson(*third, plain);
  Check(via_proto.ok() && *via_proto == *json, "protocol-buffers JSON loses a value", *json + "\n" + *pj);
  return 0;
}
