// The zone export file: one zone version with every record that hangs from
// it, as one JSON document. Outer members are plain values; each record is
// held as its protocol-buffers JSON text, untouched until it is imported.
#pragma once

#include <google/protobuf/message.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/operate_compartment.pb.h"
#include "cloud/operate_edit_layout.pb.h"
#include "cloud/operate_poi.pb.h"
#include "cloud/operate_seg.pb.h"
#include "cloud/operate_zone.pb.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cli::customer {

inline constexpr int64_t kExportFileVersion = 1;

// The texts of an array member, one after another in one buffer, so that a
// list of millions of records costs no allocation per record.
class RecordTexts {
 public:
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](size_t i) const {
    size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }
  void push_back(std::string_view text) {
    text_.append(text);
    ends_.push_back(text_.size());
  }
  void clear() {
    text_.clear();
    ends_.clear();
  }
  // Room for texts of this many bytes in all.
  void reserve(size_t bytes) { text_.reserve(bytes); }

 private:
  std::string text_;
  std::vector<size_t> ends_;
};

// The file, member by member in the order it is written. Record members and
// array elements are single JSON values, kept byte for byte; an empty
// optional member is left out of the file.
struct MapExportFile {
  int64_t Version = 0;
  std::string ExportedAt;
  std::string SourceEnv;
  std::string ZoneData;
  std::string ZoneInfo;
  std::string ZoneVerification;  // optional
  RecordTexts Pois;
  RecordTexts Segs;
  RecordTexts SegPoiRelations;
  RecordTexts EditLayouts;
  std::string CompartmentController;  // optional
  RecordTexts CompartmentMaps;
  RecordTexts Tracks;
};

// The records of one zone version, as read from an environment or decoded
// from a file.
struct ZoneRecords {
  manage_task_map::ZoneData zone_data;
  manage_task_map::ZoneInfo zone_info;
  std::optional<manage_task_map::ZoneVerification> verification;
  std::vector<manage_task_map::PointOfInterest> pois;
  std::vector<manage_task_map::Seg> segs;
  std::vector<manage_task_map::SegPoiRelation> seg_poi_relations;
  std::vector<manage_task_map::EditLayouts> edit_layouts;
  std::optional<manage_task_map::CompartmentDataController> controller;
  std::vector<manage_task_map::CompartmentData> compartments;
  std::vector<manage_task_map::TrackData> tracks;
};

// A record's text: JSON names, enums by name, every field written (an unset
// message as null), two-space indentation. Invalid UTF-8 in a text field is
// an error.
Result<std::string> marshalPB(const google::protobuf::Message& record);
// Decodes one record's text into `record` (cleared first): JSON or field
// names, enums by name or number, unknown members dropped. Text that is not
// a JSON object fails.
Error unmarshalPB(std::string_view json, google::protobuf::Message* record);

// A new file of the records, stamped with `now` in local time and the
// environment's name. Fails with "marshal <record>: ..." at the first record
// that cannot be written.
Result<MapExportFile> buildExportFile(int sourceEnv, const ZoneRecords& records, std::time_t now);

// The document's bytes: members in order, two spaces per level, one array
// element per line, "<", ">", "&", U+2028 and U+2029 escaped in every
// string. A record text that is not one JSON value fails with
// "json marshal: ...".
Result<std::string> EncodeExportFile(const MapExportFile& file);
// Writes the document to a temporary file beside path (mode 0644 as the
// file-creation mask allows) and renames it over path once it is whole.
Error writeExportFile(const MapExportFile& file, const std::string& path);

// Reads a document: member names matched without regard to ASCII case,
// unknown members ignored, a missing member left empty, null arrays empty.
// Errors: "json unmarshal: ...", "unsupported export file version: N".
Result<MapExportFile> ParseExportFile(std::string_view bytes);
// The same from a file; a file that cannot be read is "read file: ...".
Result<MapExportFile> readExportFile(const std::string& path);

// Decodes every record of the file, in the file's order of kinds. A
// verification that does not decode is dropped with the warning
// "warning: unmarshal zone_verification failed: <err> (skipping)" on out;
// every other failure is the error ("unmarshal poi[2]: ...").
Result<ZoneRecords> DecodeExportFile(const MapExportFile& file, std::ostream& out);

}  // namespace tallowin::cli::customer
