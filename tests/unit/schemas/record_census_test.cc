// The site-map, map-sync and task record schema files as registered:
// package, imports, every message with its fields (number, name, type, JSON
// name, column tag), the ormable records, enums with their values, and the
// service with its methods, HTTP bindings and deleted record types. Each file
// is compared as one text, built from the descriptor on one side and from the
// expected records, filters and enums on the other; the request and reply
// messages and the methods of each resource follow one shape and are built
// from a table.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "google/api/annotations.pb.h"
#include "options/gorm.pb.h"
#include "robot-libs/protobuf/descriptors.h"

namespace tallowin::testing {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::MethodDescriptor;

// ---- the file as registered, as text

std::string TypeName(const FieldDescriptor* f) {
  // A full name carries the package but no leading dot, so a message field gives "utils.UUID" and
  // an enum field "manage_task_map.PoiType". Both pointers are null for a scalar field, which
  // falls through to the proto keyword, such as "int64" or "bool".
  if (f->message_type() != nullptr) return f->message_type()->full_name();
  if (f->enum_type() != nullptr) return f->enum_type()->full_name();
  return f->type_name();
}

// Builds one line per field: number, name, "repeated" where it applies, type, then the flags.
// Field 7 of PointOfInterest gives "  7 created_at google.protobuf.Timestamp json=createdAt". The
// expected text has to match this layout to the space, so a change of format here must also be
// made in AddShapes and in the literals of kFiles.
std::string FieldLine(const FieldDescriptor* f) {
  std::string s =
      "  " + std::to_string(f->number()) + " " + f->name() + (f->is_repeated() ? " repeated " : " ") + TypeName(f);
  // The JSON name is printed when it differs from the field name. The default one drops
  // underscores and capitalises the letter that follows, so start_point shows json=startPoint,
  // while CustomerId has no underscore and shows nothing.
  if (f->json_name() != f->name()) s += " json=" + f->json_name();
  // The braces are printed as soon as the option is present, even if none of the three settings
  // below is set. An option that carries something else then shows as "tag{}" and differs from an
  // expected line without a tag.
  if (f->options().HasExtension(gorm::field)) {
    const gorm::GormFieldOptions& opts = f->options().GetExtension(gorm::field);
    std::vector<std::string> parts;
    if (opts.has_tag()) {
      // The type text is copied whole, so whatever follows the column type stays part of it, as in
      // "type:binary(16);index:idx_map_id". The parts are pushed in a fixed order, which the
      // expected lines must follow: the id of SubTaskTrace reads tag{primary_key,auto_increment}.
      if (!opts.tag().type().empty()) parts.push_back("type:" + opts.tag().type());
      if (opts.tag().primary_key()) parts.push_back("primary_key");
      if (opts.tag().auto_increment()) parts.push_back("auto_increment");
    }
    s += " tag{";
    for (size_t i = 0; i < parts.size(); ++i) s += (i ? "," : "") + parts[i];
    s += "}";
  }
  // No expected line has this word, so a field moved into a oneof fails the comparison. A proto3
  // "optional" field fails it as well, because containing_oneof() also returns the synthetic oneof
  // that such a field is given.
  if (f->containing_oneof() != nullptr) s += " oneof";
  return s + "\n";
}

// The header line has to start in the first column with "message ", since Expected cuts its own
// text into blocks at such lines. Flags follow the name after a space, which lets Expected read
// the name up to that space.
std::string MessageText(const Descriptor* d) {
  std::string s = "message " + d->name();
  if (d->options().HasExtension(gorm::opts) && d->options().GetExtension(gorm::opts).ormable()) s += " ormable";
  // Nested types are flagged rather than listed. No expected header has this flag, so a nested
  // message or enum makes the texts differ; a map field does so too, because its entry type is a
  // nested message.
  if (d->nested_type_count() || d->enum_type_count()) s += " nested";
  s += "\n";
  // The fields come in declaration order, not sorted by number, so a field that is moved within
  // its message shows as a difference even when its number stays.
  for (int i = 0; i < d->field_count(); ++i) s += FieldLine(d->field(i));
  return s;
}

// An enum with its values takes a single line, such as "enum ToiletStatus ALL_OPEN=0 HALF_OPEN=1
// ALL_CLOSE=2". The values keep their declaration order.
std::string EnumText(const EnumDescriptor* e) {
  std::string s = "enum " + e->name();
  for (int i = 0; i < e->value_count(); ++i)
    s += " " + e->value(i)->name() + "=" + std::to_string(e->value(i)->number());
  return s + "\n";
}

// Renders a method as name, request type, reply type, then its options. For the Map resource the
// read method gives "  ReadMapById(manage_task_map.ReadMapByIdReq) manage_task_map.ReadMapByIdResp
// GET /api/v1/gorm/map/read". The output has to match what Methods builds on the expected side.
std::string MethodLine(const MethodDescriptor* m) {
  std::string s = "  " + m->name() + "(" + m->input_type()->full_name() + ") " + m->output_type()->full_name();
  // Methods writes no " stream", so a streaming call on either side fails the comparison.
  if (m->client_streaming() || m->server_streaming()) s += " stream";
  if (m->options().HasExtension(google::api::http)) {
    // The HTTP verb is a oneof in HttpRule, so at most one of the verb words below is printed.
    const google::api::HttpRule& rule = m->options().GetExtension(google::api::http);
    if (rule.has_get()) s += " GET " + rule.get();
    if (rule.has_post()) s += " POST " + rule.post();
    // The resources use GET and POST, so other verbs need no path here: the word alone is enough
    // to make the line differ from the expected one.
    if (rule.has_put() || rule.has_delete_() || rule.has_patch() || rule.has_custom()) s += " OTHER";
    if (!rule.body().empty()) s += " body=" + rule.body();
    // Extra bindings are flagged and not spelt out. The count of bindings in the second test takes
    // a method as one binding, so this flag is what reveals a second route on the same method.
    if (rule.additional_bindings_size()) s += " more";
  }
  // Printed whenever the option is present, even with an empty value. The expected text has it on
  // the Delete methods, whose reply is Empty and whose request holds just an id, so neither type
  // names the record.
  if (m->options().HasExtension(gorm::method))
    s += " object_type=" + m->options().GetExtension(gorm::method).object_type();
  return s + "\n";
}

// Joins the parts in a fixed order: package, imports, messages, enums, services. Expected joins
// its parts in the same order, and a part moved here has to move there too. Syntax and extensions
// are not in the text; the tests check these on the descriptor directly.
std::string FileText(const FileDescriptor* f) {
  std::string s = "package " + f->package() + "\n";
  // The imports keep the order of the import statements, which is why the import lists in kFiles
  // are sensitive to order.
  for (int i = 0; i < f->dependency_count(); ++i) s += "import " + f->dependency(i)->name() + "\n";
  // These loops see the top level of the file. Types declared inside a message reach the text as
  // the "nested" flag of MessageText.
  for (int i = 0; i < f->message_type_count(); ++i) s += MessageText(f->message_type(i));
  for (int i = 0; i < f->enum_type_count(); ++i) s += EnumText(f->enum_type(i));
  for (int i = 0; i < f->service_count(); ++i) {
    const auto* svc = f->service(i);
    s += "service " + svc->name();
    // Both conditions are needed: the option may be present with autogen set to false, and then
    // the word is left out.
    if (svc->options().HasExtension(gorm::server) && svc->options().GetExtension(gorm::server).autogen())
      s += " autogen";
    s += "\n";
    for (int j = 0; j < svc->method_count(); ++j) s += MethodLine(svc->method(j));
  }
  return s;
}

// ---- the file as expected

// One record's request and reply messages and methods. The resource name `n`
// forms the message and method names, `path` the HTTP resource.
struct Resource {
  // Need not equal the record's name: the resource "Poi" has the message CreatePoiReq, whose
  // payload is a PointOfInterest.
  const char* n;
  // Message name without its package, which AddShapes puts in front. It is also the expected
  // object_type of the Delete method, there without the package.
  const char* record;
  // The middle part of the route: "seg_poi" gives /api/v1/gorm/seg_poi/create and its siblings. It
  // is given apart from the name because it does not follow from it; here the resource is
  // SegPoiRelation.
  const char* path;
  // An empty string gives ReadSegReq and ReadSeg in place of ReadSegByIdReq and ReadSegById. The
  // same suffix has to be passed to Ten for the message list, or the lookup in Expected finds no
  // block.
  const char* read = "ById";  // Read<n><read>
  // False drops both the two Update messages and the Update method, as for SubTaskTrace.
  bool update = true;
  // False drops the List messages and the List method, as for CompartmentDataController. Such a
  // resource has no filter in the file's own text either.
  bool list = true;
  // Type of the id field in the Read and Delete requests. SubTaskTrace sets "int64" because its
  // key is an auto-increment number.
  const char* id = "utils.UUID";
};

// The request and reply messages of r, by name; the filter is the file's own.
void AddShapes(const std::string& pkg, const Resource& r, std::map<std::string, std::string>* out) {
  // Each call of add stores one block, header line included, under the message's bare name. For
  // {"Map", "MapData", "map"} the first is "message CreateMapReq" followed by "  1 payload
  // manage_task_map.MapData". The map gives no order; Expected takes that from the file's message
  // list.
  const std::string n = r.n, rec = pkg + "." + r.record, read = std::string("Read") + r.n + r.read;
  auto add = [&](const std::string& name, const std::string& fields) {
    (*out)[name] = "message " + name + "\n" + fields;
  };
  add("Create" + n + "Req", "  1 payload " + rec + "\n");
  add("Create" + n + "Resp", "  1 result " + rec + "\n");
  add(read + "Req", std::string("  1 id ") + r.id + "\n  2 fields infoblox.api.FieldSelection\n");
  add(read + "Resp", "  1 result " + rec + "\n");
  // The file's message list has to agree with these two flags: a name listed there but not built
  // here ends up in the problems text.
  if (r.update) {
    add("Update" + n + "Req",
        "  1 payload " + rec + "\n  2 gerogeri_gegege google.protobuf.FieldMask json=gerogeriGegege\n");
    add("Update" + n + "Resp", "  1 result " + rec + "\n");
  }
  // There is no DeleteResp to add, since the Delete methods reply with google.protobuf.Empty.
  add("Delete" + n + "Req", std::string("  1 id ") + r.id + "\n");
  if (r.list) {
    // The filter is referred to by name here, while its fields differ from one resource to the
    // next and so stand in the file's own text.
    add("List" + n + "Req", "  1 filter " + pkg + ".List" + n +
                                "ReqFilter\n  2 order_by infoblox.api.Sorting json=orderBy\n"
                                "  3 fields infoblox.api.FieldSelection\n  4 paging infoblox.api.Pagination\n");
    add("List" + n + "Resp", "  1 results repeated " + rec + "\n  2 page_info infoblox.api.PageInfo json=pageInfo\n");
  }
}

// Builds the method lines in the order Create, Read, Update, Delete, List, which is also the order
// the service must declare them in. The route starts with a space so that it can follow the verb
// directly: "POST" + route + "create" gives "POST /api/v1/gorm/map/create".
std::string Methods(const std::string& pkg, const Resource& r) {
  const std::string n = r.n, p = pkg + ".", route = std::string(" /api/v1/gorm/") + r.path + "/";
  const std::string read = std::string("Read") + r.n + r.read;
  std::string s;
  s += "  Create" + n + "(" + p + "Create" + n + "Req) " + p + "Create" + n + "Resp POST" + route + "create body=*\n";
  // The one GET of a resource. It has no body clause, so MethodLine prints no body= for it, unlike
  // the POST lines around it.
  s += "  " + read + "(" + p + read + "Req) " + p + read + "Resp GET" + route + "read\n";
  if (r.update) {
    s += "  Update" + n + "(" + p + "Update" + n + "Req) " + p + "Update" + n + "Resp POST" + route + "update body=*\n";
  }
  // The full line for Map ends in "google.protobuf.Empty POST /api/v1/gorm/map/delete body=*
  // object_type=MapData".
  s += "  Delete" + n + "(" + p + "Delete" + n + "Req) google.protobuf.Empty POST" + route +
       "delete body=* object_type=" + r.record + "\n";
  if (r.list)
    s += "  List" + n + "(" + p + "List" + n + "Req) " + p + "List" + n + "Resp POST" + route + "list body=*\n";
  return s;
}

// One schema file as expected. Expected combines imports, messages, own, service and resources
// into the text of the first test; the four counts at the end are typed in by hand, so the second
// test checks the file without relying on that text.
struct FileCase {
  // The name under which the file is registered in the descriptor pool, the same string that other
  // files import it by.
  const char* path;
  const char* package;
  std::vector<std::string> imports;
  // Holds every top-level message, generated or not, since the expected text is put together by
  // walking this list. A new record needs its name here and its fields in own.
  std::vector<std::string> messages;  // declaration order
  // The records, filters and other messages of the file, then its enums, in
  // the digest form above; blocks start with "message " or "enum ".
  const char* own;
  const char* service;
  // In the order of the service's methods, as the expected method lines are written one resource
  // after the other.
  std::vector<Resource> resources;
  // Counts of the file's registration tables and HTTP bindings.
  int message_count, enum_count, bindings, gets;
};

// Works in three steps: cut c.own into blocks, add the generated request and reply blocks, then
// write everything out in the order of FileText. Names in c.messages that have no block are
// reported through problems, which must not be null, and are left out of the text.
std::string Expected(const FileCase& c, std::string* problems) {
  std::map<std::string, std::string> blocks;
  std::vector<std::string> enums;
  std::istringstream in(c.own);
  std::string line, name, current;
  // Stores the block collected so far. It runs when a new header is met and once after the loop,
  // and does nothing while no header has been seen.
  auto flush = [&] {
    if (name.empty()) return;
    // Enums go into a list because their order in c.own is the order they are written in. Messages
    // go into a map because c.messages decides their order.
    if (current.rfind("enum ", 0) == 0) {
      enums.push_back(current);
    } else {
      blocks[name] = current;
    }
  };
  while (std::getline(in, line)) {
    // The raw strings in kFiles begin with a line break right after the opening parenthesis, so
    // the first line read is empty.
    if (line.empty()) continue;
    // rfind with position 0 tests for a prefix. Field lines are indented by two spaces and cannot
    // match, whatever the field is called.
    if (line.rfind("message ", 0) == 0 || line.rfind("enum ", 0) == 0) {
      // The finished block must be stored before name and current are overwritten for the new one.
      flush();
      // For "message ZoneInfo ormable" rest is "ZoneInfo ormable" and the name "ZoneInfo". Without
      // a flag the second find returns npos, and substr then takes the whole rest.
      std::string rest = line.substr(line.find(' ') + 1);
      name = rest.substr(0, rest.find(' '));
      current.clear();
    }
    // Runs for the header line as well, so a stored block starts with its own header and can be
    // compared as it is.
    current += line + "\n";
  }
  // The last block has no header after it to trigger the store.
  flush();
  // Comes after the parsing, so a generated block would replace one of the same name written in
  // c.own.
  for (const auto& r : c.resources) AddShapes(c.package, r, &blocks);

  std::string s = std::string("package ") + c.package + "\n";
  for (const auto& i : c.imports) s += "import " + i + "\n";
  for (const auto& m : c.messages) {
    auto it = blocks.find(m);
    if (it == blocks.end()) {
      *problems += "no expected fields for " + m + "\n";
      // Going on lets one run collect all the missing names; the caller expects problems to be
      // empty.
      continue;
    }
    s += it->second;
  }
  for (const auto& e : enums) s += e;
  // One service per file, with autogen, is assumed here; the second test checks the count.
  s += std::string("service ") + c.service + " autogen\n";
  for (const auto& r : c.resources) s += Methods(c.package, r);
  return s;
}

// The ten messages of one resource in declaration order.
std::vector<std::string> Ten(const std::string& n, const std::string& read = "ById") {
  // The filter stands just before the List request that uses it. AddShapes supplies nine of these
  // blocks and the file's own text the filter. A resource without Update or List cannot use this
  // helper, so kFiles spells out its messages.
  return {"Create" + n + "Req", "Create" + n + "Resp", "Read" + n + read + "Req", "Read" + n + read + "Resp",
          "Update" + n + "Req", "Update" + n + "Resp", "Delete" + n + "Req",      "List" + n + "ReqFilter",
          "List" + n + "Req",   "List" + n + "Resp"};
}

// Lets a row mix hand-written names with the result of Ten while the declaration order is kept.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The import order that several files share. It must be defined above kFiles, whose initialiser
// copies it and calls Imports: objects in one source file are initialised from top to bottom.
const std::vector<std::string> kStdImports = {"utils/uuid.proto",
                                              "google/protobuf/empty.proto",
                                              "options/gorm.proto",
                                              "atlas/query/v1/collection_operators.proto",
                                              "google/api/annotations.proto",
                                              "google/protobuf/timestamp.proto",
                                              "google/protobuf/field_mask.proto"};

std::vector<std::string> Imports(std::vector<std::string> before, std::vector<std::string> after) {
  std::vector<std::string> out = std::move(before);
  // Looks at out, not at before, which has been moved from on the line above.
  for (size_t i = out.empty() ? 0 : 1; i < kStdImports.size(); ++i) out.push_back(kStdImports[i]);
  out.insert(out.end(), after.begin(), after.end());
  return out;
}

// clang-format off
#define RECORD_KEY_TAG "tag{type:binary(16);default:(UUID_TO_BIN(UUID())),primary_key}"

const FileCase kFiles[] = {
    {"cloud/operate_zone.proto", "manage_task_map", kStdImports,
     Join({{"ZoneInfo", "SegSet", "SegSets", "ZoneData", "CompartmentDataController"},
           Ten("ZoneInfo"),
           Ten("ZoneData"),
           {"ZoneVerification"},
           Ten("ZoneVerification"),
           {"CreateCompartmentDataControllerReq", "CreateCompartmentDataControllerResp",
            "ReadCompartmentDataControllerByIdReq", "ReadCompartmentDataControllerByIdResp",
            "UpdateCompartmentDataControllerReq", "UpdateCompartmentDataControllerResp",
            "DeleteCompartmentDataControllerReq"}}),
     R"(
message ZoneInfo ormable
  1 Id utils.UUID tag{primary_key}
  2 Name string
  3 Building string
  4 OriginalAddr string
  5 PBStreamAddr string
  6 InuseAddr string
  7 Thumbnail string
  8 ImportPkg string
  9 Resolution float
  10 Origin string
  11 OccupiedThresh float
  12 FreeThresh float
  13 Rotation float
  14 Floor string
  15 CreatedAt google.protobuf.Timestamp
  16 CustomerId utils.UUID
  17 DeletedAt google.protobuf.Timestamp
  18 MapYamlAddr string
  19 PcdFileAddr string
message SegSet
  1 Id utils.UUID
  2 SegIds utils.UUIDs
  3 Name string
message SegSets
  1 SegSets repeated manage_task_map.SegSet
message ZoneData ormable
  1 Id utils.UUID )" RECORD_KEY_TAG R"(
  2 PoiIds utils.UUIDs tag{type:blob}
  3 SegIds utils.UUIDs tag{type:blob}
  4 EditLayoutIds utils.UUIDs tag{type:blob}
  5 CreatedAt google.protobuf.Timestamp
  6 NextVersion utils.UUID
  7 ZoneNativeId utils.UUID
  8 CustomerId utils.UUID
  9 SegSets manage_task_map.SegSets tag{type:blob}
  10 CompartmentMapIds utils.UUIDs tag{type:blob}
  11 CompartmentControllerId utils.UUID
message CompartmentDataController ormable
  1 Id utils.UUID )" RECORD_KEY_TAG R"(
  2 CompartmentMapIds utils.UUIDs tag{type:blob}
message ZoneVerification ormable
  1 Id utils.UUID tag{primary_key}
  2 source_hostname string json=sourceHostname
  3 source_device_id utils.UUID json=sourceDeviceId
  4 source_zone_file_path string json=sourceZoneFilePath
  5 map_pbstream_md5 string json=mapPbstreamMd5
  6 usemap_pgm_md5 string json=usemapPgmMd5
  7 zone_data_id utils.UUID json=zoneDataId
  8 pcd_file_md5 string json=pcdFileMd5
message ListZoneInfoReqFilter
  1 IsDeleted bool
  2 ids utils.UUIDs
message ListZoneDataReqFilter
  1 NextVersion utils.UUID
  2 CustomerId utils.UUID
  3 ids utils.UUIDs
  4 ZoneNativeId utils.UUID
message ListZoneVerificationReqFilter
  1 zone_data_id utils.UUID json=zoneDataId
  2 source_device_id utils.UUID json=sourceDeviceId
  3 source_hostname string json=sourceHostname
)",
     "OperateZoneServer",
     {{"ZoneInfo", "ZoneInfo", "zone_info"},
      {"ZoneData", "ZoneData", "zone_data"},
      {"ZoneVerification", "ZoneVerification", "zone_verification"},
      {"CompartmentDataController", "CompartmentDataController", "compartment_data_controller", "ById", true, false}},
     43, 0, 19, 4},

