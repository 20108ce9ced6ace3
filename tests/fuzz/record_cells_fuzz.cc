// What the record store reads back from the database: cells scanned into the
// UUID column type, the column type's JSON form, and column bytes decoded as
// the encoded messages of a record's model. Input: parts separated by NUL
// bytes, the first for the UUID readers, the second for the encoded columns.
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <cctype>
#include <string>

#include "cloud/operate_poi.orm.h"
#include "cloud/operate_seg.orm.h"
#include "cloud/operate_zone.orm.h"
#include "fuzz_support.h"
#include "robot-libs/gormtype/uuid.h"

using namespace tallowin::fuzz;
using tallowin::gormtype::UUID;
using tallowin::orm::Context;
using tallowin::orm::Value;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceProtobufLogging();
  return 0;
}

namespace {

void ScanCells(const std::string& cell) {
  std::string lower = cell;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (bool bytes : {true, false}) {
    UUID u(*tallowin::UUID::Parse("ffffffff-ffff-ffff-ffff-ffffffffffff"));
    tallowin::Error e = u.Scan(bytes ? Value::Blob(cell) : Value(cell));
    if (e) {
      Check(e.message().rfind("Scan: ", 0) == 0, "a scan error without its prefix", e.message());
      continue;
    }
    if (cell.empty()) {
      Check(u.IsNil(), "an empty cell did not give the all-zero UUID");
    } else if (bytes && cell.size() == 16) {
      Check(u.Raw() == cell, "16 bytes were not taken as they are");
    } else {
      Check(u.String() == lower, "a text cell did not read as its UUID", cell);
    }
  }
  UUID j;
  if (!j.UnmarshalJSON(cell)) {
    UUID back;
    Check(!back.UnmarshalJSON(j.MarshalJSON()) && back == j, "the JSON form does not read back", j.MarshalJSON());
  }
}

// Every encoded column of a model set to the bytes: when the record reads,
// writing it again and reading that gives the same record.
template <typename R, typename M>
void DecodeColumns(const std::string& bytes) {
  M row;
  for (const auto& c : M::Table().columns) {
    if (c.kind == tallowin::orm::Kind::kBytes) *static_cast<std::string*>(c.field(&row)) = bytes;
  }
  R record;
  if (row.ToPB(Context{}, &record)) return;
  M again;
  Check(!ToORM(Context{}, record, &again), "a record read from a row does not convert back");
  R record_again;
  Check(!again.ToPB(Context{}, &record_again), "a row written from a record does not read");
  // Compared by their encodings, in which a NaN equals itself.
  std::string a, b;
  {
    google::protobuf::io::StringOutputStream sa(&a), sb(&b);
    google::protobuf::io::CodedOutputStream ca(&sa), cb(&sb);
    ca.SetSerializationDeterministic(true);
    cb.SetSerializationDeterministic(true);
    record.SerializeToCodedStream(&ca);
    record_again.SerializeToCodedStream(&cb);
  }
  Check(a == b, "a record changed on the way", record.ShortDebugString());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = Parts(AsText(data, size), 2);
  ScanCells(parts[0]);
  const std::string& blob = parts.size() > 1 ? parts[1] : parts[0];
  DecodeColumns<manage_task_map::ZoneData, manage_task_map::ZoneDataORM>(blob);
  DecodeColumns<manage_task_map::PointOfInterest, manage_task_map::PointOfInterestORM>(blob);
  DecodeColumns<manage_task_map::Seg, manage_task_map::SegORM>(blob);
  return 0;
}
