// FromProtoJson's direct reader against the runtime's transcoder: whatever
// text the direct reader takes, the transcoder takes too and makes the same
// message of it; and every text the tool's writer makes of a record is the
// direct reader's.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/timestamp.pb.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cloud/map_types.pb.h"
#include "cloud/operate_compartment.pb.h"
#include "cloud/operate_edit_layout.pb.h"
#include "cloud/operate_poi.pb.h"
#include "cloud/operate_seg.pb.h"
#include "cloud/operate_task_report.pb.h"
#include "cloud/operate_zone.pb.h"
#include "cloud/trash_types.pb.h"
#include "robot-libs/protobuf/json.h"

namespace tallowin {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// Creates an empty message of a type known only by its descriptor. The factory keeps the
// prototype, and the caller owns the new copy. Just types compiled into the program can be made
// this way.
std::unique_ptr<Message> New(const Descriptor* d) {
  return std::unique_ptr<Message>(google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// What the two readers make of one text. The direct reader is judged under
// both settings of discarding unknown members, since it answers the same.
struct Outcome {
  // Whether the direct reader took the text. False means that it left the text to the transcoder,
  // not that the text is wrong.
  bool direct = false;
  // Stays empty after a refusal, so it has a meaning only together with the flag above.
  std::string direct_bytes;
  // Index 0 is the run that rejects unknown members, index 1 the run that discards them.
  std::string runtime_bytes[2];
  // An empty string stands for success.
  std::string runtime_error[2];
};

// Each reading gets a message of its own, so fields left behind by a failed attempt cannot leak
// into the next result.
Outcome ReadBoth(const Descriptor* d, const std::string& text) {
  Outcome o;
  auto m = New(d);
  o.direct = FromProtoJsonDirect(text, m.get());
  if (o.direct) o.direct_bytes = m->SerializeAsString();
  for (int discard = 0; discard < 2; ++discard) {
    auto r = New(d);
    ProtoJsonParseOptions po;
    po.discard_unknown = discard == 1;
    Error err = FromProtoJsonByTranscoder(text, r.get(), po);
    o.runtime_error[discard] = err ? err.message() : "";
    // Recorded even when the transcoder failed, because the edge test below compares what
    // FromProtoJson leaves in the message after an error as well.
    o.runtime_bytes[discard] = r->SerializeAsString();
  }
  return o;
}

// The direct reader's answer, when it takes the text, is the transcoder's.
void ExpectAgreement(const Descriptor* d, const std::string& text, const Outcome& o) {
  // The comparison runs one way: a refusal is no disagreement. A direct reader that refused
  // everything would pass here, so the tests check separately which texts it has to take.
  if (!o.direct) return;
  for (int discard = 0; discard < 2; ++discard) {
    EXPECT_EQ(o.runtime_error[discard], "") << d->full_name() << " " << text << " (discard " << discard << ")";
    EXPECT_EQ(o.runtime_bytes[discard], o.direct_bytes)
        << d->full_name() << " " << text << " (discard " << discard << ")";
  }
}

// Every field set, nested messages to a few levels, two elements in each
// list, with values that take the writer's less usual forms: escapes and
// characters past ASCII in texts, negative and wide integers, doubles in
// exponent form, a float the double form would not round the same,
// fractions of seconds, bytes with high bits.
void Fill(Message* m, int seed, int depth) {
  // Works through reflection, so one function fills any record type and picks up fields added to
  // the schema later. The same seed gives the same record.
  const Descriptor* d = m->GetDescriptor();
  const google::protobuf::Reflection* r = m->GetReflection();
  // Handled before the general walk, which would put values around 10^17 into seconds, far past
  // the year 9999 where a Timestamp ends. For seed 2 the seconds are 1766300000 + 172798 =
  // 1766472798, with nine digits of fraction; odd seeds give a quarter of a second.
  if (d->well_known_type() == Descriptor::WELLKNOWNTYPE_TIMESTAMP) {
    auto* t = static_cast<google::protobuf::Timestamp*>(m);
    t->set_seconds(1766300000 + seed * 86399);
    t->set_nanos(seed % 2 == 0 ? 123456789 : 250000000);
    return;
  }
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    int n = f->is_repeated() ? 2 : 1;
    for (int k = 0; k < n; ++k) {
      // Shifts with the seed, the field and the list element, so that neighbours pick different
      // entries from the value tables below.
      int s = seed * 7 + i + k;
      bool rep = f->is_repeated();
      switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
          // The lowest int32 is written as a subtraction because 2147483648 does not fit an int
          // before the minus sign is applied.
          rep ? r->AddInt32(m, f, -7 - s) : r->SetInt32(m, f, s % 2 ? -2147483647 - 1 : 7 + s);
          break;
        case FieldDescriptor::CPPTYPE_INT64:
          // The list value is -(2^53 + 1), which a double cannot hold. It would come back changed
          // if integers were read by way of floating point.
          rep ? r->AddInt64(m, f, -9007199254740993LL) : r->SetInt64(m, f, 100000000000000000LL + s);
          break;
        case FieldDescriptor::CPPTYPE_UINT32: rep ? r->AddUInt32(m, f, 4294967295u) : r->SetUInt32(m, f, 3u + s); break;
        case FieldDescriptor::CPPTYPE_UINT64:
          // Eighteen digits, the longest form the edge table shows the direct reader taking; the
          // nineteen digits of the lowest int64 are left to the transcoder.
          rep ? r->AddUInt64(m, f, 999999999999999999ULL) : r->SetUInt64(m, f, 5u + s);
          break;
        case FieldDescriptor::CPPTYPE_DOUBLE: {
          // (Not -0.0: the writer prints it as -0, which reads as 0.)
          const double values[] = {1.5707963, -2.5e-7, 1e21, 0.1 + 0.2, 12345.678901234567};
          // The table includes 0.1 + 0.2, which is not the double nearest to 0.3 and so needs
          // seventeen digits to come back the same.
          double v = values[s % 5];
          rep ? r->AddDouble(m, f, v) : r->SetDouble(m, f, v);
          break;
        }
        case FieldDescriptor::CPPTYPE_FLOAT: {
          const float values[] = {0.05f, 0.196f, 3.4e38f, -1e-30f, 16777217.0f};
          // The entry 16777217.0f is 2^24 + 1, which a float cannot hold, so the value stored is
          // 16777216.
          float v = values[s % 5];
          rep ? r->AddFloat(m, f, v) : r->SetFloat(m, f, v);
          break;
        }
        case FieldDescriptor::CPPTYPE_BOOL: rep ? r->AddBool(m, f, true) : r->SetBool(m, f, true); break;
        case FieldDescriptor::CPPTYPE_ENUM: {
          const auto* e = f->enum_type();
          // Counts back from the last declared value: with three values, s = 0, 1, 2 picks the
          // third, the second and the first. This favours values other than the first, which is
          // zero in proto3 and is left out of the bytes when it stands in a plain field.
          const auto* v = e->value(e->value_count() - 1 - s % e->value_count());
          rep ? r->AddEnum(m, f, v) : r->SetEnum(m, f, v);
          break;
        }
        case FieldDescriptor::CPPTYPE_STRING: {
          std::string v;
          if (f->type() == FieldDescriptor::TYPE_BYTES) {
            // Lengths of 16, 17 and 18 bytes end in two, one and no padding characters in base64,
            // so the three endings occur.
            for (int b = 0; b < 16 + s % 3; ++b) v += static_cast<char>(b * 37 + s);
          } else {
            // The slash after \x01 also ends that escape; a hexadecimal digit in its place would
            // be taken as part of it.
            v = "a<b>&\"\\\n\t\x01/ 东区 \u2028 😀 " + std::to_string(s);
          }
          rep ? r->AddString(m, f, v) : r->SetString(m, f, v);
          break;
        }
        case FieldDescriptor::CPPTYPE_MESSAGE:
          // The limit ends the recursion for types that contain themselves. With the record itself
          // at depth 0, messages down to depth 4 are filled, and those at depth 4 get no message
          // fields, timestamps included.
          if (depth < 4) Fill(rep ? r->AddMessage(m, f) : r->MutableMessage(m, f), s, depth + 1);
          break;
      }
    }
  }
}

// The records of a zone export, and types with the integer kinds and lists
// of scalars the records lack.
const Descriptor* const kTypes[] = {
    manage_task_map::ZoneData::descriptor(),
    manage_task_map::ZoneInfo::descriptor(),
    manage_task_map::ZoneVerification::descriptor(),
    manage_task_map::PointOfInterest::descriptor(),
    manage_task_map::Seg::descriptor(),
    manage_task_map::SegPoiRelation::descriptor(),
    manage_task_map::EditLayouts::descriptor(),
    manage_task_map::CompartmentDataController::descriptor(),
    manage_task_map::CompartmentData::descriptor(),
    manage_task_map::TrackData::descriptor(),
    manage_task_map::SubTaskTrace::descriptor(),
    robot_api_server::Image::descriptor(),
    robot_api_server::MapPGMData::descriptor(),
};

TEST(ProtoJsonDirect, ReadsEveryTextTheWriterMakesAsTheTranscoderDoes) {
  for (const Descriptor* d : kTypes) {
    for (int seed = 0; seed < 3; ++seed) {
      auto m = New(d);
      if (seed > 0) Fill(m.get(), seed, 0);  // seed 0: the empty record
      // Both readers are held to the bytes of the source record and not just to each other, so a
      // mistake they share would show as well.
      const std::string want = m->SerializeAsString();
      // Four layouts: 0 and 1 write unset fields too, 2 and 3 leave them out; even ones span
      // several lines; 3 alone uses the field names of the schema.
      for (int form = 0; form < 4; ++form) {
        ProtoJsonOptions o;
        // Masked values could not be read back to the original bytes.
        o.mask_secrets = false;
        o.multiline = form % 2 == 0;
        o.emit_unpopulated = form < 2;
        o.use_proto_names = form == 3;
        auto text = ToProtoJson(*m, o);
        ASSERT_TRUE(text.ok()) << text.error().message();
        Outcome out = ReadBoth(d, *text);
        // Falling back to the transcoder would still give the right message, but for text from our
        // own writer it counts as a failure here.
        EXPECT_TRUE(out.direct) << d->full_name() << " form " << form << ":\n" << *text;
        EXPECT_EQ(out.direct_bytes, want) << d->full_name() << " form " << form << ":\n" << *text;
        ExpectAgreement(d, *text, out);
      }
    }
  }
}

// Pins the border between what the direct reader takes and what it leaves. Much of what it leaves
// is legal: a number in quotes for a double, or a time with an offset such as +08:00. Moving a
// case from false to true is sound only if the answer stays the transcoder's, which the loop at
// the end checks for each text.
TEST(ProtoJsonDirect, EdgeTextsAreReadAsTheTranscoderReadsThemOrLeftToIt) {
  namespace mtm = ::manage_task_map;
  const Descriptor* pose = pose::Pose::descriptor();
  const Descriptor* poi = mtm::PointOfInterest::descriptor();
  const Descriptor* seg = mtm::Seg::descriptor();
  const Descriptor* info = mtm::ZoneInfo::descriptor();
  const Descriptor* comp = mtm::CompartmentData::descriptor();
  const Descriptor* trace = mtm::SubTaskTrace::descriptor();
  const Descriptor* image = robot_api_server::Image::descriptor();
  struct Case {
    // The type sets the limits. For a double, 1e-400 is left to the transcoder, while 1e-50 in a
    // float field is taken although it rounds to zero; 3.5e38 is past the largest float and is
    // left.
    const Descriptor* type;
    // Raw literals hand backslashes to the JSON reader untouched. Ordinary literals are used where
    // C++ itself has to place a byte, such as a real tab or a broken UTF-8 sequence.
    std::string text;
    // Small differences decide. Base64 ending in "Dw==" is taken but "Dx==" is not, since x sets
    // bits that belong to no byte. February 29 is taken for 2024 and left for 2023. The unsigned
    // list accepts -0 but not -1.
    bool direct;  // whether the direct reader takes it
  } cases[] = {
      // Layout and names.
      {pose, "{}", true},
      {pose, " \t\r\n{ \"X\" :1.5 ,\n\"yaw\":-2}\n ", true},
      {poi, R"({"start_point": {"X": 1}, "startPoint": null})", false},  // one field twice
      {pose, R"({"X": 1, "X": 2})", false},
      {pose, R"({"x": 1})", false},
      {pose, R"({"\u0058": 1})", false},
      {pose, R"({"NoSuchField": 1})", false},
      {pose, R"({"X": 1,})", false},
      {pose, R"({"X": 1} x)", false},
      {pose,
       R"({"X": 1})"
       "\v",
       false},
      {pose, R"([])", false},
      // Floating-point numbers.
      {pose, R"({"X": -0, "Y": -0.0, "yaw": 1e2})", true},
      {pose, R"({"X": 0.1e1, "Y": 2.2250738585072014e-308, "yaw": 12345678901234567890.5})", true},
      {pose, R"({"X": 4.9e-324, "Y": 1.7976931348623157e308, "yaw": 123456789012345})", true},
      {pose, R"({"X": 123456789012345678})", false},
      {pose, R"({"X": 1e400})", false},
      {pose, R"({"X": 1e-400})", false},
      {pose, R"({"X": "1.5"})", false},
      {pose, R"({"X": "NaN"})", false},
      {pose, R"({"X": 01})", false},
      {pose, R"({"X": 1.})", false},
      {pose, R"({"X": .5})", false},
      {pose, R"({"X": +1})", false},
      {info, R"({"Resolution": 3.4e38, "OccupiedThresh": 1e-50, "FreeThresh": 16777217})", true},
      {info, R"({"Resolution": 3.5e38})", false},
      {info, R"({"Resolution": 0.1000000000000000055511151231257827})", true},
      // Integers.
      {seg, R"({"DisinfectantMgL": "12"})", true},
      {seg, R"({"DisinfectantMgL": -2147483648})", true},
      {seg, R"({"DisinfectantMgL": 2147483648})", false},
      {seg, R"({"DisinfectantMgL": "-0"})", false},
      {seg, R"({"DisinfectantMgL": "012"})", false},
      {seg, R"({"DisinfectantMgL": " 12"})", false},
      {seg, R"({"DisinfectantMgL": 1.0})", false},
      {seg, R"({"DisinfectantMgL": 1e1})", false},
      {trace, R"({"id": "-999999999999999999"})", true},
      {trace, R"({"id": 999999999999999999})", true},
      {trace, R"({"id": "-9223372036854775808"})", false},
      {image, R"({"data": [0, 1, 4294967295], "height": 7})", true},
      {image, R"({"data": [-1]})", false},
      {image, R"({"data": [-0]})", true},
      {image, R"({"data": [4294967296]})", false},
      {image, R"({"data": 5})", false},
      {image, R"({"data": [1, null]})", false},
      {image, R"({"data": null, "height": null})", true},
      // Bools and enums.
      {comp, R"({"SoftDelete": true, "EnsureDelete": false})", true},
      {comp, R"({"SoftDelete": "true"})", false},
      {comp, R"({"SoftDelete": 1})", false},
      {poi, R"({"type": 1, "desc_type": "DescNone"})", false},
      {poi, R"({"type": 1})", true},
      {poi, R"({"type": 99})", false},
      {poi, R"({"type": "1"})", false},
      {poi, R"({"type": "NO_SUCH_TYPE"})", false},
      // Texts.
      {poi, R"({"name": "a\u00e9\ud83d\ude00\n\/\"\\\b\f\r\t\u0000 东"})", true},
      {poi, R"({"name": "\ud800"})", false},
      {poi, R"({"name": "\ud800\u0041"})", false},
      {poi, R"({"name": "\udc00x"})", false},
      {poi, R"({"name": "\x"})", false},
      {poi, "{\"name\": \"bad \xff\"}", false},
      {poi, "{\"name\": \"overlong \xc0\xaf\"}", false},
      {poi, "{\"name\": \"surrogate \xed\xa0\x80\"}", false},
      {poi, "{\"name\": \"tab\there\"}", false},
      {poi, R"({"name": 5})", false},
      // Bytes.
      {poi, R"({"id": {"uuid": "AAECAwQFBgcICQoLDA0ODw=="}, "relationId": {"uuid": ""}})", true},
      {poi, R"({"id": {"uuid": "+/+/"}})", true},
      {poi, R"({"id": {"uuid": "AAECAwQFBgcICQoLDA0ODx=="}})", false},
      {poi, R"({"id": {"uuid": "AAECAwQFBgcICQoLDA0ODw"}})", false},
      {poi, R"({"id": {"uuid": "-_-_"}})", false},
      {poi, R"({"id": {"uuid": "AAE="}})", true},
      {poi, R"({"id": {"uuid": "A==="}})", false},
      {poi, R"({"id": {"uuid": "AA\/A"}})", false},
      // Times.
      {poi, R"({"createdAt": "2025-12-21T06:53:20Z", "deletedAt": "2024-02-29T23:59:59.5Z"})", true},
      {poi, R"({"createdAt": "0001-01-01T00:00:00Z", "deletedAt": "9999-12-31T23:59:59.999999999Z"})", true},
      {poi, R"({"createdAt": "1969-12-31T23:59:59.000001Z", "deletedAt": "1970-01-01T00:00:00Z"})", true},
      {poi, R"({"createdAt": "2025-12-21T06:53:20.1234567890Z"})", false},
      {poi, R"({"createdAt": "2025-12-21T06:53:20.99999999999999999999999999Z"})", false},
      {poi, R"({"createdAt": "2025-12-21T06:53:20+08:00"})", false},
      {poi, R"({"createdAt": "2023-02-29T00:00:00Z"})", false},
      {poi, R"({"createdAt": "0000-01-01T00:00:00Z"})", false},
      {poi, R"({"createdAt": "2025-12-21t06:53:20z"})", false},
      {poi, R"({"createdAt": "2025-12-21T24:00:00Z"})", false},
      {poi, R"({"createdAt": "2025-12-21T06:53:60Z"})", false},
      {poi, R"({"createdAt": "2025-12-21T06:53:20.Z"})", false},
      {poi, R"({"createdAt": 5})", false},
      {poi, R"({"createdAt": {"seconds": 5}})", false},
      {poi, R"({"createdAt": null})", true},
      // Messages and lists.
      {poi, R"({"startPoint": null, "rectangle": null, "id": null})", true},
      {poi, R"({"rectangle": {"poses": [{}, {"X": 1}, {"yaw": 0}]}})", true},
      {poi, R"({"rectangle": {"poses": [null]}})", false},
      {poi, R"({"rectangle": {"poses": {}}})", false},
      {poi, R"({"id": []})", false},
      {poi, R"({"id": "AAECAwQFBgcICQoLDA0ODw=="})", false},
  };
  for (const Case& c : cases) {
    Outcome o = ReadBoth(c.type, c.text);
    // The transcoder's error is printed along, which tells whether a text with the wrong flag was
    // legal or not.
    EXPECT_EQ(o.direct, c.direct) << c.type->full_name() << " " << c.text << "\nruntime: " << o.runtime_error[1];
    ExpectAgreement(c.type, c.text, o);
    // Whatever the direct reader leaves, FromProtoJson answers as the runtime.
    auto m = New(c.type);
    ProtoJsonParseOptions po;
    // Matches index 1 of the outcome, the run compared with below.
    po.discard_unknown = true;
    Error err = FromProtoJson(c.text, m.get(), po);
    EXPECT_EQ(err ? err.message() : "", o.runtime_error[1]) << c.text;
    // After a refusal the message must equal the transcoder's result byte for byte, even when that
    // ended in an error. Fields the direct reader had written before it gave up must therefore be
    // gone before the transcoder starts.
    EXPECT_EQ(m->SerializeAsString(), o.direct ? o.direct_bytes : o.runtime_bytes[1]) << c.text;
  }
}