    {"cloud/operate_map.proto", "manage_task_map", kStdImports,
     Join({{"MapData", "MapZoneRelation"}, Ten("Map"), Ten("MapZoneRelation")}),
     R"(
message MapData ormable
  1 Id utils.UUID )" RECORD_KEY_TAG R"(
  2 Name string
  3 CreatedAt google.protobuf.Timestamp
  4 NextVersion utils.UUID
  5 CustomerId utils.UUID
message MapZoneRelation ormable
  1 map_id utils.UUID json=mapId tag{type:binary(16);index:idx_map_id}
  2 zone_id utils.UUID json=zoneId tag{type:binary(16);index:idx_zone_id}
  3 DeletedAt google.protobuf.Timestamp
  4 Id utils.UUID )" RECORD_KEY_TAG R"(
message ListMapReqFilter
  1 NextVersion utils.UUID
  2 CustomerId utils.UUID
message ListMapZoneRelationReqFilter
  1 ZoneId utils.UUID
  2 MapId utils.UUID
  3 IsDeleted bool
)",
     "OperateMapServer",
     {{"Map", "MapData", "map"}, {"MapZoneRelation", "MapZoneRelation", "map_zone_relation"}},
     22, 0, 10, 2},

    {"cloud/operate_seg.proto", "manage_task_map", Imports({"utils/uuid.proto", "robot/pose.proto", "robot/task_center.proto"}, {}),
     Join({{"Seg"}, Ten("Seg", ""), {"SegPoiRelation"}, Ten("SegPoiRelation", "")}),
     R"(
message Seg ormable
  1 Id utils.UUID )" RECORD_KEY_TAG R"(
  2 Rectangle pose.Poses tag{type:blob}
  3 Name string
  4 DisinfectantMgL int32
  5 HAICLevel task_center.HAICLevelType
  6 CreatedAt google.protobuf.Timestamp
  7 DeletedAt google.protobuf.Timestamp
  8 SegType manage_task_map.SegType
  9 CompartmentMapId utils.UUID
  10 HistoryCompartmentMapId utils.UUIDs tag{type:blob}
message SegPoiRelation ormable
  1 SegId utils.UUID tag{type:binary(16);index:idx_task_id}
  2 PoiId utils.UUID tag{type:binary(16);index:idx_sub_task_id}
  3 DeletedAt google.protobuf.Timestamp
  4 Id utils.UUID )" RECORD_KEY_TAG R"(
message ListSegReqFilter
  1 ids utils.UUIDs
message ListSegPoiRelationReqFilter
  1 SegId utils.UUID
  2 PoiId utils.UUID
  3 IsDeleted bool
enum SegType unknow=0 closestool_compartment=1 urinal=2 public_zone=3
)",
     "OperateSegServer",
     {{"Seg", "Seg", "seg", ""}, {"SegPoiRelation", "SegPoiRelation", "seg_poi", ""}},
     22, 1, 10, 2},

    {"cloud/operate_poi.proto", "manage_task_map", Imports({"utils/uuid.proto", "robot/pose.proto"}, {"cloud/map_types.proto"}),
     Join({{"PointOfInterest"}, Ten("Poi", "")}),
     R"(
message PointOfInterest ormable
  1 id utils.UUID )" RECORD_KEY_TAG R"(
  2 type manage_task_map.PoiType
  3 name string
  4 start_point pose.Pose json=startPoint tag{type:tinyblob}
  5 end_point pose.Pose json=endPoint tag{type:tinyblob}
  6 rectangle pose.Poses tag{type:blob}
  7 created_at google.protobuf.Timestamp json=createdAt
  8 deleted_at google.protobuf.Timestamp json=deletedAt
  9 desc_type manage_task_map.PoiDescType json=descType
  10 bs_id string json=bsId
  11 lift_id string json=liftId
  12 wait_lift_point robot_api_server.LiftPoint json=waitLiftPoint tag{type:blob}
  13 take_lift_point robot_api_server.LiftPoint json=takeLiftPoint tag{type:blob}
  14 relation_id utils.UUID json=relationId
message ListPoiReqFilter
  1 ids utils.UUIDs
enum PoiType bs=0 liftInfo=1 guard=2 temporaryDockingPoint=3 liftDockingPoint=4 observation=5 waiting=6 cleanStart=7 urinalTeachPoint=8 groundTeachPoint=9 sinkTeachPoint=10 urinalGroundTeachPoint=11
enum PoiDescType central=0 virtual_wall=1
)",
     "OperatePoiServer", {{"Poi", "PointOfInterest", "poi", ""}}, 11, 2, 5, 1},

    {"cloud/operate_edit_layout.proto", "manage_task_map", Imports({"utils/uuid.proto", "robot/pose.proto"}, {}),
     Join({{"EditLayouts"}, Ten("EditLayout", "")}),
     R"(
message EditLayouts ormable
  1 id utils.UUID )" RECORD_KEY_TAG R"(
  2 order int32
  3 type manage_task_map.EditLayoutType
  4 desc_type manage_task_map.EditLayoutDescType json=descType
  5 start_point pose.Pose json=startPoint tag{type:tinyblob}
  6 end_point pose.Pose json=endPoint tag{type:tinyblob}
  7 rectangle pose.Poses tag{type:blob}
  8 radius float
  9 points pose.Poses tag{type:blob}
  10 CreatedAt google.protobuf.Timestamp
  11 DeletedAt google.protobuf.Timestamp
  12 name string
  13 relation_id utils.UUID json=relationId
  14 relation_type manage_task_map.EditLayoutRelationType json=relationType
message ListEditLayoutReqFilter
  1 ids utils.UUIDs
enum EditLayoutType erase=0 forbidden=1 uncleanable=2 temporaryDocking=3 liftDocking=4 narrowCorridor=5 liftArea=6
enum EditLayoutDescType circle=0 block=1 virtualWall=2
enum EditLayoutRelationType EditLayoutRelationTypeNone=0 EditLayoutRelationTypeIotConf=1
)",
     "OperateEditLayoutServer", {{"EditLayout", "EditLayouts", "edit_layout", ""}}, 11, 3, 5, 1},

    {"cloud/operate_compartment.proto", "manage_task_map", Imports({"utils/uuid.proto", "robot/pose.proto"}, {}),
     Join({{"CompartmentData", "TrackData"}, Ten("CompartmentData"), Ten("TrackData")}),
     R"(
message CompartmentData ormable
  1 Id utils.UUID )" RECORD_KEY_TAG R"(
  2 PipelineStatus manage_task_map.MapPipelineStatus
  4 MapSourceFileAddr string
  5 MapSourceFileMd5 string
  6 MapCollectionOverTime google.protobuf.Timestamp
  7 track_id utils.UUID json=trackId
  8 SegmentResultAddr string
  9 CreatedAt google.protobuf.Timestamp
  10 SoftDelete bool
  11 EnsureDelete bool
  12 CompartmentPkgKey string
  13 CompartmentPkgMd5 string
  14 PipelineStatusUpdateAt google.protobuf.Timestamp
message TrackData ormable
  1 Id utils.UUID )" RECORD_KEY_TAG R"(
  2 TrackFileAddr string
  3 TrackFileMd5 string
  4 NextVersion utils.UUID
  5 CreatedAt google.protobuf.Timestamp
message ListCompartmentDataReqFilter
  1 ids utils.UUIDs
message ListTrackDataReqFilter
  1 IsDeleted bool
  2 ids utils.UUIDs
enum MapPipelineStatus MAP_PIPELINE_NOT_START=0 MAP_PIPELINE_IN_PROGRESS=1 MAP_PIPELINE_EXECUTE_TIMEOUT=2 MAP_PIPELINE_EXECUTE_FAILED=3 MAP_PIPELINE_WAIT_DATA_UPLOAD=4 MAP_PIPELINE_DATA_UPLOAD_TIMEOUT=5 MAP_PIPELINE_WAIT_MANUAL_CHECK=6 MAP_PIPELINE_MANUAL_CHECK_FAILED=7 MAP_PIPELINE_COMPELETE=8 MAP_PIPELINE_UPLOAD_FAILED=9
enum ToiletStatus ALL_OPEN=0 HALF_OPEN=1 ALL_CLOSE=2
)",
     "OperateCompartmentServer",
     {{"CompartmentData", "CompartmentData", "compartment_data"}, {"TrackData", "TrackData", "track_data"}},
     22, 2, 10, 2},

    {"cloud/operate_updown_sync_task.proto", "updown_trans_task", Imports({}, {"robot/map_transmission.proto"}),
     Join({{"UpDownSyncTaskInfo"}, Ten("UpDownSyncTask")}),
     R"(
message UpDownSyncTaskInfo ormable
  1 Id utils.UUID )" RECORD_KEY_TAG R"(
  2 sync_type updown_trans_task.SyncType json=syncType
  3 sync_status updown_trans_task.SyncStatus json=syncStatus
  4 error_msg string json=errorMsg
  5 robot_id string json=robotId
  6 resource_id utils.UUID json=resourceId
  7 trans_type map_transmission.TransType json=transType
  8 update_at google.protobuf.Timestamp json=updateAt
  9 related_chassis_map_id utils.UUID json=relatedChassisMapId
  10 related_controller_id utils.UUID json=relatedControllerId
message ListUpDownSyncTaskReqFilter
  1 condition updown_trans_task.ListUpDownSyncTaskCondition
  2 ids utils.UUIDs
  3 resource_ids utils.UUIDs json=resourceIds
  4 related_chassis_map_id utils.UUID json=relatedChassisMapId
  5 related_controller_id utils.UUID json=relatedControllerId
enum SyncType SYNC_UPLOAD=0 SYNC_DOWNLOAD=1
enum SyncStatus NOT_START=0 IN_PROGRESS=1 FAILED=2 SUCCESS=3
enum ListUpDownSyncTaskCondition LIST_UP_DOWN_SYNC_BY_IDS=0 LIST_UP_DOWN_SYNC_BY_RESOURCE_IDS=1 LIST_UP_DOWN_SYNC_BY_RELATED_CHASSIS_ID=2 LIST_UP_DOWN_SYNC_BY_RELATED_CONTROLLER_ID=3
)",
     "UpDownSyncTaskServer", {{"UpDownSyncTask", "UpDownSyncTaskInfo", "updown_sync_task"}}, 11, 3, 5, 1},

    {"cloud/operate_task.proto", "manage_task_map", Imports({}, {"robot/wc_clean_task.proto", "robot/pose.proto"}),
     Join({{"Task", "SubTaskRelation"}, Ten("Task"), Ten("SubTaskRelation")}),
     R"(
message Task ormable
  1 Id utils.UUID )" RECORD_KEY_TAG R"(
  2 Name string
  3 Type manage_task_map.TaskType
  4 MapId utils.UUID
  5 CreatedAt google.protobuf.Timestamp
  6 NextVersion utils.UUID
  7 CustomerId utils.UUID
  8 WcCleanTaskType wc_clean_task.WcCleanTaskType
  9 ObservationPoint pose.Pose tag{type:tinyblob}
message SubTaskRelation ormable
  1 task_id utils.UUID json=taskId tag{type:binary(16);index:idx_task_id}
  2 sub_task_id utils.UUID json=subTaskId tag{type:binary(16);index:idx_sub_task_id}
  3 order int32
  4 DeletedAt google.protobuf.Timestamp
  5 Id utils.UUID )" RECORD_KEY_TAG R"(
message ListTaskReqFilter
  1 NextVersion utils.UUID
  2 CustomerId utils.UUID
message ListSubTaskRelationReqFilter
  1 sub_task_id utils.UUID json=subTaskId
  2 task_id utils.UUID json=taskId
  3 IsDeleted bool
enum TaskType TaskTypeOnce=0 CronTaskTypeOnce=1 CronTaskTypeCycle=2 CronTaskTypePatrolCleaning=3 BsTaskTypeSupply=101 BsTaskTypeSelfClean=102 TaskTypeCruise=201
)",
     "OperateTaskServer",
     {{"Task", "Task", "task"}, {"SubTaskRelation", "SubTaskRelation", "sub_task_relation"}}, 22, 1, 10, 2},

    {"cloud/operate_sub_task.proto", "manage_task_map",
     Imports({"utils/uuid.proto", "robot/task_center.proto"}, {"robot/wc_clean_task.proto"}),
     Join({{"SubTask", "ToiletWorkList"}, Ten("SubTask")}),
     R"(
message SubTask ormable
  1 Id utils.UUID )" RECORD_KEY_TAG R"(
  2 Type task_center.SubTaskDescType
  3 Desc string
  4 ZoneID utils.UUID
  5 CreatedAt google.protobuf.Timestamp
  6 NextVersion utils.UUID
  7 SegID utils.UUID
  8 SegSetId utils.UUID
  9 WcCleanSubTaskType wc_clean_task.WcCleanSubTaskType
  10 stay_seconds int32 json=staySeconds
  11 CompartmentId utils.UUID
  12 work_list repeated wc_clean_task.CompartmentWorkType json=workList
  13 toilet_work_list manage_task_map.ToiletWorkList json=toiletWorkList tag{type:blob}
message ToiletWorkList
  1 work_list repeated wc_clean_task.CompartmentWorkType json=workList
message ListSubTaskReqFilter
  1 ids utils.UUIDs
  2 type task_center.SubTaskDescType
  3 ZoneID utils.UUID
  4 NextVersion utils.UUID
)",
     "OperateSubTaskServer", {{"SubTask", "SubTask", "sub_task"}}, 12, 0, 5, 1},

    {"cloud/operate_task_schedule.proto", "manage_task_map", Imports({}, {"google/protobuf/duration.proto"}),
     Join({{"TaskSchedule"}, Ten("TaskSchedule")}),
     R"(
message TaskSchedule ormable
  1 Id utils.UUID )" RECORD_KEY_TAG R"(
  2 TaskId utils.UUID
  3 RobotId utils.UUID
  4 Name string
  5 CronTime int64
  6 CronInterval int64
  7 ScheduleType manage_task_map.ScheduleType
  8 CreatedAt google.protobuf.Timestamp
  9 NextVersion utils.UUID
  10 IsDisabled int32
  11 CustomerId utils.UUID
  12 RunDura google.protobuf.Duration
  13 RunType manage_task_map.ScheduleRunType
  14 CycleTimes int64
message ListTaskScheduleReqFilter
  1 TaskId utils.UUID
  2 RobotId utils.UUID
  3 NextVersion utils.UUID
  4 CustomerId utils.UUID
  5 ScheduleType manage_task_map.ScheduleType
enum ScheduleType ScheduleTypeImmediate=0 ScheduleTypeNormal=1
enum ScheduleRunType ScheduleRunTypeNone=0 ScheduleRunTypeOnce=1 ScheduleRunTypeCycle=2
)",
     "OperateTaskScheduleServer", {{"TaskSchedule", "TaskSchedule", "task_schedule"}}, 11, 2, 5, 1},

    {"cloud/operate_task_report.proto", "manage_task_map",
     Imports({}, {"robot/pose.proto", "robot/task_center.proto", "cloud/operate_task.proto",
                  "google/protobuf/duration.proto"}),
     Join({{"TaskReport"},
           Ten("TaskReport"),
           {"SubTaskReport"},
           Ten("SubTaskReport"),
           {"SubTaskTrace", "CreateSubTaskTraceReq", "CreateSubTaskTraceResp", "ReadSubTaskTraceByIdReq",
            "ReadSubTaskTraceByIdResp", "DeleteSubTaskTraceReq", "ListSubTaskTraceReqFilter", "ListSubTaskTraceReq",
            "ListSubTaskTraceResp"}}),
     R"(
message TaskReport ormable
  1 id utils.UUID )" RECORD_KEY_TAG R"(
  2 created_at google.protobuf.Timestamp json=createdAt
  3 deleted_at google.protobuf.Timestamp json=deletedAt
  4 customer_id utils.UUID json=customerId
  5 task_schedule_id utils.UUID json=taskScheduleId
  6 start_time google.protobuf.Timestamp json=startTime
  7 finish_time google.protobuf.Timestamp json=finishTime
  8 status manage_task_map.TaskReportStatus
  9 type manage_task_map.TaskType
  10 fail_message string json=failMessage
  11 device_id utils.UUID json=deviceId
  12 execution_time google.protobuf.Duration json=executionTime
message SubTaskReport ormable
  1 id utils.UUID )" RECORD_KEY_TAG R"(
  2 created_at google.protobuf.Timestamp json=createdAt
  3 deleted_at google.protobuf.Timestamp json=deletedAt
  4 task_report_id utils.UUID json=taskReportId
  5 sub_task_id utils.UUID json=subTaskId
  6 start_time google.protobuf.Timestamp json=startTime
  7 finish_time google.protobuf.Timestamp json=finishTime
  8 status manage_task_map.TaskReportStatus
  9 Type task_center.SubTaskDescType
  10 Desc string
  11 clean_area float json=cleanArea
  12 fail_message string json=failMessage
  13 water_cost int64 json=waterCost
  14 power_cost int64 json=powerCost
  15 execution_time google.protobuf.Duration json=executionTime
  16 cover_points pose.Poses json=coverPoints tag{type:blob}
message SubTaskTrace ormable
  1 id int64 tag{primary_key,auto_increment}
  2 sub_task_report_id utils.UUID json=subTaskReportId
  3 timestamp google.protobuf.Timestamp
  4 pose pose.Pose tag{type:tinyblob}
message ListTaskReportReqFilter
  1 customer_id utils.UUID json=customerId
  2 task_schedule_id utils.UUID json=taskScheduleId
  3 start_time google.protobuf.Timestamp json=startTime
  4 finish_time google.protobuf.Timestamp json=finishTime
  5 device_id utils.UUID json=deviceId
  6 device_ids utils.UUIDs json=deviceIds
message ListSubTaskReportReqFilter
  1 task_report_id utils.UUID json=taskReportId
  2 sub_task_id utils.UUID json=subTaskId
message ListSubTaskTraceReqFilter
  1 sub_task_report_id utils.UUID json=subTaskReportId
  2 timestamp google.protobuf.Timestamp
enum TaskReportStatus TaskReportStatusWait=0 TaskReportStatusWorking=1 TaskReportStatusPause=2 TaskReportStatusDone=3 TaskReportStatusCancel=4 TaskReportStatusFail=5 TaskReportStatusUnknown=6
enum SubTaskReportStatus SubTaskReportStatusWait=0 SubTaskReportStatusWorking=1 SubTaskReportStatusPause=2 SubTaskReportStatusDone=3 SubTaskReportStatusCancel=4 SubTaskReportStatusFail=5 SubTaskReportStatusUnknown=6
)",
     "OperateTaskReportServer",
     {{"TaskReport", "TaskReport", "task_report"},
      {"SubTaskReport", "SubTaskReport", "sub_task_report"},
      {"SubTaskTrace", "SubTaskTrace", "sub_task_trace", "ById", false, true, "int64"}},
     31, 2, 14, 3},

    {"cloud/operate_daily_report.proto", "manage_task_map",
     {"utils/uuid.proto", "options/gorm.proto", "atlas/query/v1/collection_operators.proto",
      "google/api/annotations.proto", "google/protobuf/timestamp.proto", "google/protobuf/field_mask.proto",
      "google/protobuf/empty.proto"},
     Join({{"SubTaskMap", "SubTaskMaps", "DailyReport"}, Ten("DailyReport"), {"RobotDailyReport"},
           Ten("RobotDailyReport")}),
     R"(
message SubTaskMap
  1 zone_id utils.UUID json=zoneId
  2 sub_task_report_id utils.UUID json=subTaskReportId
  3 zone_name string json=zoneName
message SubTaskMaps
  1 sub_task_map repeated manage_task_map.SubTaskMap json=subTaskMap
message DailyReport ormable
  1 id utils.UUID )" RECORD_KEY_TAG R"(
  2 customer_id utils.UUID json=customerId
  3 start_time google.protobuf.Timestamp json=startTime
  4 finish_time google.protobuf.Timestamp json=finishTime
  5 sub_task_maps manage_task_map.SubTaskMaps json=subTaskMaps tag{type:blob}
  6 clean_area float json=cleanArea
  7 clean_duration int64 json=cleanDuration
  8 clean_times int64 json=cleanTimes
message RobotDailyReport ormable
  1 id utils.UUID )" RECORD_KEY_TAG R"(
  2 robot_id utils.UUID json=robotId
  3 daily_report_id utils.UUID json=dailyReportId
  4 water_cost int64 json=waterCost
  5 power_cost int64 json=powerCost
  6 supply_duration int64 json=supplyDuration
  7 self_clean_duration int64 json=selfCleanDuration
  8 robot_name string json=robotName
message ListDailyReportReqFilter
  1 customer_id utils.UUID json=customerId
  2 start_time google.protobuf.Timestamp json=startTime
  3 finish_time google.protobuf.Timestamp json=finishTime
message ListRobotDailyReportReqFilter
  1 robot_id utils.UUID json=robotId
  2 daily_report_id utils.UUID json=dailyReportId
)",
     "OperateDailyReportServer",
     {{"DailyReport", "DailyReport", "daily_report"}, {"RobotDailyReport", "RobotDailyReport", "robot_daily_report"}},
     24, 0, 10, 2},
};

