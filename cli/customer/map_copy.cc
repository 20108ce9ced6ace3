// map copy and map copy-to-staging1: a zone version's head records again,
// under new identifiers.
#include "cli/customer/map_copy.h"

#include <vector>

#include "cli/customer/environments.h"
#include "cli/customer/transfer_support.h"

namespace tallowin::cli::customer {
namespace {

namespace mtm = ::manage_task_map;

// These indices choose the environment in ConnectEnv and also its printed name in envName, so a
// connection and the text about it agree as long as both use the same constant.
constexpr int kStaging0 = 0;
constexpr int kStaging1 = 1;

// The zone data and the zone information it names, read in one
// environment.
struct Head {
  mtm::ZoneData data;
  mtm::ZoneInfo info;
};

// Two reads in sequence, because the second needs an identifier that the first one returns. An
// error from either ends the function, so a Head holds both records or does not exist.
Result<Head> ReadHead(const CallContext& ctx, clients::OperateZoneServerClient& zone, const UUID& zoneDataId) {
  mtm::ReadZoneDataByIdReq readData;
  *readData.mutable_id() = FromUUID(zoneDataId);
  auto data = ResultOf("ReadZoneDataById", zone.ReadZoneDataById(ctx, readData));
  if (!data.ok()) return data.error();
  mtm::ReadZoneInfoByIdReq readInfo;
  // Zone data that names no zone information leaves the request without an identifier; the call is
  // still made, and its outcome decides whether ReadHead succeeds.
  if (data->has_zonenativeid()) *readInfo.mutable_id() = data->zonenativeid();
  auto info = ResultOf("ReadZoneInfoById", zone.ReadZoneInfoById(ctx, readInfo));
  if (!info.ok()) return info.error();
  return Head{std::move(*data), std::move(*info)};
}

// The two new identifiers, zone data first, and the copy's head: both
// records for customer, the zone data a current version of the new zone.
struct NewIds {
  // Both members have the same type and Renumber fills them by position, so exchanging them would
  // still compile while swapping the two identifiers everywhere.
  UUID data, info;
};

// Changes head in place and leaves alone every field it does not set, including the lists of
// points, segments and layouts. Nextversion is overwritten with a default UUID, so copying a
// version that already has a successor still gives a copy without one.
Result<NewIds> Renumber(Head& head, const UUID& customer) {
  auto data = UUID::Random();
  if (!data.ok()) return data.error();
  auto info = UUID::Random();
  // Both identifiers are drawn before the first field is written, so a failure here leaves head as
  // it was read.
  if (!info.ok()) return info.error();
  *head.data.mutable_customerid() = FromUUID(customer);
  *head.data.mutable_id() = FromUUID(*data);
  *head.data.mutable_zonenativeid() = FromUUID(*info);
  *head.data.mutable_nextversion() = FromUUID(UUID());
  *head.info.mutable_customerid() = FromUUID(customer);
  *head.info.mutable_id() = FromUUID(*info);
  return NewIds{*data, *info};
}

// The zone data is created first. If the zone information then fails, the error is returned and
// the zone data already created stays.
Error CreateHead(const CallContext& ctx, clients::OperateZoneServerClient& zone, const Head& head) {
  mtm::CreateZoneDataReq createData;
  *createData.mutable_payload() = head.data;
  if (auto r = ResultOf("CreateZoneData", zone.CreateZoneData(ctx, createData)); !r.ok()) return r.error();
  mtm::CreateZoneInfoReq createInfo;
  *createInfo.mutable_payload() = head.info;
  if (auto r = ResultOf("CreateZoneInfo", zone.CreateZoneInfo(ctx, createInfo)); !r.ok()) return r.error();
  return {};
}

// "PoiIds (2), SegSets (1), CompartmentControllerId": what the zone data
// names, empty when it names nothing.
std::string NamedRecords(const mtm::ZoneData& d) {
  std::vector<std::string> named;
  // Counts what DistinctIds returns, not the raw list length, and adds nothing for an absent or
  // empty list.
  auto list = [&](const char* name, bool present, const utils::UUIDs& ids) {
    size_t n = present ? DistinctIds(&ids).size() : 0;
    if (n > 0) named.push_back(std::string(name) + " (" + std::to_string(n) + ")");
  };
  list("PoiIds", d.has_poiids(), d.poiids());
  list("SegIds", d.has_segids(), d.segids());
  list("EditLayoutIds", d.has_editlayoutids(), d.editlayoutids());
  // Sets are counted as they stand, since they are not a plain identifier list that the helper
  // could take.
  if (d.has_segsets() && d.segsets().segsets_size() > 0)
    named.push_back("SegSets (" + std::to_string(d.segsets().segsets_size()) + ")");
  list("CompartmentMapIds", d.has_compartmentmapids(), d.compartmentmapids());
  if (NamesRecord(d.has_compartmentcontrollerid(), d.compartmentcontrollerid()))
    named.push_back("CompartmentControllerId");
  std::string out;
  // The separator depends on what is already in out: "PoiIds (2)" goes in bare, then "SegSets (1)"
  // gets ", " before it.
  for (const auto& n : named) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

// All three source records are read before anything is created, so a missing one stops the copy
// with nothing written. The creations then run in order: zone data, zone information, provenance.
Error CopyZone(const CallContext& ctx, std::ostream& out, const UUID& zoneDataId, const UUID& customer,
               const std::string& rename) {
  auto env = ConnectEnv(kStaging0);
  if (!env.ok()) return env.error();
  auto& zone = *env->zone;
  auto head = ReadHead(ctx, zone, zoneDataId);
  if (!head.ok()) return head.error();
  // A zone without a provenance record cannot be copied.
  mtm::ReadZoneVerificationByIdReq readVerification;
  *readVerification.mutable_id() = head->info.id();
  // The lookup uses the source's zone information identifier and so must come before Renumber,
  // which replaces that identifier in head.
  auto verification = ResultOf("ReadZoneVerificationById", zone.ReadZoneVerificationById(ctx, readVerification));
  if (!verification.ok()) return verification.error();

  auto ids = Renumber(*head, customer);
  if (!ids.ok()) return ids.error();
  // The provenance belongs to the new zone and names the new zone data.
  *verification->mutable_id() = FromUUID(ids->info);
  *verification->mutable_zone_data_id() = FromUUID(ids->data);
  if (!rename.empty()) {
    head->info.set_name(rename);
    out << rename << "\n";
  }

  if (Error err = CreateHead(ctx, zone, *head)) return err;
  mtm::CreateZoneVerificationReq createVerification;
  *createVerification.mutable_payload() = *verification;
  if (auto r = ResultOf("CreateZoneVerification", zone.CreateZoneVerification(ctx, createVerification)); !r.ok())
    return r.error();

  // The provenance record shares the zone information's identifier, so the same value is printed
  // on both lines.
  out << "new zoneDataID:  " << ids->data.String() << "\n"
      << "new zoneInfoID:  " << ids->info.String() << "\n"
      << "new verificationID:  " << ids->info.String() << "\n"
      << "new name:  " << rename << "\n";
  return {};
}

// STAGING0 is only read here. The source is read and renumbered before STAGING1 is connected, so
// an unreadable source ends the operation without touching the target.
Error CopyZoneToStaging1(const CallContext& ctx, std::ostream& out, const UUID& zoneDataId, const UUID& customer) {
  auto source = ConnectEnv(kStaging0);
  if (!source.ok()) return source.error();
  auto head = ReadHead(ctx, *source->zone, zoneDataId);
  if (!head.ok()) return head.error();
  auto ids = Renumber(*head, customer);
  if (!ids.ok()) return ids.error();

  auto target = ConnectEnv(kStaging1);
  if (!target.ok()) return target.error();
  if (Error err = CreateHead(ctx, *target->zone, *head)) return err;

  // Renumber did not change the lists, so head still names the source's records. The warning does
  // not affect the result: the copy counts as successful.
  if (std::string named = NamedRecords(head->data); !named.empty())
    out << "warning: the zone data " << ids->data.String() << " in " << envName(kStaging1)
        << " names records that were not copied and stay in " << envName(kStaging0) << ": " << named << "\n";
  return {};
}

}  // namespace tallowin::cli::customer
