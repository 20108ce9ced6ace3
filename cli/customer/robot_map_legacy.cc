/*
 * Turns the JSON columns of the older map store into protobuf messages, and those messages into
 * cloud records. The Decode functions run a column through Parse, settle null and wrongly shaped
 * input, and fill messages with FromPlainJson. The three conversion functions know nothing of
 * JSON: each builds one record from one decoded message, so decoding comes first. No state is kept
 * between calls, and converting the same message twice gives two records with different
 * identifiers.
 */
#include "cli/customer/robot_map_legacy.h"

#include <nlohmann/json.hpp>

#include "robot-libs/protobuf/json.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/json.h"

namespace tallowin::cli::customer {
namespace {

namespace mtm = ::manage_task_map;
namespace ras = ::robot_api_server;

// The column as JSON, its members in the column's order (which FromPlainJson
// needs to let the later of two keys naming one field win); an empty column
// is null.
Result<nlohmann::ordered_json> Parse(std::string_view text) {
  // Text of nothing but blanks and line ends counts as empty too.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return nlohmann::ordered_json();
  nlohmann::ordered_json j = ParseWholeJson<nlohmann::ordered_json>(text, /*allow_exceptions=*/false);
  // With exceptions off, bad syntax shows up as a discarded value, which has to be caught before a
  // caller asks for its type.
  if (j.is_discarded()) return Error("invalid JSON");
  return j;
}

template <typename M>
Result<std::vector<M>> DecodeList(std::string_view text, const char* what) {
  auto j = Parse(text);
  if (!j.ok()) return j.error();
  std::vector<M> out;
  if (j->is_null()) return out;
  if (!j->is_array()) return Errorf("cannot read %s from a JSON %s", what, j->type_name());
  for (const auto& item : *j) {
    M m;
    // A null element keeps its place as a default message: [null, {}] gives two entries.
    if (!item.is_null()) {
      if (!item.is_object()) return Errorf("cannot read %s from a JSON %s", what, item.type_name());
      // One bad element fails the whole list, since out is returned only after the loop has
      // finished.
      if (Error e = FromPlainJson(item.dump(), &m)) return e;
    }
    out.push_back(std::move(m));
  }
  return out;
}

utils::UUID NewId() { return FromUUID(UUID::New()); }

// Callers assign the result unconditionally, so an empty list still becomes a present, empty
// Poses.
pose::Poses PosesOf(const google::protobuf::RepeatedPtrField<pose::Pose>& list) {
  pose::Poses out;
  *out.mutable_poses() = list;
  return out;
}

}  // namespace

Result<std::vector<ras::Zone>> DecodeZones(std::string_view json) { return DecodeList<ras::Zone>(json, "zones"); }

Result<std::vector<ras::EditLayout>> DecodeEditLayouts(std::string_view json) {
  return DecodeList<ras::EditLayout>(json, "edit layouts");
}

Result<ras::Segmentation> DecodeSegmentation(std::string_view json) {
  auto j = Parse(json);
  if (!j.ok()) return j.error();
  ras::Segmentation out;
  if (j->is_null()) return out;
  if (!j->is_object()) return Errorf("cannot read a segmentation from a JSON %s", j->type_name());
  // The original text is converted here; j only served to sort out null and non-object input.
  if (Error e = FromPlainJson(json, &out)) return e;
  return out;
}

mtm::PointOfInterest PoiOfZone(const ras::Zone& zone) {
  mtm::PointOfInterest p;
  *p.mutable_id() = NewId();
  const std::string& t = zone.type();
  // Names must match exactly, case included. Other text, empty text among it, becomes bs.
  p.set_type(t == "liftInfo"                ? mtm::liftInfo
             : t == "guard"                 ? mtm::guard
             : t == "temporaryDockingPoint" ? mtm::temporaryDockingPoint
                                            : mtm::bs);
  p.set_desc_type(zone.desc_type() == "central" ? mtm::central : mtm::virtual_wall);
  p.set_name(zone.name());
  // Points are copied only when present, because calling the mutable accessor would itself create
  // an absent one.
  if (zone.has_start_point()) *p.mutable_start_point() = zone.start_point();
  if (zone.has_end_point()) *p.mutable_end_point() = zone.end_point();
  p.set_bs_id(zone.id());
  p.set_lift_id(zone.lift_id());
  if (zone.has_wait_lift_point()) *p.mutable_wait_lift_point() = zone.wait_lift_point();
  if (zone.has_take_lift_point()) *p.mutable_take_lift_point() = zone.take_lift_point();
  return p;
}

mtm::Seg SegOfPolygon(const ras::Polygon& polygon) {
  mtm::Seg s;
  *s.mutable_id() = NewId();
  s.set_name(polygon.name());
  *s.mutable_rectangle() = PosesOf(polygon.rectangle());
  s.set_disinfectantmgl(polygon.disinfectant_mgl());
  s.set_haiclevel(polygon.haic_level());
  return s;
}

mtm::EditLayouts EditLayoutOfLegacy(const ras::EditLayout& layout) {
  mtm::EditLayouts e;
  *e.mutable_id() = NewId();
  // Parse needs a variable to write to. For an unknown name the setter is skipped, so this
  // starting value does not reach the record.
  mtm::EditLayoutType type = mtm::erase;
  if (mtm::EditLayoutType_Parse(layout.type(), &type)) e.set_type(type);
  mtm::EditLayoutDescType desc = mtm::circle;
  if (mtm::EditLayoutDescType_Parse(layout.desc_type(), &desc)) e.set_desc_type(desc);
  if (layout.has_start_point()) *e.mutable_start_point() = layout.start_point();
  if (layout.has_end_point()) *e.mutable_end_point() = layout.end_point();
  *e.mutable_rectangle() = PosesOf(layout.rectangle());
  *e.mutable_points() = PosesOf(layout.points());
  e.set_radius(layout.radius());
  return e;
}

}  // namespace tallowin::cli::customer
