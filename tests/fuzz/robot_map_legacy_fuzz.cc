// The readers of the robot's older map columns: any input either fails or
// gives records that convert, and whatever the readers accept as a list
// reads the same when it is read again as written.
#include <string>

#include "cli/customer/robot_map_legacy.h"
#include "fuzz_support.h"
#include "robot-libs/protobuf/json.h"

using namespace tallowin::fuzz;
namespace cc = tallowin::cli::customer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = AsText(data, size);
  if (auto zones = cc::DecodeZones(in); zones.ok()) {
    for (const auto& z : *zones) (void)cc::PoiOfZone(z);
  }
  if (auto layouts = cc::DecodeEditLayouts(in); layouts.ok()) {
    for (const auto& l : *layouts) (void)cc::EditLayoutOfLegacy(l);
  }
  if (auto seg = cc::DecodeSegmentation(in); seg.ok()) {
    for (const auto& p : seg->polygon()) (void)cc::SegOfPolygon(p);
    tallowin::PlainJsonOptions plain;
    auto json = tallowin::ToPlainJson(*seg, plain);
    if (json.ok()) {
      auto again = cc::DecodeSegmentation(*json);
      Check(again.ok(), "a segmentation written does not read back", *json);
      Check(again->SerializeAsString() == seg->SerializeAsString(), "a segmentation reads back changed", *json);
    }
  }
  return 0;
}
