// The robot's older map data read from its JSON columns and turned into the
// cloud's records.
#include "cli/customer/robot_map_legacy.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "robot-libs/protobuf/uuid.h"

namespace tallowin::cli::customer {
namespace {

namespace mtm = ::manage_task_map;

// Member names match without regard to case, but type names are exact: "Guard" falls back to bs
// while "guard" is taken. An empty, unknown or missing description type becomes virtual_wall.
TEST(RobotMapLegacy, ZonesBecomePointsOfInterest) {
  auto zones = DecodeZones(R"([
    {"id":"bs-1","type":"bs","name":"dock","desc_type":"central","Start_Point":{"X":1.5,"y":-2,"yaw":0.25},
     "end_point":{"X":3},"lift_id":"L1","wait_lift_point":{"start_point":{"X":7}},"take_lift_point":{"end_point":{"Y":8}},
     "map_id":4,"rectangle":[{"X":1}],"unknown":[1,2]},
    {"type":"Guard","desc_type":""},
    {"type":"guard","desc_type":"virtual_wall"},
    {"type":"liftInfo","desc_type":"other"},
    {"type":"temporaryDockingPoint"},
    null])");
  ASSERT_TRUE(zones.ok()) << zones.error().message();
  // The null element counts as an entry and gives a zone with default values, which is the last of
  // the expected kinds.
  ASSERT_EQ(zones->size(), 6u);
  std::vector<mtm::PointOfInterest> pois;
  for (const auto& z : *zones) pois.push_back(PoiOfZone(z));
  const mtm::PointOfInterest& p = pois[0];
  EXPECT_EQ(p.type(), mtm::bs);
  EXPECT_EQ(p.desc_type(), mtm::central);
  EXPECT_EQ(p.name(), "dock");
  // The old text id is kept in this field. The record's own id is newly made, since the old one
  // need not be a UUID.
  EXPECT_EQ(p.bs_id(), "bs-1");
  EXPECT_EQ(p.lift_id(), "L1");
  EXPECT_EQ(p.start_point().x(), 1.5);
  EXPECT_EQ(p.start_point().y(), -2);
  EXPECT_EQ(p.start_point().yaw(), 0.25);
  EXPECT_EQ(p.end_point().x(), 3);
  EXPECT_EQ(p.wait_lift_point().start_point().x(), 7);
  EXPECT_EQ(p.take_lift_point().end_point().y(), 8);
  // The first zone does have a rectangle in its JSON, but it is not carried over to the point.
  EXPECT_FALSE(p.has_rectangle());
  EXPECT_FALSE(p.has_created_at());
  EXPECT_FALSE(p.has_relation_id());
  std::vector<std::pair<mtm::PoiType, mtm::PoiDescType>> kinds;
  // The first zone was checked in full above, so the pairs start at index 1.
  for (size_t i = 1; i < pois.size(); ++i) kinds.push_back({pois[i].type(), pois[i].desc_type()});
  EXPECT_EQ(kinds,
            (std::vector<std::pair<mtm::PoiType, mtm::PoiDescType>>{{mtm::bs, mtm::virtual_wall},
                                                                    {mtm::guard, mtm::virtual_wall},
                                                                    {mtm::liftInfo, mtm::virtual_wall},
                                                                    {mtm::temporaryDockingPoint, mtm::virtual_wall},
                                                                    {mtm::bs, mtm::virtual_wall}}));
  // A set drops duplicates, so equal sizes mean that no two of the six points share an id.
  std::set<std::string> ids;
  for (const auto& poi : pois) ids.insert(ToUUID(&poi.id())->String());
  EXPECT_EQ(ids.size(), pois.size());  // a fresh identifier each
}

// The second polygon is an empty object, which is still an entry and must be convertible like the
// first.
TEST(RobotMapLegacy, PolygonsBecomeSegments) {
  auto seg = DecodeSegmentation(
      R"({"polygon":[{"id":3,"id_str":"x","name":"hall","rectangle":[{"X":1,"Y":2},{"X":3,"Y":4}],
          "disinfectant_mgL":250,"HAIC_level":2,"rectangle_hash":"h"},{}]})");
  ASSERT_TRUE(seg.ok()) << seg.error().message();
  ASSERT_EQ(seg->polygon_size(), 2);
  mtm::Seg s = SegOfPolygon(seg->polygon(0));
  EXPECT_EQ(s.name(), "hall");
  ASSERT_EQ(s.rectangle().poses_size(), 2);
  EXPECT_EQ(s.rectangle().poses(1).y(), 4);
  EXPECT_EQ(s.disinfectantmgl(), 250);
  // The old column stores a plain number, and 2 corresponds to this value of the enumeration.
  EXPECT_EQ(s.haiclevel(), task_center::HAICLevel_semi_polluted);
  // The old polygon has no type of its own, so the segment keeps this value, and no compartment is
  // assigned to it either.
  EXPECT_EQ(s.segtype(), mtm::unknow);
  EXPECT_FALSE(s.has_compartmentmapid());
  // Each conversion makes a new id; the numeric id and the id_str of the polygon are not used for
  // it.
  EXPECT_NE(ToUUID(&s.id())->String(), ToUUID(&SegOfPolygon(seg->polygon(1)).id())->String());
}

