// What the record store reads back from the database: cells scanned into the
// UUID column type, the column type's JSON form, and column bytes decoded as
// the encoded messages of a record's model; and what it writes: a record
// whose every text field, at any depth, holds the same text converts to a
// row only when the text is UTF-8, and that row reads back as the record.
// Input: parts separated by NUL bytes, the first for the UUID readers and
// the texts, the second for the encoded columns.
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <cctype>
#include <string>

#include "cloud/operate_daily_report.orm.h"
#include "cloud/operate_poi.orm.h"
#include "cloud/operate_seg.orm.h"
#include "cloud/operate_zone.orm.h"
#include "fuzz_support.h"
#include "robot-libs/gormtype/uuid.h"
#include "robot-libs/utils/text.h"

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

// Sets every text field of m and of the messages below it (one entry of
// each list) to text; identifiers, times and durations are left absent.
void SetTexts(google::protobuf::Message* m, const std::string& text, int depth) {
  using google::protobuf::FieldDescriptor;
  const google::protobuf::Reflection* r = m->GetReflection();
  const google::protobuf::Descriptor* d = m->GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (f->type() == FieldDescriptor::TYPE_STRING) {
      f->is_repeated() ? r->AddString(m, f, text) : r->SetString(m, f, text);
    } else if (f->type() == FieldDescriptor::TYPE_MESSAGE && depth < 4) {
      const std::string& type = f->message_type()->full_name();
      if (type == "utils.UUID" || type == "google.protobuf.Timestamp" || type == "google.protobuf.Duration") continue;
      SetTexts(f->is_repeated() ? r->AddMessage(m, f) : r->MutableMessage(m, f), text, depth + 1);
    }
  }
}

template <typename R, typename M>
void WriteTexts(const std::string& text) {
  R record;
  SetTexts(&record, text, 0);
  M row;
  tallowin::Error e = ToORM(Context{}, record, &row);
  if (!tallowin::ValidUtf8(text)) {
    Check(e && e.message().find("contains invalid UTF-8") != std::string::npos, "a text that is not UTF-8 was stored",
          e.message());
    return;
  }
  Check(!e, "a record of UTF-8 texts was refused", e.message());
  // Read back (absent identifiers now present, all zero) and written again,
  // it is the same row: no text changed on the way.
  R back;
  Check(!row.ToPB(Context{}, &back), "a row written from a record does not read");
  M again;
  Check(!ToORM(Context{}, back, &again) && again == row, "a record of texts changed on the way",
        record.ShortDebugString());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = Parts(AsText(data, size), 2);
  ScanCells(parts[0]);
  const std::string& blob = parts.size() > 1 ? parts[1] : parts[0];
  DecodeColumns<manage_task_map::ZoneData, manage_task_map::ZoneDataORM>(blob);
  DecodeColumns<manage_task_map::PointOfInterest, manage_task_map::PointOfInterestORM>(blob);
  DecodeColumns<manage_task_map::Seg, manage_task_map::SegORM>(blob);
  WriteTexts<manage_task_map::DailyReport, manage_task_map::DailyReportORM>(parts[0]);
  WriteTexts<manage_task_map::ZoneData, manage_task_map::ZoneDataORM>(parts[0]);
  WriteTexts<manage_task_map::PointOfInterest, manage_task_map::PointOfInterestORM>(parts[0]);
  WriteTexts<manage_task_map::Seg, manage_task_map::SegORM>(parts[0]);
  return 0;
}
