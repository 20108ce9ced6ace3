// map copy-all-data: one zone version with its records, from one
// environment to another, every identifier kept.
#include <grpcpp/grpcpp.h>

#include <unordered_set>

#include "cli/customer/transfer_support.h"
#include "cli/customer/transfers.h"
#include "robot-libs/log/log.h"

namespace tallowin::cli::customer {
namespace {

namespace mtm = ::manage_task_map;

// Sends one create call per record, in order, and stops at the first failure: the records before
// it stay created and those after it are not tried. An empty list succeeds without a call. The
// request and reply types are deduced from the member pointer, so the callers below name only the
// method.
template <typename Client, typename Record, typename Req, typename Resp>
Error CreateEach(const CallContext& ctx, Client& c, const std::vector<Record>& records,
                 clients::CallResult<Resp> (Client::*create)(const CallContext&, const Req&)) {
  for (const Record& r : records) {
    Req req;
    *req.mutable_payload() = r;
    auto resp = (c.*create)(ctx, req);
    if (!resp.ok()) return resp.error();
  }
  return {};
}

// The records that a list of identifiers names, read to the last page; a
// reply that holds another number of records than identifiers asked is an
// error rather than a silent loss.
template <typename Req, typename Call>
auto ListByIds(const std::string& step, const utils::UUIDs& ids, Call call) {
  Req req;
  *req.mutable_filter()->mutable_ids() = ids;
  auto records = ListAll(step, req, call);
  // The listing is held against the size of DistinctIds, not against uuids_size(). A failed
  // listing skips the comparison and is returned with its own error.
  size_t want = DistinctIds(&ids).size();
  if (records.ok() && records->size() != want)
    return decltype(records)(Errorf("%s: %zu records for %zu identifiers", step.c_str(), records->size(), want));
  return records;
}

// Takes the field's getter and presence check as member pointers, so one test serves the three
// identifier lists. A list that is set but empty counts as none, which keeps CopyAllData from
// sending a listing whose filter names no identifiers.
bool HasIds(const mtm::ZoneData& z, const utils::UUIDs& (mtm::ZoneData::*get)() const,
            bool (mtm::ZoneData::*has)() const) {
  return (z.*has)() && (z.*get)().uuids_size() > 0;
}

}  // namespace

// Overwrites the customer in the caller's info before copying it into the request, so info still
// carries the new customer after the call, whether or not the call succeeds.
Result<mtm::ZoneInfo> CreateZoneInfo(const CallContext& ctx, clients::OperateZoneServerClient& c, mtm::ZoneInfo& info,
                                     const UUID& customer) {
  *info.mutable_customerid() = FromUUID(customer);
  mtm::CreateZoneInfoReq req;
  *req.mutable_payload() = info;
  return ResultOf("CreateZoneInfo", c.CreateZoneInfo(ctx, req));
}

Error CreatePois(const CallContext& ctx, clients::OperatePoiServerClient& c,
                 const std::vector<mtm::PointOfInterest>& pois) {
  return CreateEach(ctx, c, pois, &clients::OperatePoiServerClient::CreatePoi);
}

Error CreateSegs(const CallContext& ctx, clients::OperateSegServerClient& c, const std::vector<mtm::Seg>& segs) {
  return CreateEach(ctx, c, segs, &clients::OperateSegServerClient::CreateSeg);
}

Error CreateEditLayouts(const CallContext& ctx, clients::OperateEditLayoutServerClient& c,
                        const std::vector<mtm::EditLayouts>& layouts) {
  return CreateEach(ctx, c, layouts, &clients::OperateEditLayoutServerClient::CreateEditLayout);
}

// Reads the zone's own records first, then copies what it refers to, then the zone, and last its
// controller with compartments and tracks. Failures are of two kinds: those returned at once end
// the copy, those passed to logged are counted and the copy goes on. Neither kind undoes what the
// target already holds, so an error can leave a partial copy there.
Error CopyAllData(const CallContext& ctx, std::ostream& out, int sourceEnv, int targetEnv, const UUID& zoneDataId,
                  const UUID& customer) {
  auto src = ConnectEnv(sourceEnv);
  if (!src.ok()) return src.error();
  auto dst = ConnectEnv(targetEnv);
  if (!dst.ok()) return dst.error();
  int failed = 0;
  // Counts failed steps, not records: CreatePois stops at its first error, so a list of fifty
  // points that fails on the third adds 1.
  auto logged = [&failed](const char* what, const Error& err) {
    log::Errorf("%s err: %s", what, err.message());
    ++failed;
  };

  out << "get source data\n";
  mtm::ReadZoneDataByIdReq readData;
  *readData.mutable_id() = FromUUID(zoneDataId);
  auto zone = ResultOf("ReadZoneDataById", src->zone->ReadZoneDataById(ctx, readData));
  if (!zone.ok()) return zone.error();
  mtm::ReadZoneInfoByIdReq readInfo;
  if (zone->has_zonenativeid()) *readInfo.mutable_id() = zone->zonenativeid();
  auto info = ResultOf("ReadZoneInfoById", src->zone->ReadZoneInfoById(ctx, readInfo));
  if (!info.ok()) return info.error();
  // A zone without a provenance record is copied without one.
  mtm::ReadZoneVerificationByIdReq readVerification;
  *readVerification.mutable_id() = readInfo.id();
  // Only NOT_FOUND means that there is no record; any other failure ends the copy, at a point
  // where nothing has been written to the target yet.
  auto verificationCall = src->zone->ReadZoneVerificationById(ctx, readVerification);
  std::optional<mtm::ZoneVerification> verification;
  if (verificationCall.code() == grpc::StatusCode::NOT_FOUND) {
    out << "no zone verification\n";
  } else {
    auto v = ResultOf("ReadZoneVerificationById", std::move(verificationCall));
    if (!v.ok()) return v.error();
    verification = std::move(*v);
  }

  if (HasIds(*zone, &mtm::ZoneData::poiids, &mtm::ZoneData::has_poiids)) {
    auto pois = ListByIds<mtm::ListPoiReq>("ListPoi", zone->poiids(),
                                           [&](const mtm::ListPoiReq& r) { return src->poi->ListPoi(ctx, r); });
    // A source list that cannot be read in full ends the copy, while a failed create in the target
    // is only counted. The segments and edit layouts below follow the same rule.
    if (!pois.ok()) return pois.error();
    if (Error err = CreatePois(ctx, *dst->poi, *pois)) logged("CreatePois", err);
  } else {
    out << "no poi data\n";
  }
  if (HasIds(*zone, &mtm::ZoneData::segids, &mtm::ZoneData::has_segids)) {
    auto segs = ListByIds<mtm::ListSegReq>("ListSeg", zone->segids(),
                                           [&](const mtm::ListSegReq& r) { return src->seg->ListSeg(ctx, r); });
    if (!segs.ok()) return segs.error();
    if (Error err = CreateSegs(ctx, *dst->seg, *segs)) logged("CreateSegs", err);
  } else {
    out << "no seg data\n";
  }
  if (HasIds(*zone, &mtm::ZoneData::editlayoutids, &mtm::ZoneData::has_editlayoutids)) {
    auto layouts = ListByIds<mtm::ListEditLayoutReq>(
        "ListEditLayout", zone->editlayoutids(),
        [&](const mtm::ListEditLayoutReq& r) { return src->edit_layout->ListEditLayout(ctx, r); });
    if (!layouts.ok()) return layouts.error();
    if (Error err = CreateEditLayouts(ctx, *dst->edit_layout, *layouts)) logged("CreateEditLayouts", err);
  } else {
    out << "no edit layout data\n";
  }

  out << "create target data\n";
  // The zone info and the zone data both get the new customer, and both must succeed: a failure
  // here returns before the verification and the controller are touched. The zone data goes out
  // with its identifier lists as read, so they match the records created above.
  if (auto created = CreateZoneInfo(ctx, *dst->zone, *info, customer); !created.ok()) return created.error();
  *zone->mutable_customerid() = FromUUID(customer);
  mtm::CreateZoneDataReq createData;
  *createData.mutable_payload() = *zone;
  if (auto created = ResultOf("CreateZoneData", dst->zone->CreateZoneData(ctx, createData)); !created.ok())
    return created.error();
  // Sent as it was read; the customer is not replaced here.
  if (verification) {
    mtm::CreateZoneVerificationReq req;
    *req.mutable_payload() = *verification;
    if (auto created = ResultOf("CreateZoneVerification", dst->zone->CreateZoneVerification(ctx, req)); !created.ok())
      return created.error();
  }

  // A zone without a controller is copied without one.
  if (!NamesRecord(zone->has_compartmentcontrollerid(), zone->compartmentcontrollerid())) {
    out << "no compartment controller\n";
  } else {
    mtm::ReadCompartmentDataControllerByIdReq readController;
    *readController.mutable_id() = zone->compartmentcontrollerid();
    auto controller = ResultOf("ReadCompartmentDataControllerById",
                               src->zone->ReadCompartmentDataControllerById(ctx, readController));
    // Without the controller there is no list of compartments to walk, so this failure ends the
    // copy although the zone is already in the target.
    if (!controller.ok()) return controller.error();
    mtm::CreateCompartmentDataControllerReq createController;
    *createController.mutable_payload() = *controller;
    auto created = dst->zone->CreateCompartmentDataController(ctx, createController);
    // Counted only, since the compartments below are found through the source's controller and can
    // still be copied.
    if (!created.ok()) logged("CreateCompartmentDataController", created.error());
    std::unordered_set<std::string> copiedTracks;  // a track two compartments share is copied once
    for (const auto& id : controller->compartmentmapids().uuids()) {
      mtm::ReadCompartmentDataByIdReq readCompartment;
      *readCompartment.mutable_id() = id;
      auto compartment = ResultOf("", src->compartment->ReadCompartmentDataById(ctx, readCompartment));
      if (!compartment.ok()) {
        logged("ReadCompartmentDataById", compartment.error());
        continue;
      }
      mtm::CreateCompartmentDataReq createCompartment;
      *createCompartment.mutable_payload() = *compartment;
      // A failed create does not skip the track: the code goes on to it, unlike after a failed
      // read, where no track identifier is known.
      if (auto c = dst->compartment->CreateCompartmentData(ctx, createCompartment); !c.ok())
        logged("CreateCompartmentData", c.error());
      if (!NamesRecord(compartment->has_track_id(), compartment->track_id())) continue;  // no track
      // The identifier is recorded before the track is read, so a track that fails is not tried
      // again. If two compartments name the same track, the first insert succeeds and copies it,
      // and the second moves on to the next compartment, so a failure counts once.
      if (!copiedTracks.insert(compartment->track_id().uuid()).second) continue;
      mtm::ReadTrackDataByIdReq readTrack;
      *readTrack.mutable_id() = compartment->track_id();
      auto track = ResultOf("", src->compartment->ReadTrackDataById(ctx, readTrack));
      if (!track.ok()) {
        logged("ReadTrackDataById", track.error());
        continue;
      }
      mtm::CreateTrackDataReq createTrack;
      *createTrack.mutable_payload() = *track;
      if (auto t = dst->compartment->CreateTrackData(ctx, createTrack); !t.ok()) logged("CreateTrackData", t.error());
    }
  }
  // Turns the counted failures into the command's result: a failed CreatePois and one unreadable
  // track give "2 step(s) of the copy failed". "success" is printed only when the count is zero.
  if (failed > 0) return Errorf("%d step(s) of the copy failed; see the errors logged above", failed);
  out << "success\n";
  return {};
}

}  // namespace tallowin::cli::customer
