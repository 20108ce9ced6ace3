// The six site-map clients against the local platform's record fakes, over
// real gRPC with TLS: every record's create, read, update and delete, keys
// that collide, paging across pages, the list filters of the customer
// commands, what the columns do to a record, and faults reaching the caller.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "cli/clients/site_map_clients.h"
#include "robot-libs/protobuf/uuid.h"
#include "tests/support/grpc_server.h"
#include "tests/support/pki.h"
#include "tools/platform/fakes/operate_compartment_server_fake.h"
#include "tools/platform/fakes/operate_edit_layout_server_fake.h"
#include "tools/platform/fakes/operate_map_server_fake.h"
#include "tools/platform/fakes/operate_poi_server_fake.h"
#include "tools/platform/fakes/operate_seg_server_fake.h"
#include "tools/platform/fakes/operate_zone_server_fake.h"
#include "tools/platform/platform.h"

namespace tallowin::platform::fakes {
namespace {

namespace clients = tallowin::cli::clients;
using clients::CallContext;
using clients::CallResult;
using google::protobuf::Empty;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
namespace mtm = manage_task_map;

// Shortens the conversion to the wire message that the requests and records carry.
utils::UUID Id(const UUID& u) { return FromUUID(u); }
utils::UUID NewId() { return FromUUID(UUID::New()); }
// Made by count and character, because a literal of zero bytes would end at its first one.
// Identifier columns give this back for an absent value, and the filters below use it to ask for
// one.
const std::string kZero(16, '\0');
// A map version with this in its next version counts as deleted in the filter test, where an
// ordinary identifier there means replaced.
const std::string kDeletedMark(16, '\xff');

// Presence counts in this comparison: a submessage that is set but empty differs from one that is
// absent.
bool Same(const Message& a, const Message& b) { return google::protobuf::util::MessageDifferencer::Equals(a, b); }

// Puts all six fakes behind one server and reaches them through one channel. The fakes are
// members, so each test starts with empty tables and its own call log. The order of declaration
// matters: members are destroyed in reverse, so the clients go first, then the server, and the
// fakes it calls into go last.
class SiteMapFakes : public ::testing::Test {
 protected:
  void SetUp() override {
    // gRPC takes its services while the server is being built, so they are registered before
    // Start.
    for (grpc::Service* s : std::vector<grpc::Service*>{&zone_, &map_, &seg_, &poi_, &layout_, &compartment_}) {
      server_.Register(s);
    }
    server_.Start();
    grpc::SslCredentialsOptions opts;
    // The client accepts the server's certificate because it chains to this root; the system's own
    // roots would not vouch for it.
    opts.pem_root_certs = testing::TestPki().ca_pem;
    auto channel = grpc::CreateChannel(server_.target(), grpc::SslCredentials(opts));
    zones_ = clients::NewOperateZoneServerClient(channel);
    maps_ = clients::NewOperateMapServerClient(channel);
    segs_ = clients::NewOperateSegServerClient(channel);
    pois_ = clients::NewOperatePoiServerClient(channel);
    layouts_ = clients::NewOperateEditLayoutServerClient(channel);
    compartments_ = clients::NewOperateCompartmentServerClient(channel);
  }
  // Stops the server while the fakes are still alive, so that no handler runs on a destroyed one.
  void TearDown() override { server_.Shutdown(); }