#undef RECORD_KEY_TAG
// clang-format on

TEST(RecordSchemaCensusTest, EachFileAsTheRecordsDefineIt) {
  for (const auto& c : kFiles) {
    SCOPED_TRACE(c.path);
    // The generated pool holds the files whose generated code is linked into the test, so a null
    // result means that the schema is not linked in or is registered under another path.
    const FileDescriptor* f = DescriptorPool::generated_pool()->FindFileByName(c.path);
    ASSERT_NE(f, nullptr);
    // Checked apart because FileText does not print the syntax.
    EXPECT_EQ(f->syntax(), FileDescriptor::SYNTAX_PROTO3);
    std::string problems;
    std::string want = Expected(c, &problems);
    // Checked with EXPECT so that the text comparison still runs: the names without a block and
    // the resulting difference appear together.
    EXPECT_EQ(problems, "");
    // Both sides are one long string with a line per item, so a mismatch points to the lines that
    // differ.
    EXPECT_EQ(FileText(f), want);
  }
}

// The counts of each file's message and enum tables, its one service and its
// HTTP bindings with the GETs among them.
TEST(RecordSchemaCensusTest, CountsOfTablesAndBindings) {
  // Totals over all files, compared after the loop.
  int routes = 0, gets = 0;
  for (const auto& c : kFiles) {
    SCOPED_TRACE(c.path);
    const FileDescriptor* f = DescriptorPool::generated_pool()->FindFileByName(c.path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->message_type_count(), c.message_count);
    EXPECT_EQ(f->enum_type_count(), c.enum_count);
    // FileText skips extensions, so a file that gained one would pass the first test; this line
    // catches it.
    EXPECT_EQ(f->extension_count(), 0);
    // ASSERT rather than EXPECT, because the loop below reads service(0).
    ASSERT_EQ(f->service_count(), 1);
    int bindings = 0, file_gets = 0;
    for (int i = 0; i < f->service(0)->method_count(); ++i) {
      const auto& opts = f->service(0)->method(i)->options();
      // A method without an HTTP rule is not a binding, so the count can be lower than the number
      // of methods.
      if (!opts.HasExtension(google::api::http)) continue;
      ++bindings;
      // The bool adds 1 for a GET and 0 for any other verb.
      file_gets += opts.GetExtension(google::api::http).has_get();
    }
    EXPECT_EQ(bindings, c.bindings);
    EXPECT_EQ(file_gets, c.gets);
    routes += bindings;
    gets += file_gets;
  }
  // The tables hold 22 resources. Twenty have all five methods, while CompartmentDataController
  // lacks List and SubTaskTrace lacks Update: 20 x 5 + 2 x 4 = 108. A new resource changes both
  // totals.
  EXPECT_EQ(routes, 108);
  // One Read per resource, and the other methods are POST.
  EXPECT_EQ(gets, 22);
}