// A large record goes on the wire with lengths of more than one byte at
// every level.
TEST(ProtoJsonDirect, LongValuesKeepTheirLengths) {
  manage_task_map::ZoneData z;
  // Each entry takes 20 bytes: sixteen of data, two for tag and length, and two more as a list
  // element. The list is 60000 bytes long, past the 16383 that a two-byte length can express, so
  // its length needs three.
  for (int i = 0; i < 3000; ++i) {
    // The cast wraps after 256 entries, so identifiers repeat; a repeated field keeps the
    // duplicates.
    std::string id(16, static_cast<char>(i));
    z.mutable_poiids()->add_uuids()->set_uuid(id);
  }
  // Longer than a real identifier on purpose: at 200 bytes both the bytes field and the message
  // around it need two-byte lengths. The message itself accepts any length.
  z.mutable_id()->set_uuid(std::string(200, 'x'));
  ProtoJsonOptions o;
  o.mask_secrets = false;
  auto text = ToProtoJson(z, o);
  ASSERT_TRUE(text.ok());
  manage_task_map::ZoneData back;
  // Calls the direct reader and not FromProtoJson, where a fallback to the transcoder would hide a
  // refusal.
  ASSERT_TRUE(FromProtoJsonDirect(*text, &back));
  EXPECT_EQ(back.SerializeAsString(), z.SerializeAsString());
}

}  // namespace
}  // namespace tallowin