  OperateZoneServerFake zone_;
  OperateMapServerFake map_;
  OperateSegServerFake seg_;
  OperatePoiServerFake poi_;
  OperateEditLayoutServerFake layout_;
  OperateCompartmentServerFake compartment_;
  testing::TestGrpcServer server_{true};
  std::unique_ptr<clients::OperateZoneServerClient> zones_;
  std::unique_ptr<clients::OperateMapServerClient> maps_;
  std::unique_ptr<clients::OperateSegServerClient> segs_;
  std::unique_ptr<clients::OperatePoiServerClient> pois_;
  std::unique_ptr<clients::OperateEditLayoutServerClient> layouts_;
  std::unique_ptr<clients::OperateCompartmentServerClient> compartments_;
  CallContext ctx_;
};

// The record's key field ("Id" or "id") and another identifier field to
// change (a UUID, or a UUIDs list).
const FieldDescriptor* KeyField(const google::protobuf::Descriptor* d) {
  // Field lookup is case sensitive and the records spell the key both ways. The result is null if
  // a record has neither.
  const FieldDescriptor* f = d->FindFieldByName("Id");
  return f != nullptr ? f : d->FindFieldByName("id");
}
const FieldDescriptor* OtherIdField(const google::protobuf::Descriptor* d) {
  // Takes the first match in declaration order that is not the key. The result is null when a
  // record has none, which CheckCrud asserts against before it calls SetOtherId.
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    // The type is tested before message_type() is used, as that is null for a scalar field.
    // Repeated fields are passed over because MutableMessage in SetOtherId works on singular ones
    // only.
    if (f == KeyField(d) || f->type() != FieldDescriptor::TYPE_MESSAGE || f->is_repeated()) continue;
    const std::string& type = f->message_type()->full_name();
    if (type == "utils.UUID" || type == "utils.UUIDs") return f;
  }
  return nullptr;
}
void SetOtherId(Message* m, const UUID& value) {
  // Needs a record for which OtherIdField finds a field; the result is used without a check.
  const FieldDescriptor* f = OtherIdField(m->GetDescriptor());
  Message* sub = m->GetReflection()->MutableMessage(m, f);
  // CheckCrud calls this a second time on a record it has read back. Without the clear, a UUIDs
  // list would grow to two entries instead of having its value replaced.
  sub->Clear();
  utils::UUID id = FromUUID(value);
  // A list takes the identifier as its single entry and a plain UUID is overwritten. CopyFrom
  // needs both sides to be of the same type, so the two cases cannot share a path.
  if (auto* list = dynamic_cast<utils::UUIDs*>(sub)) {
    *list->add_uuids() = id;
  } else {
    sub->CopyFrom(id);
  }
}

// Create, a second create of the same key, read, update, delete and the
// calls on a key that is gone, for one record through its client.
template <typename C, typename CReq, typename CResp, typename RReq, typename RResp, typename UReq, typename UResp,
          typename DReq>
void CheckCrud(C& client, const CallContext& ctx, CallResult<CResp> (C::*create)(const CallContext&, const CReq&),
               CallResult<RResp> (C::*read)(const CallContext&, const RReq&),
               CallResult<UResp> (C::*update)(const CallContext&, const UReq&),
               CallResult<Empty> (C::*del)(const CallContext&, const DReq&)) {
  using R = std::decay_t<decltype(std::declval<CResp>().result())>;
  // Names the record type in each failure, since the same lines run for every record. An ASSERT
  // that fails here returns from this helper only, so the caller goes on to the next record.
  SCOPED_TRACE(R::descriptor()->full_name());
  ASSERT_NE(OtherIdField(R::descriptor()), nullptr);
  const UUID key = UUID::New();
  R record;
  // Reflection is used because the key's accessor is named differently from one record to another.
  record.GetReflection()->MutableMessage(&record, KeyField(R::descriptor()))->CopyFrom(FromUUID(key));
  // Gives the record a second value besides its key, which the update below then changes.
  SetOtherId(&record, UUID::New());

  CReq creq;
  *creq.mutable_payload() = record;
  auto created = (client.*create)(ctx, creq);
  ASSERT_TRUE(created.ok()) << created.error().message();
  // The very same request, so the collision is on the key and not on some other difference.
  auto again = (client.*create)(ctx, creq);
  EXPECT_EQ(again.code(), grpc::StatusCode::ALREADY_EXISTS);

  RReq rreq;
  *rreq.mutable_id() = FromUUID(key);
  auto got = (client.*read)(ctx, rreq);
  ASSERT_TRUE(got.ok()) << got.error().message();
  // Compared with the reply to the create and not with `record`: the server fills in absent
  // identifiers, so a reply can hold more than was sent.
  EXPECT_TRUE(Same(got->result(), created->result()));
  // GetMessage returns the base class, so the keys are compared by their printed form.
  EXPECT_EQ(got->result().GetReflection()->GetMessage(got->result(), KeyField(R::descriptor())).DebugString(),
            FromUUID(key).DebugString());

  UReq ureq;
  *ureq.mutable_payload() = got->result();
  // The payload starts from what was read, with the server's fill-ins already in it. That is what
  // allows the reply to be compared with the payload as a whole.
  SetOtherId(ureq.mutable_payload(), UUID::New());
  auto updated = (client.*update)(ctx, ureq);
  ASSERT_TRUE(updated.ok()) << updated.error().message();
  EXPECT_TRUE(Same(updated->result(), ureq.payload()));
  // A second read shows that the change was stored and not merely echoed in the reply.
  auto reread = (client.*read)(ctx, rreq);
  ASSERT_TRUE(reread.ok());
  EXPECT_TRUE(Same(reread->result(), ureq.payload()));

  DReq dreq;
  *dreq.mutable_id() = FromUUID(key);
  // Once the key is gone, all three calls that need it report NOT_FOUND. An update must not bring
  // the record back, and a second delete is an error rather than a silent success.
  EXPECT_TRUE((client.*del)(ctx, dreq).ok());
  EXPECT_EQ((client.*read)(ctx, rreq).code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ((client.*update)(ctx, ureq).code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ((client.*del)(ctx, dreq).code(), grpc::StatusCode::NOT_FOUND);
}

TEST_F(SiteMapFakes, EveryRecordIsCreatedReadUpdatedAndDeletedByItsKey) {
  using Z = clients::OperateZoneServerClient;
  // The method pointers let the compiler deduce all the request and reply types. They are spelled
  // out for each record because the names are not uniform: some services read with ReadXById,
  // others with plain ReadX.
  CheckCrud(*zones_, ctx_, &Z::CreateZoneInfo, &Z::ReadZoneInfoById, &Z::UpdateZoneInfo, &Z::DeleteZoneInfo);
  CheckCrud(*zones_, ctx_, &Z::CreateZoneData, &Z::ReadZoneDataById, &Z::UpdateZoneData, &Z::DeleteZoneData);
  CheckCrud(*zones_, ctx_, &Z::CreateZoneVerification, &Z::ReadZoneVerificationById, &Z::UpdateZoneVerification,
            &Z::DeleteZoneVerification);
  // This record belongs to the zone service, although the compartment service has records of a
  // similar name.
  CheckCrud(*zones_, ctx_, &Z::CreateCompartmentDataController, &Z::ReadCompartmentDataControllerById,
            &Z::UpdateCompartmentDataController, &Z::DeleteCompartmentDataController);
  using M = clients::OperateMapServerClient;
  CheckCrud(*maps_, ctx_, &M::CreateMap, &M::ReadMapById, &M::UpdateMap, &M::DeleteMap);
  CheckCrud(*maps_, ctx_, &M::CreateMapZoneRelation, &M::ReadMapZoneRelationById, &M::UpdateMapZoneRelation,
            &M::DeleteMapZoneRelation);
  using S = clients::OperateSegServerClient;
  CheckCrud(*segs_, ctx_, &S::CreateSeg, &S::ReadSeg, &S::UpdateSeg, &S::DeleteSeg);
  CheckCrud(*segs_, ctx_, &S::CreateSegPoiRelation, &S::ReadSegPoiRelation, &S::UpdateSegPoiRelation,
            &S::DeleteSegPoiRelation);
  using P = clients::OperatePoiServerClient;
  CheckCrud(*pois_, ctx_, &P::CreatePoi, &P::ReadPoi, &P::UpdatePoi, &P::DeletePoi);
  using L = clients::OperateEditLayoutServerClient;
  CheckCrud(*layouts_, ctx_, &L::CreateEditLayout, &L::ReadEditLayout, &L::UpdateEditLayout, &L::DeleteEditLayout);
  using C = clients::OperateCompartmentServerClient;
  CheckCrud(*compartments_, ctx_, &C::CreateCompartmentData, &C::ReadCompartmentDataById, &C::UpdateCompartmentData,
            &C::DeleteCompartmentData);
  CheckCrud(*compartments_, ctx_, &C::CreateTrackData, &C::ReadTrackDataById, &C::UpdateTrackData, &C::DeleteTrackData);
}

TEST_F(SiteMapFakes, RepliesHoldWhatTheColumnsKeep) {
  // Absent identifiers come back as sixteen zero bytes, times to the
  // microsecond, a negative zero as zero.
  mtm::ZoneInfo info;
  *info.mutable_id() = NewId();
  // A negative zero compares equal to zero, so the check below has to look at the sign bit.
  info.set_rotation(-0.0f);
  info.mutable_createdat()->set_seconds(1767225600);
  info.mutable_createdat()->set_nanos(123456789);
  mtm::CreateZoneInfoReq req;
  *req.mutable_payload() = info;
  auto created = zones_->CreateZoneInfo(ctx_, req);
  ASSERT_TRUE(created.ok()) << created.error().message();
  // The time is cut and not rounded: 123456789 ns is 123456.789 microseconds, which would round up
  // to 123457000 ns.
  EXPECT_EQ(created->result().createdat().nanos(), 123456000);
  EXPECT_FALSE(std::signbit(created->result().rotation()));
  ASSERT_TRUE(created->result().has_customerid());
  EXPECT_EQ(created->result().customerid().uuid(), kZero);
  // Times differ from identifiers here: one that was left out stays absent in the reply.
  EXPECT_FALSE(created->result().has_deletedat());
  // Looks into the fake's own table, past the client, to show that the record was kept under its
  // key.
  ASSERT_TRUE(zone_.zone_infos().Find(*ToUUID(&info.id())));

  // A key with a database default is made when it is left out; one without
  // is stored as the zero key, which a second such record then collides with.
  mtm::CreateMapZoneRelationReq link;
  *link.mutable_payload()->mutable_map_id() = NewId();
  // The same request is sent twice without an id. Both must succeed, each with a key of its own,
  // which leaves two rows.
  auto first = maps_->CreateMapZoneRelation(ctx_, link);
  auto second = maps_->CreateMapZoneRelation(ctx_, link);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_FALSE(ToUUID(&first->result().id())->IsNil());
  EXPECT_NE(first->result().id().uuid(), second->result().id().uuid());
  EXPECT_EQ(map_.map_zone_relations().size(), 2u);
  mtm::CreateZoneInfoReq keyless;
  ASSERT_TRUE(zones_->CreateZoneInfo(ctx_, keyless).ok());
  // An empty payload again, so both records have the same zero key and the second is refused.
  EXPECT_EQ(zones_->CreateZoneInfo(ctx_, keyless).code(), grpc::StatusCode::ALREADY_EXISTS);

  // A pose over the tinyblob's 255 bytes is the server's error, never cut;
  // an identifier of 15 bytes fails the conversion.
  mtm::CreatePoiReq poi;
  *poi.mutable_payload()->mutable_id() = NewId();
  poi.mutable_payload()->mutable_start_point()->set_x(1.5);
  // A pose that fits is stored first, so the count of 1 further down shows that the refused one
  // left no row behind.
  ASSERT_TRUE(pois_->CreatePoi(ctx_, poi).ok());
  // The pose's encoding keeps fields the server does not know, so a pose
  // can outgrow its column.
  *poi.mutable_payload()->mutable_id() = NewId();
  auto* pose = poi.mutable_payload()->mutable_start_point();
  // Field 99 takes two bytes of key, two of length and 300 of data, so the pose encodes to at
  // least 304 bytes against the column's 255. The record has a new id by now, which rules out a
  // key collision as the cause.
  pose->GetReflection()->MutableUnknownFields(pose)->AddLengthDelimited(99, std::string(300, 'n'));
  auto too_long = pois_->CreatePoi(ctx_, poi);
  EXPECT_EQ(too_long.code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_NE(too_long.description().find("Data too long for column 'start_point'"), std::string::npos)
      << too_long.description();
  EXPECT_EQ(poi_.pois().size(), 1u);
  mtm::CreatePoiReq short_id;
  short_id.mutable_payload()->mutable_id()->set_uuid(std::string(15, 'x'));
  auto refused = pois_->CreatePoi(ctx_, short_id);
  EXPECT_EQ(refused.code(), grpc::StatusCode::INVALID_ARGUMENT);
  // The message gives the length that was received, and it reaches the caller unchanged.
  EXPECT_EQ(refused.description(), "invalid UUID (got 15 bytes)");

  // A zone data of 4,000 points overflows the blob of its list (20 bytes an
  // entry); wide blobs, which the benchmark of large zones turns on, hold it.
  mtm::CreateZoneDataReq big;
  *big.mutable_payload()->mutable_id() = NewId();
  // Each entry is 16 bytes of identifier inside two key-and-length pairs, 2 + 2 + 16 = 20. So
  // 4,000 of them take 80,000 bytes, more than the 65,535 of a plain MySQL blob.
  for (int i = 0; i < 4000; ++i) *big.mutable_payload()->mutable_poiids()->add_uuids() = NewId();
  auto overflow = zones_->CreateZoneData(ctx_, big);
  EXPECT_EQ(overflow.code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_NE(overflow.description().find("Data too long for column 'poi_ids'"), std::string::npos)
      << overflow.description();
  // The switch is a free function and not part of the fixture, so it is put back right after the
  // call and before the ASSERT, which could leave the test early with wide blobs still on.
  SetWideBlobs(true);
  auto wide = zones_->CreateZoneData(ctx_, big);
  SetWideBlobs(false);
  ASSERT_TRUE(wide.ok()) << wide.error().message();
  EXPECT_EQ(wide->result().poiids().uuids_size(), 4000);
}

TEST_F(SiteMapFakes, ListsPageByOffsetAndByToken) {
  std::vector<std::string> keys;
  for (int i = 0; i < 5; ++i) {
    mtm::MapData m;
    *m.mutable_id() = NewId();
    m.set_name("map " + std::to_string(i));
    // Put writes to the table directly, so these rows do not depend on the create call.
    ASSERT_TRUE(map_.maps().Put(m).ok());
    keys.push_back(m.id().uuid());
  }
  // The keys are random, so the order of creation says nothing about the order of listing.
  // std::string compares bytes as unsigned values, which gives the order of binary keys.
  std::sort(keys.begin(), keys.end());  // a table lists in key order
  map_.SetPageSize(2);

  // Following the tokens visits every record once, in key order.
  std::vector<std::string> seen;
  mtm::ListMapReq req;
  // Sets an empty paging message. Its presence is what asks for pages; the last request of this
  // kind below leaves it out and gets everything at once.
  req.mutable_paging();
  // Five records at two a page need three passes, of 2, 2 and 1 rows. The bound ends the loop if
  // the closing token never comes, and the comparison with `keys` then fails.
  for (int page = 0; page < 5; ++page) {
    auto got = maps_->ListMap(ctx_, req);
    ASSERT_TRUE(got.ok()) << got.error().message();
    ASSERT_TRUE(got->has_page_info());
    EXPECT_EQ(got->page_info().size(), got->results_size());
    for (const auto& m : got->results()) seen.push_back(m.id().uuid());
    // The last page is marked twice, by the token "null" and by the offset 1073741824, which is 2
    // to the 30th.
    if (got->page_info().page_token() == "null") {
      EXPECT_EQ(got->page_info().offset(), 1073741824);
      break;
    }
    EXPECT_EQ(got->results_size(), 2);
    // On the other pages the offset is the number of rows passed so far: 2 after the first page, 4
    // after the second.
    EXPECT_EQ(got->page_info().offset(), static_cast<int>(seen.size()));
    // Only the token changes between requests; the offset and limit stay unset.
    req.mutable_paging()->set_page_token(got->page_info().page_token());
  }
  EXPECT_EQ(seen, keys);

  struct Case {
    int offset, limit;
    int rows;
    int next_offset;
  };
  // With five rows and a page size of 2: a limit of 20 is cut to 2 rows; offset 2 with limit 1
  // gives one row and goes on at 3; limit 0 means no limit of its own, and offset 4 reaches the
  // last row; offset 9 is past the end and gives no rows, without an error.
  for (const Case& c : std::vector<Case>{{0, 20, 2, 2}, {2, 1, 1, 3}, {4, 0, 1, 1073741824}, {9, 2, 0, 1073741824}}) {
    SCOPED_TRACE(c.offset);
    mtm::ListMapReq r;
    r.mutable_paging()->set_offset(c.offset);
    r.mutable_paging()->set_limit(c.limit);
    auto got = maps_->ListMap(ctx_, r);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->results_size(), c.rows);
    EXPECT_EQ(got->page_info().offset(), c.next_offset);
  }
  // Without paging every record comes back and no page_info.
  auto all = maps_->ListMap(ctx_, mtm::ListMapReq());
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->results_size(), 5);
  EXPECT_FALSE(all->has_page_info());

  for (auto bad : std::vector<std::function<void(infoblox::api::Pagination*)>>{
           [](auto* p) { p->set_offset(-1); }, [](auto* p) { p->set_limit(-1); },
           [](auto* p) { p->set_page_token("abc"); }, [](auto* p) { p->set_page_token("-2"); }}) {
    // A new request for each change, so that every refusal has a single cause.
    mtm::ListMapReq r;
    bad(r.mutable_paging());
    EXPECT_EQ(maps_->ListMap(ctx_, r).code(), grpc::StatusCode::INVALID_ARGUMENT);
  }
  mtm::ListMapReq sorted;
  sorted.mutable_order_by()->add_criterias()->set_tag("Name");
  // A sort order is refused outright, so a caller cannot take key order for the order it asked
  // for.
  EXPECT_EQ(maps_->ListMap(ctx_, sorted).code(), grpc::StatusCode::UNIMPLEMENTED);
}

TEST_F(SiteMapFakes, ListFiltersKeepWhatTheHooksSelect) {
  const UUID customer = UUID::New(), other = UUID::New();
  const UUID map_a = UUID::New(), map_b = UUID::New(), seg_a = UUID::New();
  auto at = [](int64_t s) {
    google::protobuf::Timestamp t;
    t.set_seconds(s);
    return t;
  };
  // Map versions: current, replaced and deleted for one customer, one of another.
  mtm::MapData current, replaced, deleted, foreign;
  // The loops run over pointers, because a braced list of the records themselves would hold copies
  // and leave the originals without ids.
  for (auto* m : {&current, &replaced, &deleted, &foreign}) *m->mutable_id() = NewId();
  for (auto* m : {&current, &replaced, &deleted}) *m->mutable_customerid() = Id(customer);
  *foreign.mutable_customerid() = Id(other);
  *replaced.mutable_nextversion() = current.id();
  // `current` has no next version at all, which is stored as zero bytes. The three states are thus
  // told apart by one column: zero, another version's id, or this mark.
  deleted.mutable_nextversion()->set_uuid(kDeletedMark);
  for (auto* m : {&current, &replaced, &deleted, &foreign}) ASSERT_TRUE(map_.maps().Put(*m).ok());
  // Links of two maps, live and ended.
  auto link = [&](const UUID& map, bool ended) {
    // No id is set, so the table makes one and the stored copy is needed to learn it. EXPECT is
    // used because an ASSERT returns void and cannot stand in a function that returns a string.
    mtm::MapZoneRelation l;
    *l.mutable_map_id() = Id(map);
    *l.mutable_zone_id() = NewId();
    if (ended) *l.mutable_deletedat() = at(1767225600);
    mtm::MapZoneRelation stored;
    EXPECT_TRUE(map_.map_zone_relations().Put(l, &stored).ok());
    return stored.id().uuid();
  };
  std::string live_a = link(map_a, false), ended_a = link(map_a, true);
  // A live link of another map, which must stay out of every list filtered by map_a.
  link(map_b, false);
  // Segment-POI links of one segment, live and ended, and of another.
  auto seg_link = [&](const UUID& seg, bool ended) {
    // The same scheme as `link`, for the table of the segment service.
    mtm::SegPoiRelation l;
    *l.mutable_segid() = Id(seg);
    *l.mutable_poiid() = NewId();
    if (ended) *l.mutable_deletedat() = at(1767225600);
    mtm::SegPoiRelation stored;
    EXPECT_TRUE(seg_.seg_poi_relations().Put(l, &stored).ok());
    return stored.id().uuid();
  };
  std::string live_seg = seg_link(seg_a, false);
  seg_link(seg_a, true);
  // A live link on a segment that no filter names.
  seg_link(UUID::New(), false);
  // Compartments, one of them confirmed deleted.
  mtm::CompartmentData kept, gone, unlisted;
  for (auto* c : {&kept, &gone, &unlisted}) *c->mutable_id() = NewId();
  // `gone` is named in the request below and still has to be left out, while `unlisted` is left
  // out just for not being named.
  gone.set_ensuredelete(true);
  for (auto* c : {&kept, &gone, &unlisted}) ASSERT_TRUE(compartment_.compartments().Put(*c).ok());

  // Lists come back in the order of random keys, so the results and the expected values are both
  // sorted before they are compared.
  auto ids = [](const auto& results, auto id_of) {
    std::vector<std::string> out;
    for (const auto& r : results) out.push_back(id_of(r));
    std::sort(out.begin(), out.end());
    return out;
  };
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  auto map_id = [](const mtm::MapData& m) { return m.id().uuid(); };

  mtm::ListMapReq by_customer;
  *by_customer.mutable_filter()->mutable_customerid() = Id(customer);
  auto maps = maps_->ListMap(ctx_, by_customer);
  ASSERT_TRUE(maps.ok());
  // With the customer alone as filter, the state of a version does not matter: all three come back
  // and only the other customer's map is missing.
  EXPECT_EQ(ids(maps->results(), map_id), sorted({current.id().uuid(), replaced.id().uuid(), deleted.id().uuid()}));
  // The customer filter is still in place and the two conditions hold together. A next version of
  // zero bytes that is set is a condition; leaving the field unset, as above, is none.
  by_customer.mutable_filter()->mutable_nextversion()->set_uuid(kZero);  // current versions only
  maps = maps_->ListMap(ctx_, by_customer);
  ASSERT_TRUE(maps.ok());
  EXPECT_EQ(ids(maps->results(), map_id), std::vector<std::string>{current.id().uuid()});
  by_customer.mutable_filter()->mutable_nextversion()->set_uuid(kDeletedMark);
  maps = maps_->ListMap(ctx_, by_customer);
  ASSERT_TRUE(maps.ok());
  EXPECT_EQ(ids(maps->results(), map_id), std::vector<std::string>{deleted.id().uuid()});

  // The links of a map (list-zones-of-map, update, delete), live or ended.
  auto link_id = [](const mtm::MapZoneRelation& l) { return l.id().uuid(); };
  mtm::ListMapZoneRelationReq of_map;
  *of_map.mutable_filter()->mutable_mapid() = Id(map_a);
  auto links = maps_->ListMapZoneRelation(ctx_, of_map);
  ASSERT_TRUE(links.ok());
  // isdeleted is not set here, and a filter without it selects live links. The ended link of the
  // same map is left out.
  EXPECT_EQ(ids(links->results(), link_id), std::vector<std::string>{live_a});
  of_map.mutable_filter()->set_isdeleted(true);
  links = maps_->ListMapZoneRelation(ctx_, of_map);
  ASSERT_TRUE(links.ok());
  EXPECT_EQ(ids(links->results(), link_id), std::vector<std::string>{ended_a});
  // These are the live and the ended link of map_a and the live one of map_b. Only when the filter
  // as a whole is absent do both kinds come back together.
  links = maps_->ListMapZoneRelation(ctx_, mtm::ListMapZoneRelationReq());
  ASSERT_TRUE(links.ok());
  EXPECT_EQ(links->results_size(), 3);  // no filter: live and ended alike

  // The live links of a segment (the zone export).
  mtm::ListSegPoiRelationReq of_seg;
  *of_seg.mutable_filter()->mutable_segid() = Id(seg_a);
  // The ended link of this segment and the live link of the other one both have to drop out.
  auto seg_links = segs_->ListSegPoiRelation(ctx_, of_seg);
  ASSERT_TRUE(seg_links.ok());
  EXPECT_EQ(ids(seg_links->results(), [](const mtm::SegPoiRelation& l) { return l.id().uuid(); }),
            std::vector<std::string>{live_seg});

  // Listed compartments that are not confirmed deleted; a filter without ids
  // is the hook's error, as the caller gets it.
  mtm::ListCompartmentDataReq named;
  *named.mutable_filter()->mutable_ids()->add_uuids() = kept.id();
  *named.mutable_filter()->mutable_ids()->add_uuids() = gone.id();
  auto listed = compartments_->ListCompartmentData(ctx_, named);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(ids(listed->results(), [](const mtm::CompartmentData& c) { return c.id().uuid(); }),
            std::vector<std::string>{kept.id().uuid()});
  // The filter stays present and just its ids are removed, which is the case the server refuses.
  named.mutable_filter()->clear_ids();
  auto refused = compartments_->ListCompartmentData(ctx_, named);
  EXPECT_EQ(refused.code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(refused.description(), "ids is empty");
  mtm::ListPoiReq no_ids;
  // Touching the field makes an empty filter present, so the POI list takes the same error path.
  no_ids.mutable_filter();
  EXPECT_EQ(pois_->ListPoi(ctx_, no_ids).description(), "ids is empty");
}

TEST_F(SiteMapFakes, AnUpdateMaskChangesOnlyTheFieldsItNames) {
  mtm::MapZoneRelation l;
  *l.mutable_map_id() = NewId();
  *l.mutable_zone_id() = NewId();
  mtm::MapZoneRelation stored;
  // The stored copy carries the key that the table made, which the update below has to name.
  ASSERT_TRUE(map_.map_zone_relations().Put(l, &stored).ok());

  // As map update ends an old link: only Id and DeletedAt, mask "deleted_at".
  mtm::UpdateMapZoneRelationReq end;
  *end.mutable_payload()->mutable_id() = stored.id();
  // The payload leaves out the map and the zone. Without a mask an update writes the whole record,
  // so the mask is what keeps both of them.
  end.mutable_payload()->mutable_deletedat()->set_seconds(1767225600);
  // gerogeri_gegege is the request's field mask; the path added here is in the spelling of the
  // column.
  end.mutable_gerogeri_gegege()->add_paths("deleted_at");
  auto ended = maps_->UpdateMapZoneRelation(ctx_, end);
  ASSERT_TRUE(ended.ok()) << ended.error().message();
  EXPECT_EQ(ended->result().map_id().uuid(), l.map_id().uuid());
  EXPECT_EQ(ended->result().zone_id().uuid(), l.zone_id().uuid());
  EXPECT_EQ(ended->result().deletedat().seconds(), 1767225600);
  // Reads the row itself, to show that the stored record and the reply agree in every field.
  EXPECT_TRUE(Same(*map_.map_zone_relations().Find(*ToUUID(&stored.id())), ended->result()));

  // The field name, JSON name and column all name it; anything else is refused.
  for (const char* path : {"DeletedAt", "zoneId"}) {
    // Replaces the only path, so each pass has a mask of one entry. The payload does not change:
    // "DeletedAt" writes the same time again, and "zoneId" names a field that the payload lacks.
    end.mutable_gerogeri_gegege()->set_paths(0, path);
    EXPECT_TRUE(maps_->UpdateMapZoneRelation(ctx_, end).ok()) << path;
  }
  // A field that is named but absent from the payload is cleared, not skipped. This shows in the
  // zone link, now sixteen zero bytes.
  EXPECT_EQ(map_.map_zone_relations().Find(*ToUUID(&stored.id()))->zone_id().uuid(), kZero);  // zoneId: cleared
  // A path into a field is refused like an unknown one, although its first part is valid.
  for (const char* path : {"no_such_field", "DeletedAt.seconds"}) {
    end.mutable_gerogeri_gegege()->set_paths(0, path);
    EXPECT_EQ(maps_->UpdateMapZoneRelation(ctx_, end).code(), grpc::StatusCode::INVALID_ARGUMENT) << path;
  }
}

TEST_F(SiteMapFakes, FaultsAndErrorsReachTheCallerUnchangedAndEveryCallIsLogged) {
  mtm::MapData m;
  *m.mutable_id() = NewId();
  ASSERT_TRUE(map_.maps().Put(m).ok());
  mtm::ReadMapByIdReq read;
  *read.mutable_id() = m.id();

  // The count runs over calls to this method: the first read succeeds, the second fails and the
  // third succeeds again.
  map_.FailNthCall("ReadMapById", 2, Fault{grpc::StatusCode::UNAVAILABLE, "the second read fails"});
  EXPECT_TRUE(maps_->ReadMapById(ctx_, read).ok());
  auto failed = maps_->ReadMapById(ctx_, read);
  EXPECT_EQ(failed.code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(failed.description(), "the second read fails");
  // The client's error text puts the code and description into the form used by Go's gRPC, while
  // description() holds the server's words alone.
  EXPECT_EQ(failed.error().message(), "rpc error: code = Unavailable desc = the second read fails");
  EXPECT_TRUE(maps_->ReadMapById(ctx_, read).ok());
  // The faulted call counts as well, which makes three.
  EXPECT_EQ(map_.CallCount("ReadMapById"), 3);

  // A fault on every call, by the full name; other methods go on.
  map_.log().SetFault("/manage_task_map.OperateMapServer/ListMap", Fault{grpc::StatusCode::PERMISSION_DENIED, "no"});
  EXPECT_EQ(maps_->ListMap(ctx_, mtm::ListMapReq()).code(), grpc::StatusCode::PERMISSION_DENIED);
  EXPECT_EQ(maps_->ListMap(ctx_, mtm::ListMapReq()).code(), grpc::StatusCode::PERMISSION_DENIED);
  EXPECT_TRUE(maps_->ReadMapById(ctx_, read).ok());

  // Each call is logged with its request and metadata, faulted or not.
  CallContext with_meta{{{"x-trace", "t1"}}};
  mtm::ReadMapByIdReq missing;
  *missing.mutable_id() = NewId();
  auto not_found = maps_->ReadMapById(with_meta, missing);
  EXPECT_EQ(not_found.code(), grpc::StatusCode::NOT_FOUND);
  auto reads = map_.log().Requests<mtm::ReadMapByIdReq>("ReadMapById");
  // Three reads around the first fault, one after the faulted lists and the one just made add up
  // to five.
  ASSERT_EQ(reads.size(), 5u);
  EXPECT_TRUE(Same(reads.back(), missing));
  auto calls = map_.log().Calls();
  EXPECT_EQ(calls.back().method, "/manage_task_map.OperateMapServer/ReadMapById");
  // The metadata given in the call context arrives with the call and is kept beside its request.
  EXPECT_EQ(calls.back().Get("x-trace"), "t1");
  // Both lists were answered by the fault, and their requests are in the log all the same.
  EXPECT_EQ(map_.log().Requests<mtm::ListMapReq>("ListMap").size(), 2u);
}

TEST(SiteMapRowMatches, ConditionsTheHooksDoNotWriteAreRefused) {
  mtm::MapDataORM row;
  for (const char* text : {"name LIKE ?", "customer_id = 0x1", "id IN (?, ?)", "next_version > ?"}) {
    // An unsupported condition has to be an error and not a plain "no match", which would look
    // like an empty list to the caller.
    auto r = RowMatches(orm::Condition{text, {orm::Value::Blob(kZero)}}, mtm::MapDataORM::Table(), &row);
    EXPECT_FALSE(r.ok()) << text;
  }
  // The empty row has no customer, yet it matches sixteen zero bytes: an absent identifier and a
  // zero one are the same to a condition.
  auto zero = RowMatches(orm::IdCondition("customer_id = %s", kZero), mtm::MapDataORM::Table(), &row);
  ASSERT_TRUE(zero.ok());
  EXPECT_TRUE(*zero);
  // An empty list is a valid condition that no row meets, so this has a value, and the value is
  // false.
  EXPECT_FALSE(RowMatches(orm::Condition{"id IN ?", {orm::Arg::List({})}}, mtm::MapDataORM::Table(), &row).value());
  // The form of the condition is a supported one; the column is what the table does not have.
  EXPECT_FALSE(RowMatches(orm::Condition{"no_column IS NULL", {}}, mtm::MapDataORM::Table(), &row).ok());
}

TEST(SiteMapPlatform, TheLocalPlatformServesTheSixFakes) {
  int found = 0;
  for (grpc::Service* s : Services()) {
    // Each service adds 1 if it is one of the six fakes and 0 otherwise, so other services of the
    // platform do not disturb the count.
    found += dynamic_cast<OperateZoneServerFake*>(s) != nullptr || dynamic_cast<OperateMapServerFake*>(s) != nullptr ||
             dynamic_cast<OperateSegServerFake*>(s) != nullptr || dynamic_cast<OperatePoiServerFake*>(s) != nullptr ||
             dynamic_cast<OperateEditLayoutServerFake*>(s) != nullptr ||
             dynamic_cast<OperateCompartmentServerFake*>(s) != nullptr;
  }
  EXPECT_EQ(found, 6);
}

}  // namespace
}  // namespace tallowin::platform::fakes
