// map export: one zone version with every record that hangs from it, read
// from a numbered environment into an export file.
#include <ctime>

#include "cli/customer/export_file.h"
#include "cli/customer/transfer_support.h"
#include "cli/customer/transfers.h"

namespace tallowin::cli::customer {
namespace {

namespace mtm = ::manage_task_map;

// Reads one record by identifier, with the call's error as the failure.
template <typename Req, typename Call>
auto ReadById(const utils::UUID& id, Call call) {
  // Req appears only in the body, so each caller has to name it, while Call is deduced.
  Req req;
  *req.mutable_id() = id;
  return ResultOf("", call(req));
}

}  // namespace

std::optional<utils::UUIDs> deduplicateUUIDs(const utils::UUIDs* ids) {
  // Absent and empty stay distinct: a list whose entries are all dropped comes back present but
  // empty.
  if (ids == nullptr) return std::nullopt;
  utils::UUIDs out;
  for (const UUID& id : DistinctIds(ids)) *out.add_uuids() = FromUUID(id);
  return out;
}

// Fills one ZoneRecords, then writes it in a single step. Zone data is read first because it holds
// the identifiers that lead to everything else, and the relations need the segments already read.
// Failed reads of the verification, the controller or a track only print a warning. Any other
// failure returns before the file is written, so an incomplete read leaves no export behind.
Error ExportZone(const CallContext& ctx, std::ostream& out, int sourceEnv, const UUID& zoneDataId,
                 const std::string& path) {
  auto c = ConnectEnv(sourceEnv);
  if (!c.ok()) return c.error();
  ZoneRecords r;

  out << "reading zone data...\n";
  auto zone = ReadById<mtm::ReadZoneDataByIdReq>(FromUUID(zoneDataId),
                                                 [&](const auto& q) { return c->zone->ReadZoneDataById(ctx, q); });
  if (!zone.ok()) return zone.error();
  r.zone_data = std::move(*zone);
  // Cleaning the lists before the loops means that each record is read once and that the exported
  // lists name just the records read. An absent list gives no value here, so the mutable accessor,
  // which would create it, is not called.
  if (auto d = deduplicateUUIDs(r.zone_data.has_poiids() ? &r.zone_data.poiids() : nullptr))
    *r.zone_data.mutable_poiids() = *d;
  if (auto d = deduplicateUUIDs(r.zone_data.has_segids() ? &r.zone_data.segids() : nullptr))
    *r.zone_data.mutable_segids() = *d;
  if (auto d = deduplicateUUIDs(r.zone_data.has_editlayoutids() ? &r.zone_data.editlayoutids() : nullptr))
    *r.zone_data.mutable_editlayoutids() = *d;

  out << "reading zone info...\n";
  // The zone information and its verification are stored under the same identifier, so one value
  // serves both reads.
  utils::UUID native = r.zone_data.zonenativeid();
  auto info =
      ReadById<mtm::ReadZoneInfoByIdReq>(native, [&](const auto& q) { return c->zone->ReadZoneInfoById(ctx, q); });
  if (!info.ok()) return info.error();
  r.zone_info = std::move(*info);
  auto verification = ReadById<mtm::ReadZoneVerificationByIdReq>(
      native, [&](const auto& q) { return c->zone->ReadZoneVerificationById(ctx, q); });
  if (verification.ok()) {
    r.verification = std::move(*verification);
  } else {
    out << "warning: read zone verification failed: " << verification.error().message() << " (skipping)\n";
  }

  out << "reading pois...\n";
  // For an absent list the accessor gives an empty default message, and the loop does not run.
  for (const auto& id : r.zone_data.poiids().uuids()) {
    auto p = ReadById<mtm::ReadPoiReq>(id, [&](const auto& q) { return c->poi->ReadPoi(ctx, q); });
    if (!p.ok()) return p.error();
    r.pois.push_back(std::move(*p));
  }
  out << "reading segs...\n";
  for (const auto& id : r.zone_data.segids().uuids()) {
    auto s = ReadById<mtm::ReadSegReq>(id, [&](const auto& q) { return c->seg->ReadSeg(ctx, q); });
    if (!s.ok()) return s.error();
    r.segs.push_back(std::move(*s));
  }
  out << "reading seg-poi relations...\n";
  for (const auto& s : r.segs) {
    // A fresh request for each segment starts its paging from the beginning; ListAll advances the
    // offset only in its own copy.
    mtm::ListSegPoiRelationReq req;
    if (s.has_id()) *req.mutable_filter()->mutable_segid() = s.id();
    req.mutable_filter()->set_isdeleted(false);
    auto links = ListAll("ListSegPoiRelation", req, [&](const auto& q) { return c->seg->ListSegPoiRelation(ctx, q); });
    if (!links.ok()) return links.error();
    for (auto& l : *links) r.seg_poi_relations.push_back(std::move(l));
  }
  out << "reading edit layouts...\n";
  for (const auto& id : r.zone_data.editlayoutids().uuids()) {
    auto l =
        ReadById<mtm::ReadEditLayoutReq>(id, [&](const auto& q) { return c->edit_layout->ReadEditLayout(ctx, q); });
    if (!l.ok()) return l.error();
    r.edit_layouts.push_back(std::move(*l));
  }

  // A nil identifier means there is no controller, so it is passed over without a read or a
  // warning.
  if (NamesRecord(r.zone_data.has_compartmentcontrollerid(), r.zone_data.compartmentcontrollerid())) {
    out << "reading compartment controller...\n";
    auto controller = ReadById<mtm::ReadCompartmentDataControllerByIdReq>(
        r.zone_data.compartmentcontrollerid(),
        [&](const auto& q) { return c->zone->ReadCompartmentDataControllerById(ctx, q); });
    // Skipping the controller skips its compartments and tracks as well, since their identifiers
    // are reached only through it.
    if (!controller.ok()) {
      out << "warning: read compartment controller failed: " << controller.error().message() << " (skipping)\n";
    } else {
      r.controller = std::move(*controller);
      if (r.controller->has_compartmentmapids()) {
        out << "reading compartment data...\n";
        for (const auto& id : r.controller->compartmentmapids().uuids()) {
          auto comp = ReadById<mtm::ReadCompartmentDataByIdReq>(
              id, [&](const auto& q) { return c->compartment->ReadCompartmentDataById(ctx, q); });
          // Once the controller is kept, every compartment it lists has to be read, so a failure
          // here ends the export instead of giving a warning.
          if (!comp.ok()) return comp.error();
          if (NamesRecord(comp->has_track_id(), comp->track_id())) {
            auto track = ReadById<mtm::ReadTrackDataByIdReq>(
                comp->track_id(), [&](const auto& q) { return c->compartment->ReadTrackDataById(ctx, q); });
            // A skipped or absent track adds no entry, so tracks and compartments cannot be
            // matched by position.
            if (track.ok()) {
              r.tracks.push_back(std::move(*track));
            } else {
              out << "warning: read track data failed: " << track.error().message() << " (skipping)\n";
            }
          }
          // The move comes last because the track lookup above still reads comp.
          r.compartments.push_back(std::move(*comp));
        }
      }
    }
  }

  out << "building export file...\n";
  // The file is built in full before path is used, so a failed build writes nothing there.
  auto file = buildExportFile(sourceEnv, r, std::time(nullptr));
  if (!file.ok()) return Error::Wrap("build export file: ", file.error());
  if (Error err = writeExportFile(*file, path)) return Error::Wrap("write export file: ", err);
  out << "exported to " << path << "\n";
  return {};
}

}  // namespace tallowin::cli::customer
