// The zone export file: its layout against a golden file, reading back,
// the reader's refusals and the record decoding of an import.
#include "cli/customer/export_file.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "robot-libs/protobuf/uuid.h"

namespace tallowin::cli::customer {
namespace {

namespace mtm = ::manage_task_map;
using google::protobuf::util::MessageDifferencer;

// The parse result is dereferenced without a check, so the text must be a well-formed UUID
// literal.
utils::UUID Id(const char* text) { return FromUUID(*UUID::Parse(text)); }

// A file that cannot be opened gives an empty string and no error, so a comparison against a
// missing file fails on its content. Binary mode keeps the line ends as they are on disk.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A zone with something of every kind: a name with the characters that are
// escaped, unset message fields, empty lists, two compartments on one track.
ZoneRecords Sample() {
  // The records refer to each other by identifier: the point's own id is also listed in the zone
  // data, and the zone's native id equals the id of the zone info. Change such a pair together.
  ZoneRecords r;
  *r.zone_data.mutable_id() = Id("d0000000-0000-4000-8000-0000000000d1");
  *r.zone_data.mutable_poiids()->add_uuids() = Id("90000000-0000-4000-8000-000000000001");
  *r.zone_data.mutable_zonenativeid() = Id("1f000000-0000-4000-8000-0000000000f1");
  r.zone_data.mutable_createdat()->set_seconds(1766300000);
  // The three markup characters and U+2028 are legal in JSON, but the writer escapes them. The
  // read-back test searches for the escaped forms, so this name has to keep them.
  r.zone_info.set_name("Lobby <east> & co\u2028");
  r.zone_info.set_resolution(0.05f);
  *r.zone_info.mutable_id() = Id("1f000000-0000-4000-8000-0000000000f1");
  mtm::PointOfInterest poi;
  *poi.mutable_id() = Id("90000000-0000-4000-8000-000000000001");
  poi.set_name("dock");
  // Only x is set; y and yaw stay at zero, so the golden file also fixes how unset numbers inside
  // a present message are written.
  poi.mutable_start_point()->set_x(1.5);
  r.pois.push_back(poi);
  mtm::CompartmentDataController c;
  *c.mutable_id() = Id("cc000000-0000-4000-8000-0000000000c1");
  // The controller is an optional, and the verification beside it is left unset here, so the
  // golden file covers a zone without one.
  r.controller = c;
  mtm::TrackData t;
  *t.mutable_id() = Id("7a000000-0000-4000-8000-000000000001");
  t.set_trackfileaddr("tracks/a.bin");
  r.tracks.push_back(t);
  return r;
}

// The pattern needs exactly one space after the colon, so it depends on the written layout. With
// another spacing nothing is replaced and the golden comparison fails on the time.
std::string MaskTime(std::string text) {
  return std::regex_replace(text, std::regex(R"("exported_at": "[^"]*")"), R"("exported_at": "<time>")");
}

// Building turns the records into JSON texts inside the file struct, and encoding then joins those
// into the final bytes. Both steps can fail, so each is asserted before its value is used.
TEST(ExportFile, LayoutMatchesTheGoldenFile) {
  auto file = buildExportFile(1, Sample(), 1766300000);
  ASSERT_TRUE(file.ok()) << file.error().message();
  // Either Z or a numeric offset passes, so the test does not depend on the time zone of the
  // machine. The exact time is left out of the comparison by the masking below.
  EXPECT_TRUE(std::regex_match(file->ExportedAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
      << file->ExportedAt;
  // The name follows from the first argument of the build call, here 1.
  EXPECT_EQ(file->SourceEnv, "STAGING1");
  auto bytes = EncodeExportFile(*file);
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  std::string goldenPath = std::string(TALLOWIN_SOURCE_DIR) + "/tests/unit/cli/customer/testdata/export_golden.json";
  // TALLOWIN_UPDATE_GOLDEN=1 rewrites the file; read the difference before committing it.
  if (std::getenv("TALLOWIN_UPDATE_GOLDEN") != nullptr) std::ofstream(goldenPath, std::ios::trunc) << MaskTime(*bytes);
  // The read comes after the optional rewrite, whose temporary stream is closed at the end of its
  // statement. A run that updates the golden file therefore compares against the text it has just
  // written.
  std::string golden = Slurp(goldenPath);
  // The stored file already carries the masked time, so only the fresh bytes go through the mask.
  EXPECT_EQ(MaskTime(*bytes), golden);
}

// The full path is taken here: build, write to disk, read, decode. Comparing the decoded messages
// with the input shows that no step loses or alters a field of those compared.
TEST(ExportFile, WrittenFileReadsBackToTheSameRecords) {
  ZoneRecords in = Sample();
  mtm::ZoneVerification v;
  *v.mutable_id() = Id("1f000000-0000-4000-8000-0000000000f1");
  v.set_source_hostname("robot-7");
  in.verification = v;
  auto file = buildExportFile(0, in, 1766300000);
  ASSERT_TRUE(file.ok());
  std::string dir = ::testing::TempDir() + "/export_rw";
  // A directory left by an earlier run would upset the count of entries further down, so it is
  // removed first.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string path = dir + "/zone.json";
  std::ofstream(path) << "an older, longer file that is replaced whole";
  // The permission bits of a new file depend on the umask. Fixing it makes the result predictable:
  // 0666 without 022 is 0644. The umask belongs to the whole process, so the former value is put
  // back after the write.
  mode_t old = ::umask(022);
  ASSERT_FALSE(writeExportFile(*file, path));
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644);
  // The default-constructed iterator is the end, so the distance is the number of entries, and
  // zone.json has to be the single one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "a temporary file was left";
  // The doubled backslashes make this a search for the literal escape text in the file, not for
  // the characters it stands for.
  EXPECT_NE(Slurp(path).find("Lobby \\u003ceast\\u003e \\u0026 co\\u2028"), std::string::npos);

  auto back = readExportFile(path);
  ASSERT_TRUE(back.ok()) << back.error().message();
  std::ostringstream warnings;
  auto out = DecodeExportFile(*back, warnings);
  ASSERT_TRUE(out.ok()) << out.error().message();
  // A dropped verification would be reported here and not as an error, so an empty text is part of
  // a successful round trip.
  EXPECT_EQ(warnings.str(), "");
  EXPECT_TRUE(MessageDifferencer::Equals(out->zone_data, in.zone_data));
  EXPECT_TRUE(MessageDifferencer::Equals(out->zone_info, in.zone_info));
  EXPECT_EQ(out->zone_info.name(), "Lobby <east> & co\u2028");
  // Both are optionals, and the next line dereferences one, so their presence is asserted first.
  ASSERT_TRUE(out->verification && out->controller);
  EXPECT_TRUE(MessageDifferencer::Equals(*out->verification, v));
  ASSERT_EQ(out->pois.size(), 1u);
  EXPECT_TRUE(MessageDifferencer::Equals(out->pois[0], in.pois[0]));
  ASSERT_EQ(out->tracks.size(), 1u);
  // Lists that were empty on writing come back empty and do not turn into one blank record.
  EXPECT_TRUE(out->segs.empty() && out->compartments.empty());

  // A folder that does not exist: the error, and nothing written.
  EXPECT_EQ(writeExportFile(*file, dir + "/missing/zone.json").message(),
            "open " + dir + "/missing/zone.json: no such file or directory");
  // The writer does not create parent folders, not even when it fails.
  EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
}

// Bad content is caught in two places: a record that protobuf cannot turn into JSON fails the
// build, while raw text that is not complete JSON fails the encoding.
TEST(ExportFile, RecordsThatCannotBeWrittenNameTheirKind) {
  ZoneRecords r = Sample();
  // The byte 0xff cannot occur in UTF-8. The space after it also ends the hex escape; a letter b
  // directly behind would be read as part of the number.
  r.segs.emplace_back().set_name("bad \xff byte");
  auto file = buildExportFile(0, r, 0);
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().message(), "marshal seg: string field contains invalid UTF-8: manage_task_map.Seg.Name");

  MapExportFile f;
  f.Version = 1;
  // The struct holds records as JSON text, so a cut-off object can be put in directly, without
  // going through the build.
  f.ZoneData = "{\"Id\": ";
  EXPECT_EQ(EncodeExportFile(f).error().message(), "json marshal: unexpected end of JSON input");
}

const char kMinimal[] = R"({"version": 1, "zone_data": {}, "zone_info": {}})";

// A missing or null version counts as 0 and is refused as unsupported. 1e0 is refused although its
// value is one, since the number must be written as an integer. Offsets count from zero: in the
// row with the trailing comma the closing brace is at index 14.
TEST(ExportFile, ReaderRefusesBadFiles) {
  struct Case {
    std::string bytes, error;
  } cases[] = {
      {R"({"version": 2})", "unsupported export file version: 2"},
      {R"({"zone_data": {}})", "unsupported export file version: 0"},
      {R"({"version": null})", "unsupported export file version: 0"},
      {R"({"version": 1.5})", "json unmarshal: cannot unmarshal number into member \"version\" (want an integer)"},
      {R"({"version": "1"})", "json unmarshal: cannot unmarshal string into member \"version\" (want an integer)"},
      {R"({"version": 1e0})", "json unmarshal: cannot unmarshal number into member \"version\" (want an integer)"},
      {R"({"version": 99999999999999999999})",
       "json unmarshal: cannot unmarshal number 99999999999999999999 into member \"version\" (out of range)"},
      {R"({"version": 1, "pois": {}})", "json unmarshal: cannot unmarshal object into member \"pois\" (want an array)"},
      {R"({"version": 1, "source_env": 3})",
       "json unmarshal: cannot unmarshal number into member \"source_env\" (want a string)"},
      {R"({"version": 1, "zone_data": {"Id": )", "json unmarshal: unexpected end of JSON input"},
      {R"({"version": 1,})",
       "json unmarshal: invalid character '}' looking for beginning of object key string at offset 14"},
      {R"({"version": 1} x)", "json unmarshal: invalid character 'x' after top-level value at offset 15"},
      {R"([1])", "json unmarshal: cannot unmarshal array into an export file"},
      {"", "json unmarshal: unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    auto f = ParseExportFile(c.bytes);
    ASSERT_FALSE(f.ok()) << c.bytes;
    EXPECT_EQ(f.error().message(), c.error) << c.bytes;
  }
  // A failure to open carries the prefix of the reading step, which sets it apart from the JSON
  // errors above.
  auto missing = readExportFile("/nonexistent/zone.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "read file: open /nonexistent/zone.json: no such file or directory");
}

// Case is ignored for the file's own members, and unknown names are skipped both there and inside
// a record. The uuid is a protobuf bytes field, so its JSON form is base64; 24 characters with two
// pads give 16 bytes.
TEST(ExportFile, ReaderMatchesMembersWithoutCaseAndIgnoresTheUnknown) {
  auto f = ParseExportFile(R"({"Version": 1, "SOURCE_ENV": "QA", "extra": [1, {"a": null}],
      "Zone_Data": {"Id": {"uuid": "0AAAAAAAQACAAAAAAAAA0Q=="}, "NoSuchField": 3}, "zone_info": {"Name": "a<b"},
      "pois": null, "segs": [ {"Id": null} , {} ]})");
  ASSERT_TRUE(f.ok()) << f.error().message();
  EXPECT_EQ(f->SourceEnv, "QA");
  // A null list is read as an empty one.
  EXPECT_TRUE(f->Pois.empty());
  ASSERT_EQ(f->Segs.size(), 2u);
  // The reader keeps an element as its raw text, with the inner spacing as it was and the blanks
  // around it removed. The record is interpreted later, in the decoding.
  EXPECT_EQ(f->Segs[0], R"({"Id": null})");
  std::ostringstream warnings;
  auto r = DecodeExportFile(*f, warnings);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(ToUUID(&r->zone_data.id())->String(), "d0000000-0000-4000-8000-0000000000d1");
  EXPECT_EQ(r->zone_info.name(), "a<b");
  EXPECT_FALSE(r->verification || r->controller);
  EXPECT_EQ(r->segs.size(), 2u);
}

// Parsing accepts these files because it does not look inside a record or miss an absent one.
// Decoding then reports the kind and the index counted from zero: after one good point, a bad
// second one is poi[1].
TEST(ExportFile, DecodingFailuresNameTheRecord) {
  struct Case {
    std::string members, error;
  } cases[] = {
      {R"("zone_info": {})", "unmarshal zone_data: unexpected end of JSON input"},
      {R"("zone_data": null, "zone_info": {})", "unmarshal zone_data: want a JSON object, got null"},
      {R"("zone_data": {}, "zone_info": [])", "unmarshal zone_info: want a JSON object, got array"},
      {R"("zone_data": {}, "zone_info": {}, "pois": [{}, {"type": "NO_SUCH_TYPE", "name": 7}])", "unmarshal poi[1]: "},
      {R"("zone_data": {}, "zone_info": {}, "segs": [7])", "unmarshal seg[0]: want a JSON object, got number"},
      {R"("zone_data": {}, "zone_info": {}, "seg_poi_relations": ["x"])",
       "unmarshal seg_poi_relation[0]: want a JSON object, got string"},
      {R"("zone_data": {}, "zone_info": {}, "edit_layouts": [{"order": "x"}])", "unmarshal edit_layout[0]: "},
      {R"("zone_data": {}, "zone_info": {}, "compartment_controller": null)",
       "unmarshal compartment_controller: want a JSON object, got null"},
      {R"("zone_data": {}, "zone_info": {}, "compartment_maps": [true])",
       "unmarshal compartment_data[0]: want a JSON object, got bool"},
      {R"("zone_data": {}, "zone_info": {}, "tracks": [{}, {}, {"Id": 5}])", "unmarshal track[2]: "},
  };
  for (const auto& c : cases) {
    auto f = ParseExportFile("{\"version\": 1, " + c.members + "}");
    ASSERT_TRUE(f.ok()) << c.members << ": " << f.error().message();
    std::ostringstream warnings;
    auto r = DecodeExportFile(*f, warnings);
    ASSERT_FALSE(r.ok()) << c.members;
    // Some rows end after the colon, where the text of the protobuf parser follows, so only the
    // expected length is compared.
    EXPECT_EQ(r.error().message().substr(0, c.error.size()), c.error) << c.members;
  }
  // A verification that does not decode is dropped with its warning.
  auto f = ParseExportFile(R"({"version": 1, "zone_data": {}, "zone_info": {}, "zone_verification": null})");
  ASSERT_TRUE(f.ok());
  std::ostringstream warnings;
  auto r = DecodeExportFile(*f, warnings);
  // A null verification lets the decoding go on, unlike the null controller in the table, which
  // fails it.
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_FALSE(r->verification);
  EXPECT_EQ(warnings.str(), "warning: unmarshal zone_verification failed: want a JSON object, got null (skipping)\n");
  ASSERT_TRUE(ParseExportFile(kMinimal).ok());
}

}  // namespace
}  // namespace tallowin::cli::customer
