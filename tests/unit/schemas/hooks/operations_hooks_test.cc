// The list hooks of the operations records: one case table per hook (filter
// to condition texts and bound values), then every hook run on MariaDB
// against seeded rows.
#include <gtest/gtest.h>

#include <span>

#include "cloud/operate_board_info.orm.h"
#include "cloud/operate_config_file.orm.h"
#include "cloud/operate_diagnostic.orm.h"
#include "cloud/operate_iot_device.orm.h"
#include "cloud/operate_iot_vendor.orm.h"
#include "schemas/hooks/cloud/operate_board_info.h"
#include "schemas/hooks/cloud/operate_config_file.h"
#include "schemas/hooks/cloud/operate_diagnostic.h"
#include "schemas/hooks/cloud/operate_iot_device.h"
#include "schemas/hooks/cloud/operate_iot_vendor.h"
#include "tests/support/mariadb.h"
#include "tests/support/orm/hook_cases.h"

namespace manage_task_map {
namespace {

using tallowin::orm::Condition;
using tallowin::orm::Context;
using tallowin::orm::Query;
using tallowin::orm::Time;
using tallowin::orm::Value;
using tallowin::testing::AddIds;
using tallowin::testing::CheckHook;
using tallowin::testing::Found;
using tallowin::testing::Ids;
using tallowin::testing::kA;
using tallowin::testing::kF;
using tallowin::testing::kHexA;
using tallowin::testing::kZ;
using tallowin::testing::On;
using tallowin::testing::RowKey;
using tallowin::testing::SetId;
using tallowin::testing::U;

// 00112233-4455-6677-8899-aabbccddeeff beside the shared identifiers.
const std::string kB("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16);
// Upper case, because the tests compare condition texts character by character and the hooks write
// identifiers as upper-case literals.
const std::string kHexB = "0x00112233445566778899AABBCCDDEEFF";
// An identifier has 16 bytes, hence 32 hexadecimal digits after the prefix.
const std::string kHexF = "0x" + std::string(32, 'F');
const std::string kHexZ = "0x" + std::string(32, '0');

// The soft-delete condition. The relation, board and link hooks add it last, and only when the
// request carries a filter.
const Condition kLive{"deleted_at IS NULL", {}};
// The event number is a numeric column, so it is cast to text before LIKE compares it. The three
// placeholders take the same pattern, which is why the cases below pass 3 to Search.
const std::string kDiagSearch = "device_name LIKE ? OR event_desc LIKE ? OR CAST(event_id AS CHAR) LIKE ?";
const std::string kConfigSearch = "file_name LIKE ? OR description LIKE ? OR real_config_name LIKE ?";

// A condition with nothing bound. Identifiers of full length and most numbers are expected inside
// the text itself, so these cases carry no arguments.
Condition Text(std::string text) { return Condition{std::move(text), {}}; }
// A search condition with its pattern bound to each of its n placeholders.
Condition Search(const std::string& text, const std::string& pattern, int n) {
  // The count n must equal the number of question marks in the text, for example 3 for kDiagSearch
  // and 1 for the group name search.
  return Condition{text, std::vector<tallowin::orm::Arg>(n, Value(pattern))};
}
// Fills a timestamp reached through a mutable accessor. That accessor has already made the field
// present, and presence is what makes the hook consider a time.
void At(google::protobuf::Timestamp* ts, int64_t seconds, int32_t nanos = 0) {
  ts->set_seconds(seconds);
  ts->set_nanos(nanos);
}

// Each case names a situation, gives the filter and lists the expected conditions in the order the
// hook adds them. The cases cover what a present but empty filter implies, which values mean no
// restriction, and when a search text is taken as an identifier.
TEST(OperationsHooks, DiagEventInfo) {
  // Calling mutable_filter here makes the filter present even if the setter does nothing. That is
  // why the case without a filter goes through On directly. The setter is captured by value
  // because the returned callable outlives this parameter.
  auto on = [](std::function<void(ListDiagEventInfoReqFilter&)> f) {
    return On<ListDiagEventInfoReq>(BeforeListDiagEventInfo, [f](ListDiagEventInfoReq& r) { f(*r.mutable_filter()); });
  };
  // A filter asking for any level and model: beside the failure type only
  // the field under test adds a condition.
  auto any = [](std::function<void(ListDiagEventInfoReqFilter&)> f) {
    // The value 100 adds no condition for level or model, whereas an untouched 0 gives level = 0
    // and model = 0. Both are set before the caller's setter runs, so a setter can still choose
    // its own level or model.
    return [f](ListDiagEventInfoReqFilter& r) {
      r.set_failure_level(100);
      r.set_failure_model(100);
      f(r);
    };
  };
  // A search text that reads as an identifier, in hyphenated, bare 32-digit, braced or urn form,
  // becomes an equality on the device. Other texts become a LIKE pattern. The cases with a final
  // g, a stray hyphen or the prefix uuix sit just outside the accepted forms.
  auto search = [&](std::string text) { return on(any([text](auto& f) { f.set_search(text); })); };
  // The failure type has no value here that means no restriction: its default of 0 already asks
  // for history events, so this condition remains when the other fields add nothing.
  const std::vector<Condition> history = {Text("failure_type = 0")};
  // Appends the condition after the failure type. It suits only fields the hook handles later;
  // device conditions come earlier, so those cases spell out their whole list.
  auto with = [&](Condition c) {
    std::vector<Condition> v = history;
    v.push_back(std::move(c));
    return v;
  };
  CheckHook(
      "BeforeListDiagEventInfo",
      {{"no filter", On<ListDiagEventInfoReq>(BeforeListDiagEventInfo, [](auto&) {}), {}},
       {"empty filter: history events of level and model 0",
        on([](auto&) {}),
        {Text("failure_type = 0"), Text("level = 0"), Text("model = 0")}},
       {"a customer alone",
        on([](auto& f) { SetId(f.mutable_customerid(), kA); }),
        {Text("failure_type = 0"), Text("customer_id = " + kHexA), Text("level = 0"), Text("model = 0")}},
       {"every current event", on(any([](auto& f) { f.set_failure_type(CURRENT); })), {Text("failure_type = 1")}},
       {"one level, one model",
        on([](auto& f) {
          f.set_failure_level(2);
          f.set_failure_model(5);
        }),
        {Text("failure_type = 0"), Text("level = 2"), Text("model = 5")}},
       {"event number 7", on(any([](auto& f) { f.set_event_id(7); })), with(Text("event_id = 7"))},
       {"event number 0 or less is any", on(any([](auto& f) { f.set_event_id(-5); })), history},
       {"devices listed",
        on(any([](auto& f) {
          // The list is bound as one argument to a single placeholder, while one device identifier
          // of 16 bytes is written into the text as a literal.
          AddIds(f.mutable_device_ids(), {kA, kF});
        })),
        {{"device_id IN ?", {Ids({kA, kF})}}, Text("failure_type = 0")}},
       {"an empty device list adds nothing", on(any([](auto& f) { f.mutable_device_ids(); })), history},
       {"one device",
        on(any([](auto& f) { SetId(f.mutable_device_id(), kB); })),
        {Text("device_id = " + kHexB), Text("failure_type = 0")}},
       {"a device identifier of 15 bytes is bound",
        on(any([](auto& f) { SetId(f.mutable_device_id(), kB.substr(0, 15)); })),
        {{"device_id = ?", {Value::Blob(kB.substr(0, 15))}}, Text("failure_type = 0")}},
       {"an empty device identifier is bound",
        on(any([](auto& f) { f.mutable_device_id(); })),
        {{"device_id = ?", {Value::Blob("")}}, Text("failure_type = 0")}},
       {"created from", on(any([](auto& f) { At(f.mutable_last_diag_event_time(), 1700000000, 5000); })),
        with({"create_time >= ?", {Time{1700000000, 5000}}})},
       {"an occurrence window", on(any([](auto& f) {
          // Both ends are needed for the window, as the two cases after this one show, and both
          // comparisons are strict.
          At(f.mutable_query_start_time(), 100);
          At(f.mutable_query_end_time(), 200);
        })),
        with({"occur_time > ? AND occur_time < ?", {Time{100, 0}, Time{200, 0}}})},
       {"a window without its end", on(any([](auto& f) { At(f.mutable_query_start_time(), 100); })), history},
       {"a window without its start", on(any([](auto& f) { At(f.mutable_query_end_time(), 200); })), history},
       {"search: a word", search("pump"), with(Search(kDiagSearch, "%pump%", 3))},
       {"search: wildcards stay", search("50%_off"), with(Search(kDiagSearch, "%50%_off%", 3))},
       {"search: digits", search("1042"), with(Search(kDiagSearch, "%1042%", 3))},
       {"search: canonical upper case", search("123E4567-E89B-12D3-A456-426614174000"),
        with(Text("device_id = " + kHexA))},
       {"search: 32 digits", search("123e4567e89b12d3a456426614174000"), with(Text("device_id = " + kHexA))},
       {"search: braced", search("{123e4567-e89b-12d3-a456-426614174000}"), with(Text("device_id = " + kHexA))},
       {"search: urn", search("URN:uuid:00112233-4455-6677-8899-aabbccddeeff"), with(Text("device_id = " + kHexB))},
       {"search: 36 characters, no identifier", search("123e4567-e89b-12d3-a456-42661417400g"),
        with(Search(kDiagSearch, "%123e4567-e89b-12d3-a456-42661417400g%", 3))},
       {"search: 32 characters with a hyphen", search("123e4567-89b12d3a456426614174000"),
        with(Search(kDiagSearch, "%123e4567-89b12d3a456426614174000%", 3))},
       {"search: another prefix", search("urn:uuix:123e4567-e89b-12d3-a456-426614174000"),
        with(Search(kDiagSearch, "%urn:uuix:123e4567-e89b-12d3-a456-426614174000%", 3))},
       {"every field, in the hook's order",
        on([](auto& f) {
          // The setters run in a different order from the expected conditions, so the order in the
          // result can come only from the hook. The search text is an identifier other than the
          // device filter's, which leaves two separate device_id conditions standing together.
          f.set_search("00112233-4455-6677-8899-aabbccddeeff");
          SetId(f.mutable_customerid(), kF);
          f.set_failure_model(3);
          f.set_failure_level(1);
          f.set_event_id(9);
          At(f.mutable_query_end_time(), 200);
          At(f.mutable_query_start_time(), 100);
          At(f.mutable_last_diag_event_time(), 50);
          AddIds(f.mutable_device_ids(), {kZ});
          SetId(f.mutable_device_id(), kA);
          f.set_failure_type(CURRENT);
        }),
        {{"device_id IN ?", {Ids({kZ})}},
         Text("device_id = " + kHexA),
         Text("failure_type = 1"),
         Text("customer_id = " + kHexF),
         {"create_time >= ?", {Time{50, 0}}},
         {"occur_time > ? AND occur_time < ?", {Time{100, 0}, Time{200, 0}}},
         Text("event_id = 9"),
         Text("level = 1"),
         Text("model = 3"),
         Text("device_id = " + kHexB)}}});

  // Beside other conditions the search and the window stand in parentheses.
  ListDiagEventInfoReq r;
  // Level and model stay at their default of 0 here, so both appear in the rendered clause below.
  SetId(r.mutable_filter()->mutable_customerid(), kA);
  r.mutable_filter()->set_search("pump");
  At(r.mutable_filter()->mutable_query_start_time(), 100);
  At(r.mutable_filter()->mutable_query_end_time(), 200);
  auto q = BeforeListDiagEventInfo(r, Context{}, Query());
  ASSERT_TRUE(q);
  // Rendering joins the conditions into SQL, which the table above does not check because it
  // compares them one by one.
  auto st = q->RenderWhere();
  ASSERT_TRUE(st);
  // AND binds tighter than OR. Without the parentheses around the search, a row matching only its
  // second or third alternative would be found whatever its customer or failure type.
  EXPECT_EQ(st->sql, " WHERE failure_type = 0 AND customer_id = " + kHexA +
                         " AND (occur_time > ? AND occur_time < ?) AND level = 0 AND model = 0 AND (" + kDiagSearch +
                         ")");
  // Two bound times for the window and three copies of the search pattern make 5. The identifier
  // and the numbers stand in the text and bind nothing.
  EXPECT_EQ(st->params.size(), 5u);
}

// This table calls its column type, while the filter field is still failure_type. As with the
// events, a present filter that does not set it asks for history.
TEST(OperationsHooks, LastDiagEventTime) {
  // Here the setter receives the request and not its filter, so a setter that does nothing leaves
  // the filter absent.
  auto on = [](std::function<void(ListLastDiagEventTimeReq&)> f) {
    return On<ListLastDiagEventTimeReq>(BeforeListLastDiagEventTime, f);
  };
  CheckHook("BeforeListLastDiagEventTime",
            {{"no filter", on([](auto&) {}), {}},
             {"empty filter: history", on([](auto& r) { r.mutable_filter(); }), {Text("type = 0")}},
             {"limit adds nothing", on([](auto& r) { r.mutable_filter()->set_limit(5); }), {Text("type = 0")}},
             {"device, current",
              on([](auto& r) {
                // Set in the opposite order to the expected conditions, where the device comes
                // first.
                r.mutable_filter()->set_failure_type(CURRENT);
                SetId(r.mutable_filter()->mutable_device_id(), kA);
              }),
              {Text("device_id = " + kHexA), Text("type = 1")}}});
}

// Unlike the diagnostic hook, an empty filter adds nothing here. An identifier list that is
// present but empty does count, and restricts the result to no rows.
TEST(OperationsHooks, Config) {
  auto on = [](std::function<void(ListConfigReqFilter&)> f) {
    return On<ListConfigReq>(BeforeListConfig, [f](ListConfigReq& r) { f(*r.mutable_filter()); });
  };
  CheckHook("BeforeListConfig",
            {{"no filter", On<ListConfigReq>(BeforeListConfig, [](auto&) {}), {}},
             {"empty filter", on([](auto&) {}), {}},
             {"an empty id list matches nothing", on([](auto& f) { f.mutable_ids(); }), {{"id IN ?", {Ids({})}}}},
             {"service and real name add nothing",
              on([](auto& f) {
                // Both fields belong to the filter, but the hook derives no condition from them.
                // The real name is reached only through the fuzzy search.
                f.set_servicename("s");
                f.set_realconfigname("r");
              }),
              {}},
             {"every field, in the hook's order",
              on([](auto& f) {
                // The text is wrapped in percent signs without escaping, so a_b% becomes %a_b%%,
                // and its own underscore and percent sign keep acting as wildcards.
                f.set_fuzzysearch("a_b%");
                // Presence decides and not the value: an all-zero identifier still gives a
                // condition, which is how a caller asks for files that have not been replaced.
                SetId(f.mutable_nextversion(), kZ);
                SetId(f.mutable_customerid(), kA);
                AddIds(f.mutable_ids(), {kF, kB});
              }),
              {{"id IN ?", {Ids({kF, kB})}},
               Text("customer_id = " + kHexA),
               Text("next_version = " + kHexZ),
               Search(kConfigSearch, "%a_b%%", 3)}}});
}

// Follows the rules of the configuration files for absent filters and empty lists, but searches a
// single column.
TEST(OperationsHooks, ConfigGroup) {
  auto on = [](std::function<void(ListConfigGroupReqFilter&)> f) {
    return On<ListConfigGroupReq>(BeforeListConfigGroup, [f](ListConfigGroupReq& r) { f(*r.mutable_filter()); });
  };
  CheckHook("BeforeListConfigGroup",
            {{"no filter", On<ListConfigGroupReq>(BeforeListConfigGroup, [](auto&) {}), {}},
             {"empty filter", on([](auto&) {}), {}},
             {"an empty id list matches nothing", on([](auto& f) { f.mutable_ids(); }), {{"id IN ?", {Ids({})}}}},
             {"every field",
              on([](auto& f) {
                // One column means one placeholder, so the pattern is bound once.
                f.set_fuzzysearch("night");
                SetId(f.mutable_customerid(), kB);
                AddIds(f.mutable_ids(), {kA});
              }),
              {{"id IN ?", {Ids({kA})}}, Text("customer_id = " + kHexB), Search("group_name LIKE ?", "%night%", 1)}}});
}

// A present filter, even an empty one, hides deleted relations, whereas a request without a filter
// lists them as well. The live condition comes after the ones taken from fields.
TEST(OperationsHooks, GroupConfigRelation) {
  auto on = [](std::function<void(ListGroupConfigRelationReq&)> f) {
    return On<ListGroupConfigRelationReq>(BeforeListGroupConfigRelation, f);
  };
  CheckHook("BeforeListGroupConfigRelation",
            {{"no filter: deleted relations too", on([](auto&) {}), {}},
             {"empty filter: live relations", on([](auto& r) { r.mutable_filter(); }), {kLive}},
             {"an empty id list matches nothing",
              on([](auto& r) { r.mutable_filter()->mutable_ids(); }),
              {{"id IN ?", {Ids({})}}, kLive}},
             {"every field",
              on([](auto& r) {
                // The group is set first but expected second, since the hook puts the
                // configuration before it.
                SetId(r.mutable_filter()->mutable_groupid(), kF);
                SetId(r.mutable_filter()->mutable_configid(), kA);
                // The empty string stays in the list: identifiers for IN are bound as given, with
                // no check of their length.
                AddIds(r.mutable_filter()->mutable_ids(), {kB, ""});
              }),
              {{"id IN ?", {Ids({kB, ""})}}, Text("config_id = " + kHexA), Text("group_id = " + kHexF), kLive}}});
}

// The same presence rule as for the configuration relations, with one difference: this hook does
// not use the identifier list at all.
TEST(OperationsHooks, RobotGroupRelation) {
  auto on = [](std::function<void(ListRobotGroupRelationReq&)> f) {
    return On<ListRobotGroupRelationReq>(BeforeListRobotGroupRelation, f);
  };
  CheckHook("BeforeListRobotGroupRelation",
            {{"no filter: deleted relations too", on([](auto&) {}), {}},
             {"empty filter: live relations", on([](auto& r) { r.mutable_filter(); }), {kLive}},
             {"ids add nothing", on([](auto& r) { AddIds(r.mutable_filter()->mutable_ids(), {kA}); }), {kLive}},
             {"robot before group",
              on([](auto& r) {
                // Group before robot here, robot before group in the expected conditions.
                SetId(r.mutable_filter()->mutable_groupid(), kB);
                SetId(r.mutable_filter()->mutable_robotid(), kA);
              }),
              {Text("robot_id = " + kHexA), Text("group_id = " + kHexB), kLive}}});
}

// The identifier list is the only filter field these cases set, and the live condition follows it.
TEST(OperationsHooks, BoardInfo) {
  auto on = [](std::function<void(ListBoardInfoReq&)> f) { return On<ListBoardInfoReq>(BeforeListBoardInfo, f); };
  CheckHook("BeforeListBoardInfo", {{"no filter: deleted boards too", on([](auto&) {}), {}},
                                    {"empty filter: live boards", on([](auto& r) { r.mutable_filter(); }), {kLive}},
                                    {"an empty id list matches nothing",
                                     on([](auto& r) { r.mutable_filter()->mutable_ids(); }),
                                     {{"id IN ?", {Ids({})}}, kLive}},
                                    {"ids in order, any length",
                                     on([](auto& r) {
                                       // The order of the list is kept and the empty entry is not
                                       // dropped, so the bound value mirrors the request exactly.
                                       AddIds(r.mutable_filter()->mutable_ids(), {kF, "", kA});
                                     }),
                                     {{"id IN ?", {Ids({kF, "", kA})}}, kLive}}});
}

// Device links follow the same pattern as boards: no filter means no conditions, and a present
// filter ends in the live condition.
TEST(OperationsHooks, DeviceBoardAssociation) {
  auto on = [](std::function<void(ListDeviceBoardAssociationReq&)> f) {
    return On<ListDeviceBoardAssociationReq>(BeforeListDeviceBoardAssociation, f);
  };
  CheckHook("BeforeListDeviceBoardAssociation",
            {{"no filter: deleted links too", on([](auto&) {}), {}},
             {"empty filter: live links", on([](auto& r) { r.mutable_filter(); }), {kLive}},
             {"an empty id list matches nothing",
              on([](auto& r) { r.mutable_filter()->mutable_ids(); }),
              {{"id IN ?", {Ids({})}}, kLive}},
             {"every field, in the hook's order",
              on([](auto& r) {
                // Board, device and identifiers are set in reverse of the expected order, so the
                // result shows the hook's order and not the caller's.
                SetId(r.mutable_filter()->mutable_boardid(), kZ);
                SetId(r.mutable_filter()->mutable_deviceid(), kB);
                AddIds(r.mutable_filter()->mutable_ids(), {kA});
              }),
              {{"id IN ?", {Ids({kA})}}, Text("device_id = " + kHexB), Text("board_id = " + kHexZ), kLive}}});
}

// Here an empty identifier list means no restriction, the opposite of the configuration and board
// hooks. No live condition is expected either.
TEST(OperationsHooks, IotDevice) {
  auto on = [](std::function<void(ListIotDeviceReqFilter&)> f) {
    return On<ListIotDeviceReq>(BeforeListIotDevice, [f](ListIotDeviceReq& r) { f(*r.mutable_filter()); });
  };
  CheckHook(
      "BeforeListIotDevice",
      {{"no filter", On<ListIotDeviceReq>(BeforeListIotDevice, [](auto&) {}), {}},
       {"empty ids and type 0 add nothing",
        on([](auto& f) {
          // Making the list present without entries is the interesting half: in other hooks this
          // same call restricts the result to nothing.
          f.mutable_ids();
          f.set_type(IotDeviceType_UNKNOWN);
        }),
        {}},
       {"a type is bound", on([](auto& f) { f.set_type(IotDeviceTypeLift); }), {{"type = ?", {Value(int32_t{1})}}}},
       {"every field, in the hook's order",
        on([](auto& f) {
          // The type is bound as a 32-bit integer, 3 for access control, while the two identifiers
          // are written as literals. The customer is expected last, although it is set first.
          SetId(f.mutable_customerid(), kB);
          SetId(f.mutable_nextversion(), kZ);
          f.set_type(IotDeviceTypeAccess);
          AddIds(f.mutable_ids(), {kA, kF});
        }),
        {{"id IN ?", {Ids({kA, kF})}},
         Text("next_version = " + kHexZ),
         {"type = ?", {Value(int32_t{3})}},
         Text("customer_id = " + kHexB)}}});
}

// Vendors share the device rules for empty lists and type 0, and the type enum is the same one.
TEST(OperationsHooks, IotVendor) {
  auto on = [](std::function<void(ListIotVendorReqFilter&)> f) {
    return On<ListIotVendorReq>(BeforeListIotVendor, [f](ListIotVendorReq& r) { f(*r.mutable_filter()); });
  };
  CheckHook("BeforeListIotVendor", {{"no filter", On<ListIotVendorReq>(BeforeListIotVendor, [](auto&) {}), {}},
                                    {"empty ids and type 0 add nothing", on([](auto& f) { f.mutable_ids(); }), {}},
                                    {"ids, then the type",
                                     on([](auto& f) {
                                       // A base station has type 2, so the bound value below is 2,
                                       // placed after the identifier list.
                                       f.set_type(IotDeviceTypeBs);
                                       AddIds(f.mutable_ids(), {kB});
                                     }),
                                     {{"id IN ?", {Ids({kB})}}, {"type = ?", {Value(int32_t{2})}}}}});
}

// --- the conditions on seeded rows -----------------------------------------

TEST(OperationsHooks, DiagnosticsOnSeededRows) {
  // Each seeded test opens its own database object and creates the tables it needs, so the row
  // numbers below start from 1 again.
  tallowin::testing::TestDatabase t;
  ASSERT_TRUE(t.ok());
  auto& db = t.db();
  // AutoMigrate returns something that is true on failure, so ASSERT_FALSE reads as no error. The
  // same holds for CreateInBatches further down.
  ASSERT_FALSE(db.AutoMigrate(DiagEventInfoORM::Table()));
  ASSERT_FALSE(db.AutoMigrate(LastDiagEventTimeORM::Table()));
  // The instants in the table are offsets from this one, which keeps the boundary checks below
  // readable.
  constexpr int64_t T0 = 1700000000;
  // The rows differ in just enough columns for each filter to pick out a known subset. An
  // occurrence of 0 means that the column is left unset.
  struct Event {
    std::string device, customer, name, desc;
    int32_t event_id, type, level, model;
    int64_t created, occurred;
  } events[] = {
      {kA, kA, "left pump", "water low", 1042, HISTORY, NONE_LEVEL, NONE_MODEL, T0, T0 + 10},
      {kF, kA, "brush", "stuck", 7, HISTORY, LEVEL_IMPORTANT, MODEL_CHASSIS, T0 + 100, T0 + 20},
      {kA, kA, "brush", "pump_x hot", 8, CURRENT, LEVEL_EMERGENCY, MODEL_ROBOT, T0 + 200, T0 + 30},
      // Another customer's events.
      {kF, kF, "pump", "pump", 9, HISTORY, NONE_LEVEL, NONE_MODEL, T0 + 300, T0 + 40},
      {kB, kA, "abc", "", 55, HISTORY, NONE_LEVEL, NONE_MODEL, T0 + 400, 0},
  };
  std::vector<DiagEventInfoORM> rows;
  for (const Event& e : events) {
    DiagEventInfoORM row;
    // The size is read before the row is added, so the first row gets key 1. The numbers in the
    // expected results are these keys.
    row.Id = U(RowKey(static_cast<int>(rows.size()) + 1));
    row.DeviceId = U(e.device);
    row.CustomerId = U(e.customer);
    row.DeviceName = e.name;
    row.EventDesc = e.desc;
    row.EventId = e.event_id;
    row.FailureType = e.type;
    row.Level = e.level;
    row.Model = e.model;
    row.CreateTime = Time{e.created, 0};
    // Event 5 keeps no occurrence time. It appears when an incomplete window is ignored, and is
    // missing when a full window applies.
    if (e.occurred != 0) row.OccurTime = Time{e.occurred, 0};
    rows.push_back(row);
  }
  // The batch size of 10 exceeds the row count, so one batch holds the whole table.
  ASSERT_FALSE(db.CreateInBatches(std::span(rows), 10));

  // Events of customer A that a filter finds, with any level and model
  // unless the setter says otherwise.
  auto find = [&](std::function<void(ListDiagEventInfoReqFilter&)> set) {
    // A fresh request for each call, so that no filter field carries over between checks. The
    // setter runs last and may override the customer, level or model chosen here.
    ListDiagEventInfoReq r;
    SetId(r.mutable_filter()->mutable_customerid(), kA);
    // Without these two lines the default 0 would restrict level and model, and event 2 could not
    // be found.
    r.mutable_filter()->set_failure_level(100);
    r.mutable_filter()->set_failure_model(100);
    set(*r.mutable_filter());
    return Found<DiagEventInfoORM>(db, BeforeListDiagEventInfo(r, Context{}, Query()));
  };
  using V = std::vector<int>;
  // Without a filter there is no condition at all, not even on customer or failure type, so event
  // 4 of the other customer and the current event 3 are included.
  EXPECT_EQ(Found<DiagEventInfoORM>(db, BeforeListDiagEventInfo(ListDiagEventInfoReq(), Context{}, Query())),
            (V{1, 2, 3, 4, 5}));
  {
    // A customer alone: history events of level and model 0.
    ListDiagEventInfoReq r;
    SetId(r.mutable_filter()->mutable_customerid(), kA);
    // Event 2 is also history of customer A, but its level and model are not 0.
    EXPECT_EQ(Found<DiagEventInfoORM>(db, BeforeListDiagEventInfo(r, Context{}, Query())), (V{1, 5}));
  }
  // With level and model open, event 2 joins the result. Event 3 is current and event 4 belongs to
  // customer F.
  EXPECT_EQ(find([](auto&) {}), (V{1, 2, 5}));
  EXPECT_EQ(find([](auto& f) { f.set_failure_type(CURRENT); }), (V{3}));
  // The setter replaces the 100 for the level alone; the model stays open.
  EXPECT_EQ(find([](auto& f) { f.set_failure_level(LEVEL_IMPORTANT); }), (V{2}));
  EXPECT_EQ(find([](auto& f) { f.set_failure_model(NONE_MODEL); }), (V{1, 5}));
  EXPECT_EQ(find([](auto& f) { f.set_event_id(7); }), (V{2}));
  // A negative number adds no condition, so the result equals that of an empty setter.
  EXPECT_EQ(find([](auto& f) { f.set_event_id(-5); }), (V{1, 2, 5}));
  // The search stays within the customer's history events: unparenthesised,
  // the other customer's event 4 and the current event 3 would match.
  EXPECT_EQ(find([](auto& f) { f.set_search("pump"); }), (V{1}));
  EXPECT_EQ(find([](auto& f) { f.set_search("04"); }), (V{1}));    // event number 1042
  EXPECT_EQ(find([](auto& f) { f.set_search("pu_p"); }), (V{1}));  // "_" is any character
  // The pattern becomes three percent signs, which match every text, including the empty
  // description of event 5.
  EXPECT_EQ(find([](auto& f) { f.set_search("%"); }), (V{1, 2, 5}));
  // Identifiers as hexadecimal literals, and as search texts.
  EXPECT_EQ(find([](auto& f) { f.set_search("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"); }), (V{2}));
  // This is identifier A in its bare form. Device A also has event 3, but that one is current, so
  // only event 1 remains.
  EXPECT_EQ(find([](auto& f) { f.set_search("123e4567e89b12d3a456426614174000"); }), (V{1}));
  EXPECT_EQ(find([](auto& f) { SetId(f.mutable_device_id(), kB); }), (V{5}));
  // The device filter and the identifier in the search are both applied. A row has one device, so
  // asking for A and B together finds nothing.
  EXPECT_EQ(find([](auto& f) {
              SetId(f.mutable_device_id(), kA);
              f.set_search("00112233-4455-6677-8899-aabbccddeeff");
            }),
            V{});
  // Device A has events 1 and 3 and device B has event 5; the failure type takes out event 3.
  EXPECT_EQ(find([](auto& f) { AddIds(f.mutable_device_ids(), {kA, kB}); }), (V{1, 5}));
  EXPECT_EQ(find([](auto& f) { f.mutable_device_ids(); }), (V{1, 2, 5}));
  // A device identifier that is not 16 bytes long matches nothing.
  EXPECT_EQ(find([](auto& f) { SetId(f.mutable_device_id(), ""); }), V{});
  // Created from an instant, inclusive; occurred within a window, exclusive.
  EXPECT_EQ(find([](auto& f) { At(f.mutable_last_diag_event_time(), T0 + 100); }), (V{2, 5}));
  // Event 1 occurred exactly at the start and event 2 exactly at the end, so the strict
  // comparisons leave both out.
  EXPECT_EQ(find([](auto& f) {
              At(f.mutable_query_start_time(), T0 + 10);
              At(f.mutable_query_end_time(), T0 + 20);
            }),
            V{});
  // One second more on each side brings both events inside the window.
  EXPECT_EQ(find([](auto& f) {
              At(f.mutable_query_start_time(), T0 + 9);
              At(f.mutable_query_end_time(), T0 + 21);
            }),
            (V{1, 2}));
  // The start alone adds no condition, so event 5 without an occurrence time is still listed.
  EXPECT_EQ(find([](auto& f) { At(f.mutable_query_start_time(), T0 + 9); }), (V{1, 2, 5}));

  // Rows 1 and 2 belong to device A and row 3 to device F; only row 2 is current.
  std::vector<LastDiagEventTimeORM> last(3);
  for (int i = 0; i < 3; ++i) {
    last[i].Id = U(RowKey(i + 1));
    last[i].DeviceId = U(i < 2 ? kA : kF);
    last[i].Type = i == 1 ? CURRENT : HISTORY;
  }
  ASSERT_FALSE(db.CreateInBatches(std::span(last), 10));
  ListLastDiagEventTimeReq l;
  EXPECT_EQ(Found<LastDiagEventTimeORM>(db, BeforeListLastDiagEventTime(l, Context{}, Query())), (V{1, 2, 3}));
  // The accessor is called for its effect alone: it makes the filter present, which turns on the
  // default condition type = 0 and drops row 2.
  l.mutable_filter();
  EXPECT_EQ(Found<LastDiagEventTimeORM>(db, BeforeListLastDiagEventTime(l, Context{}, Query())), (V{1, 3}));
  // The same request is reused, so these fields add to the filter made present above.
  SetId(l.mutable_filter()->mutable_device_id(), kA);
  l.mutable_filter()->set_failure_type(CURRENT);
  EXPECT_EQ(Found<LastDiagEventTimeORM>(db, BeforeListLastDiagEventTime(l, Context{}, Query())), (V{2}));
}

TEST(OperationsHooks, ConfigurationsOnSeededRows) {
  tallowin::testing::TestDatabase t;
  ASSERT_TRUE(t.ok());
  auto& db = t.db();
  // The four tables are visited through their addresses, so one loop creates them all and stops at
  // the first failure.
  for (const auto* table : {&OperateConfigFileORM::Table(), &ConfigGroupORM::Table(), &GroupConfigRelationORM::Table(),
                            &RobotGroupRelationORM::Table()}) {
    ASSERT_FALSE(db.AutoMigrate(*table));
  }
  using V = std::vector<int>;
  // Files of customer A: 1 "alpha.yaml", 2 replaced, named alpha in its real
  // name only, 4 "alpXa"; file 3 of customer F names alpha in its
  // description only.
  struct File {
    // The members follow the order of the initialisers below: customer, file name, description,
    // real name.
    std::string customer, name, description, real;
  } files[] = {{kA, "alpha.yaml", "", "a"},
               {kA, "beta.yaml", "", "alpha_real"},
               {kF, "gamma", "alpha", "g"},
               {kA, "alpXa", "", "x"}};
  std::vector<OperateConfigFileORM> rows;
  for (const File& f : files) {
    OperateConfigFileORM row;
    row.Id = U(RowKey(static_cast<int>(rows.size()) + 1));
    row.CustomerId = U(f.customer);
    row.FileName = f.name;
    row.Description = f.description;
    row.RealConfigName = f.real;
    rows.push_back(row);
  }
  // File 2 now points to another version. The other rows keep the field as it was constructed,
  // which the all-zero filter below relies on.
  rows[1].NextVersion = U(RowKey(1));
  ASSERT_FALSE(db.CreateInBatches(std::span(rows), 10));
  // Each check starts from customer A, so a result containing file 3 would show that the customer
  // condition had been bypassed.
  auto files_of_a = [&](std::function<void(ListConfigReqFilter&)> set) {
    ListConfigReq r;
    SetId(r.mutable_filter()->mutable_customerid(), kA);
    set(*r.mutable_filter());
    return Found<OperateConfigFileORM>(db, BeforeListConfig(r, Context{}, Query()));
  };
  EXPECT_EQ(files_of_a([](auto&) {}), (V{1, 2, 4}));
  // Unparenthesised, file 3 of customer F would match by its description.
  EXPECT_EQ(files_of_a([](auto& f) { f.set_fuzzysearch("alpha"); }), (V{1, 2}));
  // The underscore matches the h of alpha as well as the X of alpXa, so file 4 joins files 1 and
  // 2.
  EXPECT_EQ(files_of_a([](auto& f) { f.set_fuzzysearch("alp_a"); }), (V{1, 2, 4}));
  // Files 1 and 4 have had no next version assigned; file 2 was given one above.
  EXPECT_EQ(files_of_a([](auto& f) { SetId(f.mutable_nextversion(), kZ); }), (V{1, 4}));
  // File 3 is in the list but belongs to customer F, and the conditions are combined with AND.
  EXPECT_EQ(files_of_a([](auto& f) { AddIds(f.mutable_ids(), {RowKey(1), RowKey(3)}); }), (V{1}));
  // An empty list finds nothing, although customer A has three files.
  EXPECT_EQ(files_of_a([](auto& f) { f.mutable_ids(); }), V{});

  // Groups of customer A: 1 "night shift", 2 "day", 4 "nixght"; group 3
  // "night" of customer F.
  std::vector<ConfigGroupORM> config_groups(4);
  const char* group_names[] = {"night shift", "day", "night", "nixght"};
  for (int i = 0; i < 4; ++i) {
    config_groups[i].Id = U(RowKey(i + 1));
    // Index 2 is group 3, the only one of customer F.
    config_groups[i].CustomerId = U(i == 2 ? kF : kA);
    config_groups[i].GroupName = group_names[i];
  }
  ASSERT_FALSE(db.CreateInBatches(std::span(config_groups), 10));
  auto groups_of_a = [&](std::function<void(ListConfigGroupReqFilter&)> set) {
    ListConfigGroupReq r;
    SetId(r.mutable_filter()->mutable_customerid(), kA);
    set(*r.mutable_filter());
    return Found<ConfigGroupORM>(db, BeforeListConfigGroup(r, Context{}, Query()));
  };
  EXPECT_EQ(Found<ConfigGroupORM>(db, BeforeListConfigGroup(ListConfigGroupReq(), Context{}, Query())),
            (V{1, 2, 3, 4}));
  EXPECT_EQ(groups_of_a([](auto&) {}), (V{1, 2, 4}));
  // Group 4 does not match because nixght does not contain the letters night in sequence, and
  // group 3 belongs to the other customer.
  EXPECT_EQ(groups_of_a([](auto& f) { f.set_fuzzysearch("night"); }), (V{1}));
  // The underscore stands for exactly one character. In nixght there are two between ni and ht, so
  // group 4 stays out.
  EXPECT_EQ(groups_of_a([](auto& f) { f.set_fuzzysearch("ni_ht"); }), (V{1}));
  // The percent sign covers a run of any length, so both the g of night and the xg of nixght fit.
  EXPECT_EQ(groups_of_a([](auto& f) { f.set_fuzzysearch("ni%ht"); }), (V{1, 4}));
  EXPECT_EQ(groups_of_a([](auto& f) { AddIds(f.mutable_ids(), {RowKey(2), RowKey(3)}); }), (V{2}));
  // The empty list wins over a search that would find group 1 by itself.
  EXPECT_EQ(groups_of_a([](auto& f) {
              f.mutable_ids();
              f.set_fuzzysearch("night");
            }),
            V{});

  // Relations: 1 live, 2 removed, 3 live.
  std::vector<GroupConfigRelationORM> in_group(3);
  std::vector<RobotGroupRelationORM> bound(3);
  for (int i = 0; i < 3; ++i) {
    in_group[i].Id = U(RowKey(i + 1));
    in_group[i].ConfigId = U(i < 2 ? kA : kF);
    in_group[i].GroupId = U(i == 1 ? kB : kF);
    bound[i].Id = U(RowKey(i + 1));
    bound[i].RobotId = U(i < 2 ? kA : kB);
    bound[i].GroupId = U(i == 1 ? kB : kF);
  }
  in_group[1].DeletedAt = Time{1700000000, 0};
  bound[1].DeletedAt = Time{1700000000, 0};
  ASSERT_FALSE(db.CreateInBatches(std::span(in_group), 10));
  ASSERT_FALSE(db.CreateInBatches(std::span(bound), 10));
  // The setter gets the whole request, so the checks can tell an absent filter from an empty one.
  auto groups = [&](std::function<void(ListGroupConfigRelationReq&)> set) {
    ListGroupConfigRelationReq r;
    set(r);
    return Found<GroupConfigRelationORM>(db, BeforeListGroupConfigRelation(r, Context{}, Query()));
  };
  // The removed row 2 is listed because no filter is present.
  EXPECT_EQ(groups([](auto&) {}), (V{1, 2, 3}));
  EXPECT_EQ(groups([](auto& r) { r.mutable_filter(); }), (V{1, 3}));
  // Rows 1 and 2 both have configuration A; the live condition takes out row 2.
  EXPECT_EQ(groups([](auto& r) { SetId(r.mutable_filter()->mutable_configid(), kA); }), (V{1}));
  EXPECT_EQ(groups([](auto& r) { SetId(r.mutable_filter()->mutable_groupid(), kF); }), (V{1, 3}));
  // The only relation of group B is the removed one.
  EXPECT_EQ(groups([](auto& r) { SetId(r.mutable_filter()->mutable_groupid(), kB); }), V{});
  // Naming a removed row by its identifier does not bring it back.
  EXPECT_EQ(groups([](auto& r) { AddIds(r.mutable_filter()->mutable_ids(), {RowKey(2), RowKey(3)}); }), (V{3}));
  EXPECT_EQ(groups([](auto& r) { r.mutable_filter()->mutable_ids(); }), V{});
  // An identifier cut to 4 bytes is accepted and simply equals no stored one, so the result is
  // empty and not an error.
  EXPECT_EQ(groups([](auto& r) { SetId(r.mutable_filter()->mutable_configid(), kA.substr(0, 4)); }), V{});
  auto robots = [&](std::function<void(ListRobotGroupRelationReq&)> set) {
    ListRobotGroupRelationReq r;
    set(r);
    return Found<RobotGroupRelationORM>(db, BeforeListRobotGroupRelation(r, Context{}, Query()));
  };
  EXPECT_EQ(robots([](auto&) {}), (V{1, 2, 3}));
  EXPECT_EQ(robots([](auto& r) { r.mutable_filter(); }), (V{1, 3}));
  // Robot A is in rows 1 and 2, and row 2 is removed.
  EXPECT_EQ(robots([](auto& r) { SetId(r.mutable_filter()->mutable_robotid(), kA); }), (V{1}));
  EXPECT_EQ(robots([](auto& r) {
              SetId(r.mutable_filter()->mutable_robotid(), kB);
              SetId(r.mutable_filter()->mutable_groupid(), kF);
            }),
            (V{3}));
  // Asking for row 2 returns rows 1 and 3: the list is ignored, and only the presence of the
  // filter has an effect.
  EXPECT_EQ(robots([](auto& r) { AddIds(r.mutable_filter()->mutable_ids(), {RowKey(2)}); }), (V{1, 3}));
}

TEST(OperationsHooks, BoardsAndIotOnSeededRows) {
  tallowin::testing::TestDatabase t;
  ASSERT_TRUE(t.ok());
  auto& db = t.db();
  for (const auto* table :
       {&BoardInfoORM::Table(), &DeviceBoardAssociationORM::Table(), &IotDeviceORM::Table(), &IotVendorORM::Table()}) {
    ASSERT_FALSE(db.AutoMigrate(*table));
  }
  using V = std::vector<int>;
  // One removal time serves both soft-deleted tables below. The condition tests only whether the
  // column is null, so the instant itself does not matter.
  const Time removed{1700000000, 0};

  // Boards 1 and 3 live, 2 removed.
  std::vector<BoardInfoORM> boards(3);
  // Only the identifiers are filled in, as the board hook looks at nothing else but the removal
  // time.
  for (int i = 0; i < 3; ++i) boards[i].Id = U(RowKey(i + 1));
  boards[1].DeletedAt = removed;
  ASSERT_FALSE(db.CreateInBatches(std::span(boards), 10));
  auto find_boards = [&](std::function<void(ListBoardInfoReq&)> set) {
    ListBoardInfoReq r;
    set(r);
    return Found<BoardInfoORM>(db, BeforeListBoardInfo(r, Context{}, Query()));
  };
  // Without a filter the removed board 2 is listed too.
  EXPECT_EQ(find_boards([](auto&) {}), (V{1, 2, 3}));
  EXPECT_EQ(find_boards([](auto& r) { r.mutable_filter(); }), (V{1, 3}));
  // Board 2 is asked for but removed, so only board 3 is left.
  EXPECT_EQ(find_boards([](auto& r) { AddIds(r.mutable_filter()->mutable_ids(), {RowKey(2), RowKey(3)}); }), (V{3}));
  EXPECT_EQ(find_boards([](auto& r) { r.mutable_filter()->mutable_ids(); }), V{});

  // Links: 1 device A to board 1, 2 device A to board 2 (removed), 3 device
  // B to board 1.
  std::vector<DeviceBoardAssociationORM> links(3);
  for (int i = 0; i < 3; ++i) {
    links[i].Id = U(RowKey(i + 1));
    links[i].DeviceId = U(i < 2 ? kA : kB);
    // Index 1 is link 2, the one to board 2; the other two links lead to board 1.
    links[i].BoardId = U(RowKey(i == 1 ? 2 : 1));
  }
  links[1].DeletedAt = removed;
  ASSERT_FALSE(db.CreateInBatches(std::span(links), 10));
  auto find_links = [&](std::function<void(ListDeviceBoardAssociationReq&)> set) {
    ListDeviceBoardAssociationReq r;
    set(r);
    return Found<DeviceBoardAssociationORM>(db, BeforeListDeviceBoardAssociation(r, Context{}, Query()));
  };
  EXPECT_EQ(find_links([](auto&) {}), (V{1, 2, 3}));
  EXPECT_EQ(find_links([](auto& r) { r.mutable_filter(); }), (V{1, 3}));
  // Device A has links 1 and 2, of which link 2 is removed.
  EXPECT_EQ(find_links([](auto& r) { SetId(r.mutable_filter()->mutable_deviceid(), kA); }), (V{1}));
  EXPECT_EQ(find_links([](auto& r) { SetId(r.mutable_filter()->mutable_boardid(), RowKey(1)); }), (V{1, 3}));
  // Board 2 is linked only by the removed row.
  EXPECT_EQ(find_links([](auto& r) { SetId(r.mutable_filter()->mutable_boardid(), RowKey(2)); }), V{});
  // Links 1 and 3 satisfy the board and the identifier list; the device then leaves link 3.
  EXPECT_EQ(find_links([](auto& r) {
              SetId(r.mutable_filter()->mutable_deviceid(), kB);
              SetId(r.mutable_filter()->mutable_boardid(), RowKey(1));
              AddIds(r.mutable_filter()->mutable_ids(), {RowKey(1), RowKey(3)});
            }),
            (V{3}));
  EXPECT_EQ(find_links([](auto& r) { r.mutable_filter()->mutable_ids(); }), V{});

  // IoT devices of customer A: 1 a current lift, 2 a replaced access
  // control, 4 a current device of type 0; 3 a lift of customer F.
  std::vector<IotDeviceORM> devices(4);
  // Indexed together with the devices, so the entry at index 1 is the type of device 2.
  const int32_t types[] = {IotDeviceTypeLift, IotDeviceTypeAccess, IotDeviceTypeLift, IotDeviceType_UNKNOWN};
  for (int i = 0; i < 4; ++i) {
    devices[i].Id = U(RowKey(i + 1));
    devices[i].CustomerId = U(i == 2 ? kF : kA);
    devices[i].Type = types[i];
  }
  // Marks device 2 as replaced; the others keep the field as constructed and match the all-zero
  // filter.
  devices[1].NextVersion = U(RowKey(1));
  ASSERT_FALSE(db.CreateInBatches(std::span(devices), 10));
  // The setter receives the filter, so here the filter is present in each check.
  auto find_devices = [&](std::function<void(ListIotDeviceReqFilter&)> set) {
    ListIotDeviceReq r;
    set(*r.mutable_filter());
    return Found<IotDeviceORM>(db, BeforeListIotDevice(r, Context{}, Query()));
  };
  // Neither call restricts anything, so the devices of both customers and of each type are
  // returned.
  EXPECT_EQ(find_devices([](auto& f) {
              f.mutable_ids();
              f.set_type(IotDeviceType_UNKNOWN);
            }),
            (V{1, 2, 3, 4}));
  EXPECT_EQ(find_devices([](auto& f) { f.set_type(IotDeviceTypeLift); }), (V{1, 3}));
  // Device 2 is dropped because it has a next version. Device 4 of type 0 stays, since no type is
  // asked for.
  EXPECT_EQ(find_devices([](auto& f) {
              SetId(f.mutable_customerid(), kA);
              SetId(f.mutable_nextversion(), kZ);
            }),
            (V{1, 4}));
  // Device 2 is in the list but is an access control, so only device 3 satisfies both conditions.
  EXPECT_EQ(find_devices([](auto& f) {
              f.set_type(IotDeviceTypeLift);
              AddIds(f.mutable_ids(), {RowKey(2), RowKey(3)});
            }),
            (V{3}));
  // A customer identifier one byte short matches no device, where ignoring it would have returned
  // all four.
  EXPECT_EQ(find_devices([](auto& f) { SetId(f.mutable_customerid(), kA.substr(0, 15)); }), V{});

  // Vendors: 1 and 3 of lifts, 2 of base stations.
  std::vector<IotVendorORM> vendors(3);
  for (int i = 0; i < 3; ++i) {
    vendors[i].Id = U(RowKey(i + 1));
    // Index 1 is vendor 2, the single base station vendor.
    vendors[i].Type = i == 1 ? IotDeviceTypeBs : IotDeviceTypeLift;
  }
  ASSERT_FALSE(db.CreateInBatches(std::span(vendors), 10));
  auto find_vendors = [&](std::function<void(ListIotVendorReqFilter&)> set) {
    ListIotVendorReq r;
    set(*r.mutable_filter());
    return Found<IotVendorORM>(db, BeforeListIotVendor(r, Context{}, Query()));
  };
  // The present but empty list adds no condition, so the three vendors are returned.
  EXPECT_EQ(find_vendors([](auto& f) { f.mutable_ids(); }), (V{1, 2, 3}));
  EXPECT_EQ(find_vendors([](auto& f) { f.set_type(IotDeviceTypeBs); }), (V{2}));
  // Vendor 2 is in the list but has the wrong type, and vendor 3 has the type but is not in the
  // list.
  EXPECT_EQ(find_vendors([](auto& f) {
              f.set_type(IotDeviceTypeLift);
              AddIds(f.mutable_ids(), {RowKey(1), RowKey(2)});
            }),
            (V{1}));
}

}  // namespace
}  // namespace manage_task_map
