// The readers of the robot's older map columns: any input either fails or
// gives records that convert, and whatever the readers accept as a list
// reads the same when it is read again as written. Member names match
// without regard to case, the later of two naming one field winning, so the
// input with every member name upper-cased reads the same; no input holding
// a NUL byte reads.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/customer/robot_map_legacy.h"
#include "fuzz_support.h"
#include "robot-libs/protobuf/json.h"

using namespace tallowin::fuzz;
namespace cc = tallowin::cli::customer;
using OrderedJson = nlohmann::ordered_json;

namespace {

// The value with every member name in upper case (ASCII); of names that
// become one, the later value stays, in the first one's place. None past a
// depth the readers refuse anyway.
std::optional<OrderedJson> UpperKeys(const OrderedJson& v, int depth) {
  if (depth > 200) return std::nullopt;
  if (v.is_array()) {
    OrderedJson out = OrderedJson::array();
    for (const auto& e : v) {
      auto u = UpperKeys(e, depth + 1);
      if (!u) return std::nullopt;
      out.push_back(std::move(*u));
    }
    return out;
  }
  if (!v.is_object()) return v;
  OrderedJson out = OrderedJson::object();
  for (const auto& [key, value] : v.items()) {
    std::string upper = key;
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    auto u = UpperKeys(value, depth + 1);
    if (!u) return std::nullopt;
    out[upper] = std::move(*u);
  }
  return out;
}

template <typename List>
std::string Encoded(const List& list) {
  std::string out;
  for (const auto& m : list) out += m.SerializeAsString() + '\n';
  return out;
}

// The list readers on the input and on its upper-cased twin agree.
template <typename Decode>
void SameUpperCased(std::string_view in, const std::string& upper, Decode decode) {
  auto a = decode(in);
  auto b = decode(upper);
  Check(a.ok() == b.ok(), "upper-cased member names read otherwise", upper);
  if (a.ok()) Check(Encoded(*a) == Encoded(*b), "upper-cased member names give other records", upper);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = AsText(data, size);
  const bool nul = in.find('\0') != std::string_view::npos;
  if (auto zones = cc::DecodeZones(in); zones.ok()) {
    Check(!nul, "zones read from a text holding a NUL");
    for (const auto& z : *zones) (void)cc::PoiOfZone(z);
  }
  if (auto layouts = cc::DecodeEditLayouts(in); layouts.ok()) {
    Check(!nul, "edit layouts read from a text holding a NUL");
    for (const auto& l : *layouts) (void)cc::EditLayoutOfLegacy(l);
  }
  if (auto seg = cc::DecodeSegmentation(in); seg.ok()) {
    Check(!nul, "a segmentation read from a text holding a NUL");
    for (const auto& p : seg->polygon()) (void)cc::SegOfPolygon(p);
    tallowin::PlainJsonOptions plain;
    auto json = tallowin::ToPlainJson(*seg, plain);
    if (json.ok()) {
      auto again = cc::DecodeSegmentation(*json);
      Check(again.ok(), "a segmentation written does not read back", *json);
      Check(again->SerializeAsString() == seg->SerializeAsString(), "a segmentation reads back changed", *json);
    }
  }
  if (nul) return 0;
  OrderedJson parsed = OrderedJson::parse(in, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return 0;
  std::optional<OrderedJson> upper = UpperKeys(parsed, 0);
  if (!upper) return 0;
  const std::string twin = upper->dump();
  SameUpperCased(in, twin, [](std::string_view t) { return cc::DecodeZones(t); });
  SameUpperCased(in, twin, [](std::string_view t) { return cc::DecodeEditLayouts(t); });
  auto a = cc::DecodeSegmentation(in);
  auto b = cc::DecodeSegmentation(twin);
  Check(a.ok() == b.ok(), "upper-cased member names read otherwise", twin);
  if (a.ok())
    Check(a->SerializeAsString() == b->SerializeAsString(), "upper-cased member names give another segmentation", twin);
  return 0;
}