// The serialized descriptors have the sizes the platform's have, less the 76
// bytes of the file option that names where the platform's generated code
// lives, which ours do not carry. A size that matches to the byte leaves no
// room for a misspelt name, a wrong number or a missing option.
TEST(RecordSchemaCensusTest, SerializedDescriptorSizes) {
  struct Row {
    const char* path;
    size_t platform_size;
  } rows[] = {
      {"cloud/operate_zone.proto", 9683},
      {"cloud/operate_map.proto", 4538},
      {"cloud/operate_seg.proto", 4763},
      {"cloud/operate_edit_layout.proto", 3187},
      {"cloud/operate_updown_sync_task.proto", 3535},
      {"cloud/operate_task_report.proto", 8139},
      {"cloud/operate_daily_report.proto", 5406},
  };
  // Seven of the files have a size here; the others are covered by the text comparison and the
  // counts.
  for (const auto& r : rows) {
    const FileDescriptor* f = DescriptorPool::generated_pool()->FindFileByName(r.path);
    ASSERT_NE(f, nullptr) << r.path;
    // For operate_map.proto our descriptor has to take 4538 - 76 = 4462 bytes. The size also takes
    // in parts that FileText does not print, such as reserved ranges. When it differs, the first
    // test is the place to look for the name or option behind it.
    EXPECT_EQ(SerializedDescriptor(f).size() + 76, r.platform_size) << r.path;
  }
}

