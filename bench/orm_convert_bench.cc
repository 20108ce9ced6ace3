// The generated record conversions beside the reflection converter of the
// tests, and beside the protocol-buffers runtime's own encoding and decoding
// of the same nested messages (the floor of what a conversion can cost):
// every site-map model at typical sizes, and a ZoneData with lists of 1,000
// identifiers. Every form makes its result afresh each time, as a
// conversion starts from an empty model or message.
#include <benchmark/benchmark.h>

#include <random>

#include "cloud/operate_compartment.orm.h"
#include "cloud/operate_edit_layout.orm.h"
#include "cloud/operate_map.orm.h"
#include "cloud/operate_poi.orm.h"
#include "cloud/operate_seg.orm.h"
#include "cloud/operate_updown_sync_task.orm.h"
#include "cloud/operate_zone.orm.h"
#include "tests/support/orm/reflect.h"

namespace {

using tallowin::orm::Context;
using tallowin::testing::RandomMessage;
using tallowin::testing::RandomOptions;

// A record at a typical size: every field set, nested lists of up to eight.
template <typename R>
R Typical(uint64_t seed) {
  // The seed alone decides the random stream, so a model is measured on the same contents from run
  // to run.
  std::mt19937_64 rng(seed);
  R m;
  RandomMessage(rng, &m, RandomOptions{.max_repeated = 8});
  return m;
}

manage_task_map::ZoneData Large() {
  std::mt19937_64 rng(7);
  manage_task_map::ZoneData z = Typical<manage_task_map::ZoneData>(7);
  // Each of these fields is one message wrapping a repeated list. The small lists from Typical are
  // emptied first, so each ends with exactly 1,000 entries, 4,000 identifiers in all.
  for (utils::UUIDs* ids :
       {z.mutable_poiids(), z.mutable_segids(), z.mutable_editlayoutids(), z.mutable_compartmentmapids()}) {
    ids->Clear();
    for (int i = 0; i < 1000; ++i) {
      // An identifier is 16 raw bytes, not its text form. Each byte takes a draw of its own, of
      // which the cast keeps the low eight bits.
      std::string b(16, '\0');
      for (char& c : b) c = static_cast<char>(rng());
      ids->add_uuids()->set_uuid(b);
    }
  }
  return z;
}

template <typename R, typename M>
void ToORM(benchmark::State& state, const R& m) {
  for (auto _ : state) {
    M row;
    // This call has three arguments, so it cannot mean the enclosing two-argument template; the
    // conversion is found through the namespaces of its arguments. A result that tests true means
    // failure.
    if (ToORM(Context{}, m, &row)) state.SkipWithError("ToORM failed");
    benchmark::DoNotOptimize(row);
  }
}

template <typename R, typename M>
void ToPB(benchmark::State& state, const R& m) {
  M row;
  // The row is filled once, before timing starts, so the loop measures the way back alone. An
  // error reported here, ahead of the loop, keeps the loop from running at all.
  if (ToORM(Context{}, m, &row)) state.SkipWithError("ToORM failed");
  for (auto _ : state) {
    R out;
    if (row.ToPB(Context{}, &out)) state.SkipWithError("ToPB failed");
    benchmark::DoNotOptimize(out);
  }
}

template <typename R>
void ReflectToORM(benchmark::State& state, const R& m) {
  for (auto _ : state) benchmark::DoNotOptimize(tallowin::testing::ReflectToORM(m));
}

template <typename R>
void ReflectToPB(benchmark::State& state, const R& m) {
  // The qualified name is needed because the benchmark template above has the same name. The
  // values are taken out once, untimed, and serve every iteration.
  tallowin::testing::RowValues values = tallowin::testing::ReflectToORM(m).values;
  for (auto _ : state) {
    R out;
    if (tallowin::testing::ReflectToPB(values, &out)) state.SkipWithError("ReflectToPB failed");
    benchmark::DoNotOptimize(out);
  }
}

// The runtime's own work on the nested messages of a record: encoding each
// of them, and decoding them back.
void NestedEncodings(const google::protobuf::Message& m, std::vector<const google::protobuf::Message*>* out) {
  // Collects pointers into m, not copies, so m must outlive the list. Only direct fields are
  // gathered: a message deeper down is encoded as part of the one that holds it.
  const auto* d = m.GetDescriptor();
  const auto* r = m.GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const auto* f = d->field(i);
    // Scalars, repeated fields and unset messages add nothing to the floor. A list wrapped in a
    // message, such as the identifier lists of ZoneData, is a singular field and does count.
    if (f->type() != google::protobuf::FieldDescriptor::TYPE_MESSAGE || f->is_repeated() || !r->HasField(m, f))
      continue;
    const std::string& type = f->message_type()->full_name();
    // These three small types are left out of the floor even when set.
    if (type == "utils.UUID" || type == "google.protobuf.Timestamp" || type == "google.protobuf.Duration") continue;
    out->push_back(&r->GetMessage(m, f));
  }
}

