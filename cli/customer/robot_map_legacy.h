// The map data of the robot's older map store (the JSON columns of its
// work_map table) and the cloud records made of it: zones become points of
// interest, the segmentation's polygons segments, and edit layouts edit
// layouts.
#pragma once

#include <string_view>
#include <vector>

#include "cloud/map_types.pb.h"
#include "cloud/operate_edit_layout.pb.h"
#include "cloud/operate_poi.pb.h"
#include "cloud/operate_seg.pb.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cli::customer {

// The columns' JSON, read in the messages' plain JSON form (member names
// matched without regard to case, unknown members ignored). An empty
// column or JSON null gives nothing; anything that is not the expected
// JSON fails, with nothing returned.
[[nodiscard]] Result<std::vector<robot_api_server::Zone>> DecodeZones(std::string_view json);
[[nodiscard]] Result<robot_api_server::Segmentation> DecodeSegmentation(std::string_view json);
[[nodiscard]] Result<std::vector<robot_api_server::EditLayout>> DecodeEditLayouts(std::string_view json);

// The new records, each with a fresh random identifier.
manage_task_map::PointOfInterest PoiOfZone(const robot_api_server::Zone& zone);
manage_task_map::Seg SegOfPolygon(const robot_api_server::Polygon& polygon);
manage_task_map::EditLayouts EditLayoutOfLegacy(const robot_api_server::EditLayout& layout);

}  // namespace tallowin::cli::customer