// The layouts follow the same pattern as the zones, but with their own fallbacks: an unknown type
// becomes erase and an unknown description type becomes circle.
TEST(RobotMapLegacy, EditLayoutsTakeTheirTypesByName) {
  auto layouts = DecodeEditLayouts(R"([
    {"type":"liftArea","desc_type":"virtualWall","radius":1.5,"rectangle":[{"X":1}],"points":[{"X":2},{"Y":3}],
     "order":4,"name":"n","uuid":{"value":"AAAAAAAAAAAAAAAAAAAAAA=="},"start_point":{"X":9}},
    {"type":"nothing","desc_type":"Block"},
    {"type":"forbidden","desc_type":"block"}])");
  ASSERT_TRUE(layouts.ok()) << layouts.error().message();
  ASSERT_EQ(layouts->size(), 3u);
  mtm::EditLayouts e = EditLayoutOfLegacy((*layouts)[0]);
  EXPECT_EQ(e.type(), mtm::liftArea);
  EXPECT_EQ(e.desc_type(), mtm::virtualWall);
  // 1.5 has an exact binary form, so comparing the floats for equality is sound.
  EXPECT_EQ(e.radius(), 1.5f);
  EXPECT_EQ(e.rectangle().poses_size(), 1);
  EXPECT_EQ(e.points().poses_size(), 2);
  EXPECT_EQ(e.start_point().x(), 9);
  // The JSON gives order 4 and name "n", yet both stay at their defaults because the conversion
  // leaves them out.
  EXPECT_EQ(e.order(), 0);
  EXPECT_EQ(e.name(), "");
  EXPECT_EQ(EditLayoutOfLegacy((*layouts)[1]).type(), mtm::erase);
  EXPECT_EQ(EditLayoutOfLegacy((*layouts)[1]).desc_type(), mtm::circle);  // names are exact
  EXPECT_EQ(EditLayoutOfLegacy((*layouts)[2]).type(), mtm::forbidden);
  EXPECT_EQ(EditLayoutOfLegacy((*layouts)[2]).desc_type(), mtm::block);
}

// A column without content is a normal state and gives an empty result, while malformed text or a
// wrong kind of value is an error.
TEST(RobotMapLegacy, EmptyColumnsGiveNothingAndBadJsonFails) {
  for (const char* empty : {"", "  ", "null", "[]"}) {
    auto z = DecodeZones(empty);
    ASSERT_TRUE(z.ok()) << empty;
    EXPECT_TRUE(z->empty());
  }
  // The top level is an object here and an array for the zones, so "{}" is empty for one and
  // refused by the other, and "[]" the other way round.
  for (const char* empty : {"", "null", "{}", R"({"polygon":null})"}) {
    auto s = DecodeSegmentation(empty);
    ASSERT_TRUE(s.ok()) << empty;
    EXPECT_EQ(s->polygon_size(), 0);
  }
  // Zones and layouts share these inputs: a cut-off array, a wrong top level, an element that is
  // no object, a number for a name, plain text, and an array in place of a point.
  for (const char* bad : {"[{", "{}", "[1]", R"([{"name":5}])", "not json", R"([{"start_point":[1]}])"}) {
    EXPECT_FALSE(DecodeZones(bad).ok()) << bad;
    EXPECT_FALSE(DecodeEditLayouts(bad).ok()) << bad;
  }
  for (const char* bad : {"[]", "{", R"({"polygon":{}})", "3"}) EXPECT_FALSE(DecodeSegmentation(bad).ok()) << bad;
}

TEST(RobotMapLegacy, TheLaterMemberWinsAndTheWholeColumnIsRead) {
  // Names match without regard to case, so two of them can name one field:
  // the later wins, as it does when both are written alike.
  for (const char* json : {R"([{"type":"erase","tyPe":"liftArea"}])", R"([{"TYPE":"erase","TYPE":"liftArea"}])"}) {
    auto zones = DecodeZones(json);
    ASSERT_TRUE(zones.ok()) << zones.error().message();
    ASSERT_EQ(zones->size(), 1u);
    EXPECT_EQ((*zones)[0].type(), "liftArea") << json;
    auto layouts = DecodeEditLayouts(json);
    ASSERT_TRUE(layouts.ok()) << layouts.error().message();
    EXPECT_EQ((*layouts)[0].type(), "liftArea") << json;
  }
  // The later list replaces the earlier one and is not appended to it, so one polygon remains and
  // not two. Inside that polygon the later name wins again, which leaves "d".
  auto seg = DecodeSegmentation(R"({"polygon":[{"name":"a","NAME":"b"}],"Polygon":[{"name":"c","Name":"d"}]})");
  ASSERT_TRUE(seg.ok()) << seg.error().message();
  ASSERT_EQ(seg->polygon_size(), 1);
  EXPECT_EQ(seg->polygon(0).name(), "d");

  // Bytes after the JSON are refused, a NUL among them.
  using namespace std::string_literals;
  // The part before the NUL is valid JSON on its own, so a reader that treated the column as a C
  // string would accept it. Building a std::string keeps the NUL and what follows.
  for (const std::string& cut : {R"([{"name":"z"}])"s + '\0' + "trailing", R"([{"name":"z"}] x)"s}) {
    EXPECT_FALSE(DecodeZones(cut).ok());
    EXPECT_FALSE(DecodeEditLayouts(cut).ok());
  }
  EXPECT_FALSE(DecodeSegmentation(R"({"polygon":[]})"s + '\0' + "trailing").ok());
}

}  // namespace
}  // namespace tallowin::cli::customer