void FloorEncode(benchmark::State& state, const google::protobuf::Message& m) {
  std::vector<const google::protobuf::Message*> nested;
  NestedEncodings(m, &nested);
  for (auto _ : state) {
    for (const auto* n : nested) {
      std::string buf;
      n->SerializeToString(&buf);
      benchmark::DoNotOptimize(buf);
    }
  }
}

void FloorDecode(benchmark::State& state, const google::protobuf::Message& m) {
  std::vector<const google::protobuf::Message*> nested;
  NestedEncodings(m, &nested);
  std::vector<std::string> encoded;
  // Encoded once, untimed; encoded[i] stays paired with nested[i], which supplies the type to
  // decode into.
  for (const auto* n : nested) encoded.push_back(n->SerializeAsString());
  for (auto _ : state) {
    for (size_t i = 0; i < encoded.size(); ++i) {
      // New gives an empty message of the same concrete type, owned by the caller. Its allocation
      // and release fall inside the timed loop, so they are part of the floor.
      std::unique_ptr<google::protobuf::Message> out(nested[i]->New());
      out->ParseFromString(encoded[i]);
      benchmark::DoNotOptimize(out);
    }
  }
}

template <typename R, typename M>
void Register(const std::string& name, const R& m) {
  // The lambdas capture m by value because the benchmarks run after Register has returned, when
  // the temporary record passed to it is gone. Each of the six holds its own copy, which also
  // keeps the pointers from NestedEncodings valid during a run.
  benchmark::RegisterBenchmark((name + "/ToORM").c_str(), [m](benchmark::State& s) { ToORM<R, M>(s, m); });
  benchmark::RegisterBenchmark((name + "/ReflectToORM").c_str(), [m](benchmark::State& s) { ReflectToORM<R>(s, m); });
  benchmark::RegisterBenchmark((name + "/FloorEncode").c_str(), [m](benchmark::State& s) { FloorEncode(s, m); });
  benchmark::RegisterBenchmark((name + "/ToPB").c_str(), [m](benchmark::State& s) { ToPB<R, M>(s, m); });
  benchmark::RegisterBenchmark((name + "/ReflectToPB").c_str(), [m](benchmark::State& s) { ReflectToPB<R>(s, m); });
  benchmark::RegisterBenchmark((name + "/FloorDecode").c_str(), [m](benchmark::State& s) { FloorDecode(s, m); });
}

int RegisterAll() {
  using namespace manage_task_map;
  Register<ZoneInfo, ZoneInfoORM>("ZoneInfo", Typical<ZoneInfo>(1));
  Register<ZoneData, ZoneDataORM>("ZoneData", Typical<ZoneData>(2));
  // Same model and conversions as the entry before it, so the two differ only in their data; the
  // name sets them apart in the report.
  Register<ZoneData, ZoneDataORM>("ZoneData1000", Large());
  Register<ZoneVerification, ZoneVerificationORM>("ZoneVerification", Typical<ZoneVerification>(3));
  Register<CompartmentDataController, CompartmentDataControllerORM>("CompartmentDataController",
                                                                    Typical<CompartmentDataController>(4));
  Register<MapData, MapDataORM>("MapData", Typical<MapData>(5));
  Register<MapZoneRelation, MapZoneRelationORM>("MapZoneRelation", Typical<MapZoneRelation>(6));
  Register<Seg, SegORM>("Seg", Typical<Seg>(7));
  Register<SegPoiRelation, SegPoiRelationORM>("SegPoiRelation", Typical<SegPoiRelation>(8));
  Register<PointOfInterest, PointOfInterestORM>("PointOfInterest", Typical<PointOfInterest>(9));
  Register<EditLayouts, EditLayoutsORM>("EditLayouts", Typical<EditLayouts>(10));
  Register<CompartmentData, CompartmentDataORM>("CompartmentData", Typical<CompartmentData>(11));
  Register<TrackData, TrackDataORM>("TrackData", Typical<TrackData>(12));
  Register<updown_trans_task::UpDownSyncTaskInfo, updown_trans_task::UpDownSyncTaskInfoORM>(
      "UpDownSyncTaskInfo", Typical<updown_trans_task::UpDownSyncTaskInfo>(13));
  return 0;
}

// The value carries nothing: initializing this constant is what calls RegisterAll, so the
// benchmarks are registered during static initialization, before main runs them.
const int kRegistered = RegisterAll();

}  // namespace
