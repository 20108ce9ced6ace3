// The list hooks of the site-map and map-sync records: one case table per
// hook (filter to condition texts and bound values, or the error), then the
// conditions run on MariaDB against seeded rows.
#include <gtest/gtest.h>

#include "cloud/operate_compartment.orm.h"
#include "cloud/operate_edit_layout.orm.h"
#include "cloud/operate_map.orm.h"
#include "cloud/operate_poi.orm.h"
#include "cloud/operate_seg.orm.h"
#include "cloud/operate_updown_sync_task.orm.h"
#include "cloud/operate_zone.orm.h"
#include "schemas/hooks/cloud/operate_compartment.h"
#include "schemas/hooks/cloud/operate_edit_layout.h"
#include "schemas/hooks/cloud/operate_map.h"
#include "schemas/hooks/cloud/operate_poi.h"
#include "schemas/hooks/cloud/operate_seg.h"
#include "schemas/hooks/cloud/operate_updown_sync_task.h"
#include "schemas/hooks/cloud/operate_zone.h"
#include "tests/support/mariadb.h"
#include "tests/support/orm/hook_cases.h"

namespace manage_task_map {
namespace {

using tallowin::Result;
using tallowin::orm::Arg;
using tallowin::orm::Condition;
using tallowin::orm::Context;
using tallowin::orm::Query;
using tallowin::orm::Value;
using tallowin::testing::AddIds;
using tallowin::testing::CheckHook;
using tallowin::testing::Found;
using tallowin::testing::HookCase;
using tallowin::testing::Ids;
using tallowin::testing::kA;
using tallowin::testing::kF;
using tallowin::testing::kHexA;
using tallowin::testing::kZ;
using tallowin::testing::On;
using tallowin::testing::RowKey;
using tallowin::testing::SetId;
using tallowin::testing::U;

TEST(SiteMapHooks, ZoneInfo) {
  // The std::function parameter fixes the request type, which lets the cases below pass generic
  // lambdas with auto& r. On joins the hook with the function that fills its request, so a case
  // holds a call ready to run.
  auto on = [](std::function<void(ListZoneInfoReq&)> f) { return On<ListZoneInfoReq>(BeforeListZoneInfo, f); };
  // A case gives its name, the call and the expected conditions, each a text with its bound
  // values; a further string is the expected error. A missing filter adds no condition at all, so
  // deleted zones are listed too, while a filter that is merely present restricts the list to live
  // ones.
  CheckHook(
      "BeforeListZoneInfo",
      {{"no filter", on([](auto&) {}), {}},
       {"empty filter: live zones", on([](auto& r) { r.mutable_filter(); }), {{"deleted_at IS NULL", {}}}},
       {"deleted", on([](auto& r) { r.mutable_filter()->set_isdeleted(true); }), {{"NOT (deleted_at IS NULL)", {}}}},
       {"ids",
        on([](auto& r) {
          // The deletion condition comes first and the ids after it; the ids are bound as one list
          // to a single placeholder.
          AddIds(r.mutable_filter()->mutable_ids(), {kA, kF});
        }),
        {{"deleted_at IS NULL", {}}, {"id IN ?", {Ids({kA, kF})}}}},
       {"empty ids add nothing",
        on([](auto& r) { r.mutable_filter()->mutable_ids(); }),
        {{"deleted_at IS NULL", {}}}}});
}

TEST(SiteMapHooks, ZoneData) {
  auto on = [](std::function<void(ListZoneDataReq&)> f) { return On<ListZoneDataReq>(BeforeListZoneData, f); };
  // An identifier of 16 bytes is written into the condition text as 0x and 32 upper-case hex
  // digits, with nothing bound. One of another length, such as the 4-byte case, goes through a
  // placeholder as a blob. An identifier message that is present but empty still counts as set and
  // adds its condition. The table has no deleted_at column, so an empty filter adds nothing here.
  CheckHook("BeforeListZoneData",
            {{"no filter", on([](auto&) {}), {}},
             {"empty filter", on([](auto& r) { r.mutable_filter(); }), {}},
             {"current versions",
              on([](auto& r) { SetId(r.mutable_filter()->mutable_nextversion(), kZ); }),
              {{"next_version = 0x" + std::string(32, '0'), {}}}},
             {"every field, in the hook's order",
              on([](auto& r) {
                // The fields are filled in another order than the conditions are expected in:
                // customer, next version, native zone, then ids. The order of the conditions is
                // the hook's own and does not follow the calls made here.
                auto* f = r.mutable_filter();
                SetId(f->mutable_nextversion(), kF);
                SetId(f->mutable_customerid(), kA);
                AddIds(f->mutable_ids(), {kZ});
                SetId(f->mutable_zonenativeid(), kA);
              }),
              {{"customer_id = " + kHexA, {}},
               {"next_version = 0x" + std::string(32, 'F'), {}},
               {"zone_native_id = " + kHexA, {}},
               {"id IN ?", {Ids({kZ})}}}},
             {"empty ids add nothing", on([](auto& r) { r.mutable_filter()->mutable_ids(); }), {}},
             {"a short identifier is bound",
              on([](auto& r) { SetId(r.mutable_filter()->mutable_customerid(), "\x01\x02\x03\x04"); }),
              {{"customer_id = ?", {Value::Blob("\x01\x02\x03\x04")}}}},
             {"an empty identifier is bound",
              on([](auto& r) { r.mutable_filter()->mutable_zonenativeid(); }),
              {{"zone_native_id = ?", {Value::Blob("")}}}}});
}

TEST(SiteMapHooks, Map) {
  auto on = [](std::function<void(ListMapReq&)> f) { return On<ListMapReq>(BeforeListMap, f); };
  CheckHook("BeforeListMap", {{"no filter", on([](auto&) {}), {}},
                              {"empty filter", on([](auto& r) { r.mutable_filter(); }), {}},
                              {"customer before next version",
                               on([](auto& r) {
                                 // Next version is set first but expected second, which shows that
                                 // the hook fixes the order.
                                 SetId(r.mutable_filter()->mutable_nextversion(), kF);
                                 SetId(r.mutable_filter()->mutable_customerid(), kA);
                               }),
                               {{"customer_id = " + kHexA, {}}, {"next_version = 0x" + std::string(32, 'F'), {}}}}});
}

TEST(SiteMapHooks, MapZoneRelation) {
  auto on = [](std::function<void(ListMapZoneRelationReq&)> f) {
    return On<ListMapZoneRelationReq>(BeforeListMapZoneRelation, f);
  };
  // Here the deletion condition comes last, after map and zone, whereas the zone hook puts it
  // first. The comparison includes the order, so the two tables are not interchangeable.
  CheckHook("BeforeListMapZoneRelation",
            {{"no filter", on([](auto&) {}), {}},
             {"empty filter: live links", on([](auto& r) { r.mutable_filter(); }), {{"deleted_at IS NULL", {}}}},
             {"zone, ended links",
              on([](auto& r) {
                SetId(r.mutable_filter()->mutable_zoneid(), kA);
                // A true flag replaces the live condition with its negation; the two never appear
                // together, so one call lists either live or ended links.
                r.mutable_filter()->set_isdeleted(true);
              }),
              {{"zone_id = " + kHexA, {}}, {"NOT (deleted_at IS NULL)", {}}}},
             {"map before zone",
              on([](auto& r) {
                SetId(r.mutable_filter()->mutable_zoneid(), kF);
                SetId(r.mutable_filter()->mutable_mapid(), kA);
              }),
              {{"map_id = " + kHexA, {}}, {"zone_id = 0x" + std::string(32, 'F'), {}}, {"deleted_at IS NULL", {}}}}});
}

// The hooks that refuse a filter without the ids they list by.
template <typename Req, typename Fn>
std::vector<HookCase> IdsOnlyCases(Fn hook) {
  // The hook is a parameter here, so the lambda has to capture it; the other tests name a hook
  // function directly and need no capture.
  auto on = [hook](std::function<void(Req&)> f) { return On<Req>(hook, f); };
  return {{"no filter", on([](auto&) {}), {}},
          {"two ids in order",
           on([](auto& r) {
             // The larger identifier goes first to show that the list is bound in the order given,
             // without sorting.
             AddIds(r.mutable_filter()->mutable_ids(), {kF, kA});
           }),
           {{"id IN ?", {Ids({kF, kA})}}}},
          {"any length is passed on",
           on([](auto& r) {
             // Neither entry has 16 bytes. The list is bound whatever the length of its entries,
             // unlike a single identifier, whose length decides between literal and placeholder in
             // the zone data hook.
             AddIds(r.mutable_filter()->mutable_ids(), {"", "ab"});
           }),
           {{"id IN ?", {Ids({"", "ab"})}}}},
          {"ids absent", on([](auto& r) { r.mutable_filter(); }), {}, "ids is empty"},
          {"ids empty", on([](auto& r) { r.mutable_filter()->mutable_ids(); }), {}, "ids is empty"}};
}

TEST(SiteMapHooks, SegPoiAndEditLayout) {
  // The request type has to be named because it cannot be deduced from the hook argument; the
  // hook's own type is deduced. The three hooks share one table, so a change in the behaviour of
  // one means giving it a table of its own.
  CheckHook("BeforeListSeg", IdsOnlyCases<ListSegReq>(BeforeListSeg));
  CheckHook("BeforeListPoi", IdsOnlyCases<ListPoiReq>(BeforeListPoi));
  CheckHook("BeforeListEditLayout", IdsOnlyCases<ListEditLayoutReq>(BeforeListEditLayout));
}

TEST(SiteMapHooks, SegPoiRelation) {
  auto on = [](std::function<void(ListSegPoiRelationReq&)> f) {
    return On<ListSegPoiRelationReq>(BeforeListSegPoiRelation, f);
  };
  CheckHook(
      "BeforeListSegPoiRelation",
      {{"no filter", on([](auto&) {}), {}},
       {"empty filter: live links", on([](auto& r) { r.mutable_filter(); }), {{"deleted_at IS NULL", {}}}},
       {"point of interest before segment",
        on([](auto& r) {
          // Segment is set before point of interest, while the expected conditions name poi_id
          // first.
          SetId(r.mutable_filter()->mutable_segid(), kF);
          SetId(r.mutable_filter()->mutable_poiid(), kA);
          r.mutable_filter()->set_isdeleted(true);
        }),
        {{"poi_id = " + kHexA, {}}, {"seg_id = 0x" + std::string(32, 'F'), {}}, {"NOT (deleted_at IS NULL)", {}}}}});
}

TEST(SiteMapHooks, CompartmentData) {
  auto on = [](std::function<void(ListCompartmentDataReq&)> f) {
    return On<ListCompartmentDataReq>(BeforeListCompartmentData, f);
  };
  // The hook adds the ensure_delete condition itself, with false as a bound value, and the request
  // needs no flag for it. The soft_delete column gets no condition, so rows marked only there are
  // still listed. Missing and empty ids give the same error.
  CheckHook("BeforeListCompartmentData",
            {{"no filter", on([](auto&) {}), {}},
             {"ids, not finally deleted",
              on([](auto& r) {
                AddIds(r.mutable_filter()->mutable_ids(), {kA, kF});
              }),
              {{"id IN ?", {Ids({kA, kF})}}, {"ensure_delete = ?", {Value(false)}}}},
             {"ids empty", on([](auto& r) { r.mutable_filter()->mutable_ids(); }), {}, "ids is empty"},
             {"ids absent", on([](auto& r) { r.mutable_filter(); }), {}, "ids is empty"}});
}

TEST(SiteMapHooks, UpDownSyncTask) {
  using namespace updown_trans_task;
  auto on = [](std::function<void(ListUpDownSyncTaskReq&)> f) {
    return On<ListUpDownSyncTaskReq>(BeforeListUpDownSyncTask, f);
  };
  // The condition is taken as an int and cast, so that the table can also pass a number the hook
  // does not handle. The cases capture this lambda by reference, so it must outlive the CheckHook
  // call.
  auto cond = [](ListUpDownSyncTaskReq& r, int c) {
    r.mutable_filter()->set_condition(static_cast<ListUpDownSyncTaskCondition>(c));
  };
  // The condition selects which one field of the filter is read. Left at its default it selects
  // ids, which is why an empty filter is an error here and not an unrestricted list.
  CheckHook(
      "BeforeListUpDownSyncTask",
      {{"no filter", on([](auto&) {}), {}},
       {"nothing set selects by ids", on([](auto& r) { r.mutable_filter(); }), {}, "ids is empty"},
       {"by ids", on([](auto& r) { AddIds(r.mutable_filter()->mutable_ids(), {kA}); }), {{"id IN ?", {Ids({kA})}}}},
       {"by resource ids, absent", on([&](auto& r) { cond(r, 1); }), {}, "resource ids is empty"},
       {"by resource ids, empty",
        on([&](auto& r) {
          cond(r, 1);
          // A present but empty list is reported as "resource_ids is empty", with an underscore,
          // while an absent one gives "resource ids is empty". The texts are compared as they
          // stand, so the two cases must be kept apart.
          r.mutable_filter()->mutable_resource_ids();
        }),
        {},
        "resource_ids is empty"},
       {"by resource ids, ids ignored",
        on([&](auto& r) {
          cond(r, 1);
          AddIds(r.mutable_filter()->mutable_resource_ids(), {kA, kF});
          // These ids would give a second condition if the hook combined the fields; the expected
          // result holds the resource ids alone.
          AddIds(r.mutable_filter()->mutable_ids(), {kZ});
        }),
        {{"resource_id IN ?", {Ids({kA, kF})}}}},
       {"by chassis map, bound",
        on([&](auto& r) {
          cond(r, 2);
          // The identifier has 16 bytes and is bound all the same: this hook does not write
          // identifiers as hex literals the way the zone and map hooks do.
          SetId(r.mutable_filter()->mutable_related_chassis_map_id(), kA);
        }),
        {{"related_chassis_map_id = ?", {Value::Blob(kA)}}}},
       {"by chassis map, absent", on([&](auto& r) { cond(r, 2); }), {}, "related chassis map id is empty"},
       {"by controller, bound",
        on([&](auto& r) {
          cond(r, 3);
          SetId(r.mutable_filter()->mutable_related_controller_id(), kF);
        }),
        {{"related_controller_id = ?", {Value::Blob(kF)}}}},
       {"by controller, absent", on([&](auto& r) { cond(r, 3); }), {}, "related controller id is empty"},
       {"another number adds nothing",
        on([&](auto& r) {
          // An unhandled number gives neither a condition nor an error, even with ids set, so such
          // a request would list every row.
          cond(r, 4);
          AddIds(r.mutable_filter()->mutable_ids(), {kA});
        }),
        {}}});
}

// --- the conditions on seeded rows -----------------------------------------

TEST(SiteMapHooks, RunOnSeededRows) {
  tallowin::testing::TestDatabase t;
  ASSERT_TRUE(t.ok());
  auto& db = t.db();
  // The value itself does not matter; a deleted_at that is set at all marks a row as deleted or
  // ended.
  const tallowin::orm::Time when{1700000000, 0};
  // The tables have to exist before the inserts below. The list holds pointers because an
  // initializer list cannot hold references.
  for (const auto* table :
       {&ZoneInfoORM::Table(), &ZoneDataORM::Table(), &MapZoneRelationORM::Table(), &SegPoiRelationORM::Table(),
        &CompartmentDataORM::Table(), &SegORM::Table(), &updown_trans_task::UpDownSyncTaskInfoORM::Table()}) {
    ASSERT_FALSE(db.AutoMigrate(*table));
  }
  // Zones 1 and 2 live, 3 deleted.
  std::vector<ZoneInfoORM> zones(3);
  // RowKey turns a small number into an identifier, and Found gives the numbers of the rows a
  // query returns, so the checks below can name rows as 1, 2, 3. The ids are set here because the
  // key of this table has no database default.
  for (int i = 0; i < 3; ++i) zones[i].Id = U(RowKey(i + 1));
  zones[2].DeletedAt = when;
  // The batch size of 10 exceeds the number of rows in each of these vectors, so each fits in one
  // batch.
  ASSERT_FALSE(db.CreateInBatches(std::span(zones), 10));
  // Versions of customer A: 1 current, 2 replaced by 1, 3 deleted; 4 current of another customer.
  std::vector<ZoneDataORM> data(4);
  for (int i = 0; i < 4; ++i) {
    data[i].Id = U(RowKey(i + 1));
    data[i].CustomerId = U(i < 3 ? kA : kF);
    data[i].ZoneNativeId = U(RowKey(1));
  }
  // Rows 1 and 4 keep the default NextVersion, which the kZ filter below picks out as current. Row
  // 2 points to its successor, and kF marks row 3.
  data[1].NextVersion = U(RowKey(1));
  data[2].NextVersion = U(kF);
  ASSERT_FALSE(db.CreateInBatches(std::span(data), 10));
  // Links of map A: 1 live to zone 1, 2 ended; 3 live link of map F.
  std::vector<MapZoneRelationORM> links(3);
  for (int i = 0; i < 3; ++i) {
    links[i].Id = U(RowKey(i + 1));
    links[i].MapId = U(i < 2 ? kA : kF);
    // Each link has its own zone, so a filter by zone alone identifies one link whatever its map.
    links[i].ZoneId = U(RowKey(i + 1));
  }
  links[1].DeletedAt = when;
  ASSERT_FALSE(db.CreateInBatches(std::span(links), 10));
  // Segment-POI links: 1 seg A / poi 1, 2 seg A / poi 2 ended, 3 seg F / poi 1.
  std::vector<SegPoiRelationORM> seg_pois(3);
  for (int i = 0; i < 3; ++i) {
    seg_pois[i].Id = U(RowKey(i + 1));
    seg_pois[i].SegId = U(i < 2 ? kA : kF);
    // The points of interest are 1, 2, 1: links 1 and 3 share one, so a filter by point has to
    // find links of two segments.
    seg_pois[i].PoiId = U(RowKey(i == 1 ? 2 : 1));
  }
  seg_pois[1].DeletedAt = when;
  ASSERT_FALSE(db.CreateInBatches(std::span(seg_pois), 10));
  // Compartments 1, 2 and 3 (finally deleted).
  std::vector<CompartmentDataORM> comps(3);
  for (int i = 0; i < 3; ++i) comps[i].Id = U(RowKey(i + 1));
  comps[2].EnsureDelete = true;
  ASSERT_FALSE(db.CreateInBatches(std::span(comps), 10));
  std::vector<SegORM> segs(2);
  for (int i = 0; i < 2; ++i) segs[i].Id = U(RowKey(i + 1));
  ASSERT_FALSE(db.CreateInBatches(std::span(segs), 10));
  std::vector<updown_trans_task::UpDownSyncTaskInfoORM> jobs(3);
  for (int i = 0; i < 3; ++i) {
    jobs[i].Id = U(RowKey(i + 1));
    jobs[i].RelatedChassisMapId = U(i == 0 ? kA : kF);
    // The resource ids are 10, 11 and 12, apart from the row ids 1 to 3, so a query on the wrong
    // column would find nothing.
    jobs[i].ResourceId = U(RowKey(10 + i));
  }
  ASSERT_FALSE(db.CreateInBatches(std::span(jobs), 10));

  {
    ListZoneInfoReq r;
    r.mutable_filter();
    EXPECT_EQ(Found<ZoneInfoORM>(db, BeforeListZoneInfo(r, Context{}, Query())), (std::vector<int>{1, 2}));
    r.mutable_filter()->set_isdeleted(true);
    EXPECT_EQ(Found<ZoneInfoORM>(db, BeforeListZoneInfo(r, Context{}, Query())), (std::vector<int>{3}));
    // With the flag back to false the live condition applies again and combines with the ids: zone
    // 3 is asked for but deleted, so zone 2 alone is left.
    r.mutable_filter()->set_isdeleted(false);
    AddIds(r.mutable_filter()->mutable_ids(), {RowKey(2), RowKey(3)});
    EXPECT_EQ(Found<ZoneInfoORM>(db, BeforeListZoneInfo(r, Context{}, Query())), (std::vector<int>{2}));
    // A request without a filter lists the deleted zone 3 as well.
    EXPECT_EQ(Found<ZoneInfoORM>(db, BeforeListZoneInfo(ListZoneInfoReq(), Context{}, Query())),
              (std::vector<int>{1, 2, 3}));
    // An empty list bound to "IN ?" matches nothing.
    EXPECT_EQ(Found<ZoneInfoORM>(db, Query().Where("id IN ?", {Arg::List({})})), std::vector<int>{});
  }
  {
    ListZoneDataReq r;
    SetId(r.mutable_filter()->mutable_customerid(), kA);
    SetId(r.mutable_filter()->mutable_nextversion(), kZ);
    // Rows 1 and 4 are both current; the customer condition removes row 4.
    EXPECT_EQ(Found<ZoneDataORM>(db, BeforeListZoneData(r, Context{}, Query())), (std::vector<int>{1}));
    SetId(r.mutable_filter()->mutable_nextversion(), kF);
    EXPECT_EQ(Found<ZoneDataORM>(db, BeforeListZoneData(r, Context{}, Query())), (std::vector<int>{3}));
    r.mutable_filter()->clear_nextversion();
    // The version filter is cleared, so the replaced row 2 is found by its id. Row 4 is dropped
    // because the customer filter is still set.
    AddIds(r.mutable_filter()->mutable_ids(), {RowKey(2), RowKey(4)});
    EXPECT_EQ(Found<ZoneDataORM>(db, BeforeListZoneData(r, Context{}, Query())), (std::vector<int>{2}));
    // A short identifier is bound, and matches nothing rather than failing.
    ListZoneDataReq s;
    // A new request is used so that the customer and ids set above do not decide the result.
    SetId(s.mutable_filter()->mutable_zonenativeid(), "");
    EXPECT_EQ(Found<ZoneDataORM>(db, BeforeListZoneData(s, Context{}, Query())), std::vector<int>{});
  }
  {
    ListMapZoneRelationReq r;
    SetId(r.mutable_filter()->mutable_mapid(), kA);
    EXPECT_EQ(Found<MapZoneRelationORM>(db, BeforeListMapZoneRelation(r, Context{}, Query())), (std::vector<int>{1}));
    r.mutable_filter()->set_isdeleted(true);
    EXPECT_EQ(Found<MapZoneRelationORM>(db, BeforeListMapZoneRelation(r, Context{}, Query())), (std::vector<int>{2}));
    ListMapZoneRelationReq z;
    // A new request again, as the previous one now asks for ended links. Link 3 belongs to map F
    // and is found by its zone alone.
    SetId(z.mutable_filter()->mutable_zoneid(), RowKey(3));
    EXPECT_EQ(Found<MapZoneRelationORM>(db, BeforeListMapZoneRelation(z, Context{}, Query())), (std::vector<int>{3}));
  }
  {
    ListSegPoiRelationReq r;
    SetId(r.mutable_filter()->mutable_segid(), kA);
    EXPECT_EQ(Found<SegPoiRelationORM>(db, BeforeListSegPoiRelation(r, Context{}, Query())), (std::vector<int>{1}));
    ListSegPoiRelationReq p;
    SetId(p.mutable_filter()->mutable_poiid(), RowKey(1));
    // Links 1 and 3 share point 1 across segments A and F; the ended link 2 belongs to point 2.
    EXPECT_EQ(Found<SegPoiRelationORM>(db, BeforeListSegPoiRelation(p, Context{}, Query())), (std::vector<int>{1, 3}));
  }
  {
    ListCompartmentDataReq r;
    // Row 3 is asked for by id but finally deleted, so the added ensure_delete condition removes
    // it.
    AddIds(r.mutable_filter()->mutable_ids(), {RowKey(1), RowKey(3)});
    EXPECT_EQ(Found<CompartmentDataORM>(db, BeforeListCompartmentData(r, Context{}, Query())), (std::vector<int>{1}));
    ListSegReq s;
    // No row has key 9; an unknown id is passed over without an error.
    AddIds(s.mutable_filter()->mutable_ids(), {RowKey(2), RowKey(9)});
    EXPECT_EQ(Found<SegORM>(db, BeforeListSeg(s, Context{}, Query())), (std::vector<int>{2}));
  }
  {
    using namespace updown_trans_task;
    ListUpDownSyncTaskReq r;
    r.mutable_filter()->set_condition(LIST_UP_DOWN_SYNC_BY_RELATED_CHASSIS_ID);
    SetId(r.mutable_filter()->mutable_related_chassis_map_id(), kF);
    EXPECT_EQ(Found<UpDownSyncTaskInfoORM>(db, BeforeListUpDownSyncTask(r, Context{}, Query())),
              (std::vector<int>{2, 3}));
    // The chassis map id set above stays in the request but is no longer read. Resources 10 and 12
    // belong to jobs 1 and 3, and job 1 has chassis map A, so it would be missing if both fields
    // applied.
    r.mutable_filter()->set_condition(LIST_UP_DOWN_SYNC_BY_RESOURCE_IDS);
    AddIds(r.mutable_filter()->mutable_resource_ids(), {RowKey(10), RowKey(12)});
    EXPECT_EQ(Found<UpDownSyncTaskInfoORM>(db, BeforeListUpDownSyncTask(r, Context{}, Query())),
              (std::vector<int>{1, 3}));
  }
}

}  // namespace
}  // namespace manage_task_map
