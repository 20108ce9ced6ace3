// The protocol-buffers JSON reader (of a message of the type the first line
// names): whatever text the direct reader takes, the runtime's transcoder
// takes too, with unknown members discarded or not, and makes the same
// message of it.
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
  std::unique_ptr<Message> direct = NewPickedMessage(&in);
  if (direct == nullptr) return 0;
  if (!tallowin::FromProtoJsonDirect(in, direct.get())) return 0;
  const std::string bytes = direct->SerializeAsString();
  for (bool discard : {true, false}) {
    std::unique_ptr<Message> runtime(direct->New());
    tallowin::ProtoJsonParseOptions po;
    po.discard_unknown = discard;
    tallowin::Error err = tallowin::FromProtoJsonByTranscoder(in, runtime.get(), po);
    Check(!err, "the direct reader takes a text the transcoder refuses", std::string(in) + "\n" + err.message());
    Check(runtime->SerializeAsString() == bytes, "the direct reader makes another message than the transcoder",
          std::string(in));
  }
  return 0;
}