// Sparse and undeclared enum numbers: names come from the declared values
// only, so a number in a gap has none.
TEST(RecordSchemaCensusTest, EnumNamesAndGaps) {
  const auto* pool = DescriptorPool::generated_pool();
  const EnumDescriptor* task_type = pool->FindEnumTypeByName("manage_task_map.TaskType");
  ASSERT_NE(task_type, nullptr);
  EXPECT_EQ(task_type->FindValueByNumber(201)->name(), "TaskTypeCruise");
  // The declared numbers are 0 to 3, 101, 102 and 201, so 5 lies in the first gap and 100 just
  // below the next block.
  EXPECT_EQ(task_type->FindValueByNumber(5), nullptr);
  EXPECT_EQ(task_type->FindValueByNumber(100), nullptr);
  const EnumDescriptor* layout = pool->FindEnumTypeByName("manage_task_map.EditLayoutType");
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->FindValueByName("temporaryDocking")->number(), 3);
  // The lookup is case-sensitive, and the values of this enum begin with a small letter.
  EXPECT_EQ(layout->FindValueByName("TemporaryDocking"), nullptr);
  // Enum values are scoped to their package: the sync job's FAILED lives in
  // updown_trans_task, the pipeline's states carry their own prefix. The pool
  // finds a value by name only once its file is built.
  ASSERT_NE(pool->FindFileByName("cloud/operate_updown_sync_task.proto"), nullptr);
  // Declares SegType, whose value unknow is looked up below.
  ASSERT_NE(pool->FindFileByName("cloud/operate_seg.proto"), nullptr);
  // A value's full name is the package and the value, without the enum between them: not
  // updown_trans_task.SyncStatus.FAILED. Two enums in one package therefore cannot share a value
  // name.
  EXPECT_NE(pool->FindEnumValueByName("updown_trans_task.FAILED"), nullptr);
  // The failed states of this package have longer names, such as MAP_PIPELINE_EXECUTE_FAILED, and
  // the lookup matches whole names.
  EXPECT_EQ(pool->FindEnumValueByName("manage_task_map.FAILED"), nullptr);
  // The spelling is the one in the schema. Changing it would alter the JSON form of the value,
  // which is its name.
  EXPECT_NE(pool->FindEnumValueByName("manage_task_map.unknow"), nullptr);
}

}  // namespace
}  // namespace tallowin::testing
