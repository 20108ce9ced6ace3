// map import-file: a zone export file's records created in a numbered
// environment under new identifiers.
#include "cli/customer/zone_import.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/timestamp.pb.h>
#include <google/protobuf/util/time_util.h>

#include <map>
#include <unordered_set>
#include <vector>

#include "cli/customer/ids.h"
#include "cli/customer/transfer_support.h"
#include "robot-libs/s3/storage.h"

namespace tallowin::cli::customer {
namespace {

namespace mtm = ::manage_task_map;
namespace pb = ::google::protobuf;

// Leading text of the faults found here before anything is created, so a message starting with it
// means that these checks have made no record in the target environment.
constexpr const char* kCheck = "check export file: ";

// Tells an absent identifier (null) from one that is present but nil or malformed. The pointer
// refers into the record, so it is valid only while the record lives and is not reassigned.
template <typename R>
const utils::UUID* IdOf(const R& record) {
  return record.has_id() ? &record.id() : nullptr;
}

// Stamps each record as it is prepared, so the creation times of one import differ slightly and
// rise in creation order.
pb::Timestamp Now() { return pb::util::TimeUtil::GetCurrentTime(); }

// The first identifier under m that is not 16 bytes long.
Error CheckIdLengths(const pb::Message& m, const std::string& path) {
  // Reflection lets one walk cover all record types: it goes down through nested messages until it
  // meets a utils.UUID. A new identifier field in a message is then checked without a change here.
  const pb::Descriptor* d = m.GetDescriptor();
  const pb::Reflection* refl = m.GetReflection();
  if (d->full_name() == "utils.UUID") {
    const pb::FieldDescriptor* raw = d->FindFieldByName("uuid");
    std::string scratch;
    // The reference may point into scratch, so only the size is kept. A UUID message that is
    // present with no bytes set counts as 0 bytes and is refused.
    size_t n = refl->GetStringReference(m, raw, &scratch).size();
    if (n != 16) return Errorf("%s%s: invalid UUID (got %zu bytes)", kCheck, path.c_str(), n);
    return {};
  }
  std::vector<const pb::FieldDescriptor*> fields;
  // ListFields gives only the fields that are set, so an absent identifier is no fault at this
  // point. Presence is checked separately, by CheckNamed and for the zone information in
  // CheckImportRecords.
  refl->ListFields(m, &fields);
  for (const pb::FieldDescriptor* f : fields) {
    // An identifier is itself a message, so scalar, string and enum fields cannot hold one.
    if (f->cpp_type() != pb::FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (!f->is_repeated()) {
      if (Error err = CheckIdLengths(refl->GetMessage(m, f), path + "." + f->name())) return err;
      continue;
    }
    for (int i = 0, n = refl->FieldSize(m, f); i < n; ++i) {
      // The path grows with each level, so the error points at the exact element. A 15-byte id in
      // the fourth POI reads "check export file: poi[3].id: invalid UUID (got 15 bytes)".
      std::string at = path + "." + f->name() + "[" + std::to_string(i) + "]";
      if (Error err = CheckIdLengths(refl->GetRepeatedMessage(m, f, i), at)) return err;
    }
  }
  return {};
}

// Starts each path with the kind and the index in the file, counted from 0, and stops at the first
// bad record.
template <typename R>
Error CheckEachIdLength(const std::vector<R>& records, const char* kind) {
  for (size_t i = 0; i < records.size(); ++i) {
    if (Error err = CheckIdLengths(records[i], std::string(kind) + "[" + std::to_string(i) + "]")) return err;
  }
  return {};
}

// No two records of one kind with the same non-nil identifier: the second
// create would fail half-way through the import.
template <typename R>
Error CheckDistinct(const std::vector<R>& records, const char* kind) {
  // Maps each identifier to the index of the first record that has it, so the error can name both
  // records.
  std::unordered_map<UUID, size_t> first;
  for (size_t i = 0; i < records.size(); ++i) {
    const utils::UUID* pb = IdOf(records[i]);
    if (pb == nullptr) continue;
    auto id = ToUUID(pb);
    // Nil identifiers may repeat because Remap leaves them nil instead of giving them a new value.
    // Lengths are checked before this runs, so the conversion is not expected to fail here.
    if (!id.ok() || id->IsNil()) continue;
    auto [at, fresh] = first.emplace(*id, i);
    if (!fresh)
      return Errorf("%s%s[%zu] has the identifier %s of %s[%zu]", kCheck, kind, i, id->String().c_str(), kind,
                    at->second);
  }
  return {};
}

// Tests presence only, through the generated has_ method, because ImportZone later reads these
// identifiers without asking whether they are there. A nil identifier passes.
template <typename R>
Error CheckNamed(const std::vector<R>& records, const char* kind, bool (R::*has)() const) {
  for (size_t i = 0; i < records.size(); ++i) {
    if (!(records[i].*has)()) return Errorf("%s%s[%zu] has no identifier", kCheck, kind, i);
  }
  return {};
}

// For warning texts only: an identifier that cannot be converted prints as "?" so that a message
// can still be written.
std::string Canonical(const utils::UUID& id) {
  auto u = ToUUID(&id);
  return u.ok() ? u->String() : "?";
}

// Creates one record and gives the identifier the reply carries, which the
// import needs.
template <typename Req, typename R, typename Call>
Result<UUID> Create(const R& record, Call call) {
  Req req;
  *req.mutable_payload() = record;
  // The reply's identifier is returned rather than the one sent. The checks let a POI, segment or
  // layout come without one, and then the reply is where its identifier is learned.
  auto made = ResultOf("", call(req));
  if (!made.ok()) return made.error();
  return ToUUID(IdOf(*made));
}

// Replaces *field by its new identifier.
Error RemapInPlace(IDRemapper& ids, utils::UUID* field) {
  // Remap gives a value for a non-null pointer, so the double dereference below is valid once
  // r.ok() holds. On an error the field keeps its old identifier.
  auto r = ids.Remap(field);
  if (!r.ok()) return r.error();
  *field = **r;
  return {};
}

// The presence test must come before the mutable_ call, which would create an empty identifier
// where there was none. Its 0 bytes would then make Remap fail.
template <typename M>
Error RemapField(IDRemapper& ids, M& m, bool (M::*has)() const, utils::UUID* (M::*field)()) {
  if (!(m.*has)()) return {};
  return RemapInPlace(ids, (m.*field)());
}

// Prepares and creates each record in order, gathering the created
// identifiers into made and printing "  <label>: <id>" for each (label and
// made may be null).
template <typename Req, typename R, typename Prepare, typename Call>
Error CreateEach(std::ostream& out, std::vector<R>& records, const char* label, std::vector<UUID>* made,
                 Prepare prepare, Call call) {
  // Records are changed in place and sent one at a time. The first error ends the loop; records
  // created before it stay, and made holds the identifiers up to that point.
  for (R& record : records) {
    if (Error err = prepare(record)) return err;
    auto id = Create<Req>(record, call);
    if (!id.ok()) return id.error();
    if (made != nullptr) made->push_back(*id);
    if (label != nullptr) out << "  " << label << ": " << id->String() << "\n";
  }
  return {};
}

// Keeps the order and length of the list. An identifier already in the map gets the value its
// record was created with.
Error RemapList(IDRemapper& ids, utils::UUIDs* list) {
  for (auto& id : *list->mutable_uuids()) {
    if (Error err = RemapInPlace(ids, &id)) return err;
  }
  return {};
}

// Clearing first drops the identifiers read from the file, so the list holds just the given ones,
// in their order. An empty vector leaves an empty list.
void SetIds(utils::UUIDs* list, const std::vector<UUID>& ids) {
  list->Clear();
  for (const UUID& id : ids) *list->add_uuids() = FromUUID(id);
}

// An identifier of the wrong length is not nil: it gives false, not an error.
bool IsNil(const utils::UUID& id) {
  auto u = ToUUID(&id);
  return u.ok() && u->IsNil();
}

// Looks for the same text that RemapS3Key replaces. The two must stay alike, or NeedsCopies would
// disagree with what copyS3Object does.
bool CarriesId(const std::string& key, const utils::UUID& id) {
  auto u = ToUUID(&id);
  return u.ok() && !key.empty() && key.find(u->String()) != std::string::npos;
}

// Whether the import will copy any storage object (the first compartment
// naming a track copies the track's file), so that a missing storage
// configuration is found before the first create.
bool NeedsCopies(const ZoneRecords& r) {
  // Built like the map in ImportZone, with a later track of the same identifier winning, so both
  // look at the same file address.
  std::map<std::string, const mtm::TrackData*> tracks;
  for (const auto& t : r.tracks) tracks[t.id().uuid()] = &t;
  std::unordered_set<std::string> made;
  for (const auto& c : r.compartments) {
    // A compartment's own two keys are tested before its track, because the next line skips
    // compartments whose track has been seen already.
    if (CarriesId(c.compartmentpkgkey(), c.id()) || CarriesId(c.mapsourcefileaddr(), c.id())) return true;
    // If compartments A and B both name track T, only A's identifier is looked for in T's file
    // address, since the import makes T while handling A and reuses it for B.
    if (!NamesRecord(c.has_track_id(), c.track_id()) || !made.insert(c.track_id().uuid()).second) continue;
    auto t = tracks.find(c.track_id().uuid());
    if (t != tracks.end() && CarriesId(t->second->trackfileaddr(), c.id())) return true;
  }
  return false;
}

}  // namespace

// The order of the cases matters: nil is returned before the lookup, so it never enters the map. A
// new pair is stored only after the random source succeeds, so a failure leaves no half-made
// entry.
Result<std::optional<utils::UUID>> IDRemapper::Remap(const utils::UUID* id) {
  if (id == nullptr) return std::optional<utils::UUID>();
  auto old = ToUUID(id);
  if (!old.ok()) return old.error();
  if (old->IsNil()) return std::optional<utils::UUID>(*id);
  if (const UUID* known = Find(*old)) return std::optional<utils::UUID>(FromUUID(*known));
  auto fresh = UUID::Random();
  if (!fresh.ok()) return fresh.error();
  ids_.emplace(*old, *fresh);
  return std::optional<utils::UUID>(FromUUID(*fresh));
}

// The pointer refers into the map. Later insertions do not move the entry, so it stays valid as
// long as the remapper does.
const UUID* IDRemapper::Find(const UUID& old) const {
  auto it = ids_.find(old);
  return it == ids_.end() ? nullptr : &it->second;
}

IDRemapper NewIDRemapper() { return IDRemapper(); }

std::string RemapS3Key(const std::string& key, const UUID& old, const UUID& now) {
  const std::string from = old.String(), to = now.String();
  std::string out;
  size_t at = 0;
  // Searches the old key only, so inserted text is not scanned again. With old text AA and new
  // text BB, "x/AA/AA.zip" hits at 2 and 5, at moves to 4 and then 7, and the tail ".zip"
  // completes "x/BB/BB.zip".
  for (size_t hit; (hit = key.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(key, at, hit - at);
    out += to;
  }
  out.append(key, at, std::string::npos);
  return out;
}

Result<std::string> copyS3Object(std::ostream& out, const std::string& bucket, const std::string& key, const UUID& old,
                                 const UUID& now) {
  if (key.empty()) return key;
  std::string moved = RemapS3Key(key, old, now);
  // An unchanged key means the object does not belong to this compartment by name, so the new
  // record shares the source's object.
  if (moved == key) return key;
  // The shared copy percent-encodes the key in the copy source, so a key
  // holding "?" or "%" names that very object and no other version.
  if (Error err = s3::SmartCopyObjectWithVersion(bucket, key, "", bucket, moved))
    return Error::Wrap("s3 copy " + key + " -> " + moved + ": ", err);
  out << "  s3 copy: " << key << " -> " << moved << "\n";
  return moved;
}

Error CheckImportRecords(const ZoneRecords& r) {
  // Lengths come first because the later checks convert identifiers and CheckDistinct passes over
  // those it cannot convert.
  if (Error err = CheckIdLengths(r.zone_data, "zone_data")) return err;
  if (Error err = CheckIdLengths(r.zone_info, "zone_info")) return err;
  // The verification is optional: its identifiers are replaced, and a
  // create the service refuses is a warning.
  if (Error err = CheckEachIdLength(r.pois, "poi")) return err;
  if (Error err = CheckEachIdLength(r.segs, "seg")) return err;
  if (Error err = CheckEachIdLength(r.seg_poi_relations, "seg_poi_relation")) return err;
  if (Error err = CheckEachIdLength(r.edit_layouts, "edit_layout")) return err;
  if (r.controller)
    if (Error err = CheckIdLengths(*r.controller, "compartment_controller")) return err;
  if (Error err = CheckEachIdLength(r.compartments, "compartment_data")) return err;
  if (Error err = CheckEachIdLength(r.tracks, "track")) return err;

  // The information record's key has no database default: without an
  // identifier it would be stored under the nil one.
  if (!NamesRecord(r.zone_info.has_id(), r.zone_info.id())) return Errorf("%szone_info has no identifier", kCheck);
  // The compartment loop in ImportZone dereferences converted compartment identifiers without
  // testing them. That relies on this check together with the length check above.
  if (Error err = CheckNamed(r.compartments, "compartment_data", &mtm::CompartmentData::has_id)) return err;
  if (Error err = CheckNamed(r.tracks, "track", &mtm::TrackData::has_id)) return err;

  if (Error err = CheckDistinct(r.pois, "poi")) return err;
  if (Error err = CheckDistinct(r.segs, "seg")) return err;
  if (Error err = CheckDistinct(r.seg_poi_relations, "seg_poi_relation")) return err;
  if (Error err = CheckDistinct(r.edit_layouts, "edit_layout")) return err;
  // Tracks are left out on purpose: repeated ones collapse to one entry in the import's track map.
  return CheckDistinct(r.compartments, "compartment_data");
}

// Records are made in the order of their dependencies, since the zone data at the end lists
// identifiers that earlier replies returned. The first error returns at once, and what was already
// created or copied stays in the environment. Only a refused verification lets the import go on.
Error ImportZone(const clients::CallContext& ctx, std::ostream& out, int targetEnv, const std::string& path,
                 const std::string& customerText, const std::string& rename) {
  out << "reading export file: " << path << "\n";
  auto file = readExportFile(path);
  if (!file.ok()) return Error::Wrap("read export file: ", file.error());
  auto customer = ParseId(customerText);
  if (!customer.ok()) return customer.error();
  auto c = ConnectEnv(targetEnv);
  if (!c.ok()) return c.error();
  IDRemapper ids = NewIDRemapper();

  // Everything is decoded and checked before the first create.
  auto decoded = DecodeExportFile(*file, out);
  if (!decoded.ok()) return decoded.error();
  // The decoded records are edited in place from here on, so after a create they hold new
  // identifiers and no longer those of the file.
  ZoneRecords& r = *decoded;
  if (Error err = CheckImportRecords(r)) return err;
  if (NeedsCopies(r)) {
    // The configuration is built only to learn early whether it can be; the copies below do not
    // take it as an argument. A file that needs no copy imports without storage settings.
    auto storage = s3::NewConfig();
    if (!storage.ok()) return Error::Wrap("object storage: ", storage.error());
  }
  // The pointers refer into r.tracks, so that vector must not grow or be reordered while this map
  // is in use.
  std::map<std::string, const mtm::TrackData*> tracks;  // by the identifier's bytes; a later one wins
  for (const auto& t : r.tracks) tracks[t.id().uuid()] = &t;

  out << "creating pois...\n";
  std::vector<UUID> pois;
  Error failed = CreateEach<mtm::CreatePoiReq>(
      out, r.pois, "poi", &pois,
      [&](mtm::PointOfInterest& p) {
        *p.mutable_created_at() = Now();
        return RemapField(ids, p, &mtm::PointOfInterest::has_id, &mtm::PointOfInterest::mutable_id);
      },
      [&](const auto& q) { return c->poi->CreatePoi(ctx, q); });
  if (failed) return failed;

  out << "creating segs...\n";
  std::vector<UUID> segs;
  failed = CreateEach<mtm::CreateSegReq>(
      out, r.segs, "seg", &segs,
      [&](mtm::Seg& s) {
        *s.mutable_createdat() = Now();
        if (Error e = RemapField(ids, s, &mtm::Seg::has_id, &mtm::Seg::mutable_id)) return e;
        // The compartment does not exist yet. If the segment names C, Remap fixes C -> D now, and
        // the compartment loop later finds the same D for C.
        return RemapField(ids, s, &mtm::Seg::has_compartmentmapid, &mtm::Seg::mutable_compartmentmapid);
      },
      [&](const auto& q) { return c->seg->CreateSeg(ctx, q); });
  if (failed) return failed;

  out << "creating seg-poi relations...\n";
  // The links come after both of their ends and take the new identifiers from the shared map. No
  // label or list is passed because no later record refers to a link.
  failed = CreateEach<mtm::CreateSegPoiRelationReq>(
      out, r.seg_poi_relations, nullptr, nullptr,
      [&](mtm::SegPoiRelation& l) {
        if (Error e = RemapField(ids, l, &mtm::SegPoiRelation::has_id, &mtm::SegPoiRelation::mutable_id)) return e;
        if (Error e = RemapField(ids, l, &mtm::SegPoiRelation::has_segid, &mtm::SegPoiRelation::mutable_segid))
          return e;
        return RemapField(ids, l, &mtm::SegPoiRelation::has_poiid, &mtm::SegPoiRelation::mutable_poiid);
      },
      [&](const auto& q) { return c->seg->CreateSegPoiRelation(ctx, q); });
  if (failed) return failed;

  out << "creating edit layouts...\n";
  std::vector<UUID> layouts;
  failed = CreateEach<mtm::CreateEditLayoutReq>(
      out, r.edit_layouts, "edit_layout", &layouts,
      [&](mtm::EditLayouts& l) {
        *l.mutable_createdat() = Now();
        return RemapField(ids, l, &mtm::EditLayouts::has_id, &mtm::EditLayouts::mutable_id);
      },
      [&](const auto& q) { return c->edit_layout->CreateEditLayout(ctx, q); });
  if (failed) return failed;

  // Every compartment's new identifier is fixed before the first is made;
  // a segment that names one has fixed it already.
  for (const auto& comp : r.compartments) {
    // Only the entry in the map matters here; the record itself is changed in the next loop, which
    // still needs the old identifier for the storage keys.
    if (auto fixed = ids.Remap(&comp.id()); !fixed.ok()) return fixed.error();
  }
  out << "creating compartment data and tracks...\n";
  std::vector<UUID> compartments;
  std::map<std::string, utils::UUID> madeTracks;  // old track identifier's bytes -> the created track's
  for (auto& comp : r.compartments) {
    // Must be read before the identifier is replaced below: old and fresh together drive the three
    // key rewrites for this compartment.
    UUID old = *ToUUID(&comp.id());
    auto now = ids.Remap(&comp.id());
    if (!now.ok()) return now.error();
    UUID fresh = *ToUUID(&**now);
    *comp.mutable_id() = **now;
    *comp.mutable_createdat() = Now();
    if (NamesRecord(comp.has_track_id(), comp.track_id())) {
      // A copy, because the track identifier in comp is overwritten below while key is still
      // needed.
      const std::string key = comp.track_id().uuid();
      if (auto made = madeTracks.find(key); made != madeTracks.end()) {
        *comp.mutable_track_id() = made->second;  // a track two compartments share is made once
      } else if (auto t = tracks.find(key); t != tracks.end()) {
        // Works on a copy so that the decoded track, to which the map points, keeps its old
        // identifier and address.
        mtm::TrackData track = *t->second;
        if (Error err = RemapInPlace(ids, track.mutable_id())) return err;
        *track.mutable_nextversion() = FromUUID(UUID());
        // The track's file key is rewritten by the compartment's identifiers, not the track's own.
        // The copy comes before the create so that the stored address names an object that exists.
        auto addr = copyS3Object(out, kDenseMapBucket, track.trackfileaddr(), old, fresh);
        if (!addr.ok()) return Error::Wrap("copy track s3: ", addr.error());
        track.set_trackfileaddr(*addr);
        auto id = Create<mtm::CreateTrackDataReq>(
            track, [&](const auto& q) { return c->compartment->CreateTrackData(ctx, q); });
        if (!id.ok()) return id.error();
        madeTracks[key] = FromUUID(*id);
        *comp.mutable_track_id() = madeTracks[key];
        out << "  track: " << id->String() << "\n";
      } else {
        // Left as it is, it would name a track of the source environment.
        out << "warning: track " << Canonical(comp.track_id()) << " of compartment " << old.String()
            << " is not in the file (skipping)\n";
        comp.clear_track_id();
      }
    }
    // Both of the compartment's objects are copied before its record is created, so a failed copy
    // leaves no record pointing at a missing key.
    auto pkg = copyS3Object(out, kDenseMapBucket, comp.compartmentpkgkey(), old, fresh);
    if (!pkg.ok()) return Error::Wrap("copy compartment pkg s3: ", pkg.error());
    comp.set_compartmentpkgkey(*pkg);
    auto source = copyS3Object(out, kRawMapBucket, comp.mapsourcefileaddr(), old, fresh);
    if (!source.ok()) return Error::Wrap("copy compartment source s3: ", source.error());
    comp.set_mapsourcefileaddr(*source);
    auto id = Create<mtm::CreateCompartmentDataReq>(
        comp, [&](const auto& q) { return c->compartment->CreateCompartmentData(ctx, q); });
    if (!id.ok()) return id.error();
    compartments.push_back(*id);
    out << "  compartment: " << id->String() << "\n";
  }

  std::optional<UUID> controller;
  if (r.controller) {
    out << "creating compartment controller...\n";
    if (Error err = RemapField(ids, *r.controller, &mtm::CompartmentDataController::has_id,
                               &mtm::CompartmentDataController::mutable_id))
      return err;
    // The file's list is replaced whole by the compartments just created, which is why the
    // controller comes after them.
    SetIds(r.controller->mutable_compartmentmapids(), compartments);
    auto id = Create<mtm::CreateCompartmentDataControllerReq>(
        *r.controller, [&](const auto& q) { return c->zone->CreateCompartmentDataController(ctx, q); });
    if (!id.ok()) return id.error();
    controller = *id;
    out << "  controller: " << id->String() << "\n";
  }

  out << "creating zone info...\n";
  mtm::ZoneInfo& info = r.zone_info;
  if (Error err = RemapInPlace(ids, info.mutable_id())) return err;
  *info.mutable_customerid() = FromUUID(*customer);
  *info.mutable_createdat() = Now();
  // A zone that was marked deleted when exported would otherwise arrive in the new environment
  // already deleted.
  info.clear_deletedat();
  if (!rename.empty()) info.set_name(rename);
  // Created before the zone data because zonenativeid there must hold the identifier this reply
  // returns.
  auto infoId = Create<mtm::CreateZoneInfoReq>(info, [&](const auto& q) { return c->zone->CreateZoneInfo(ctx, q); });
  if (!infoId.ok()) return infoId.error();
  out << "  zone_info: " << infoId->String() << "\n";

  out << "creating zone data...\n";
  mtm::ZoneData& data = r.zone_data;
  if (Error err = RemapField(ids, data, &mtm::ZoneData::has_id, &mtm::ZoneData::mutable_id)) return err;
  *data.mutable_zonenativeid() = FromUUID(*infoId);
  *data.mutable_customerid() = FromUUID(*customer);
  *data.mutable_nextversion() = FromUUID(UUID());
  *data.mutable_createdat() = Now();
  // These lists are rebuilt from the created records in file order. An identifier the zone data
  // listed without a matching record in the file is dropped.
  SetIds(data.mutable_poiids(), pois);
  SetIds(data.mutable_segids(), segs);
  SetIds(data.mutable_editlayoutids(), layouts);
  // The controller created above wins over whatever the file named. Without one, a reference that
  // names a record is removed with a warning, as it would point into the source environment.
  if (controller) {
    *data.mutable_compartmentcontrollerid() = FromUUID(*controller);
  } else if (NamesRecord(data.has_compartmentcontrollerid(), data.compartmentcontrollerid())) {
    out << "warning: compartment controller " << Canonical(data.compartmentcontrollerid())
        << " is not in the file (skipping)\n";
    data.clear_compartmentcontrollerid();
  }
  if (!compartments.empty()) {
    SetIds(data.mutable_compartmentmapids(), compartments);
  } else if (data.has_compartmentmapids()) {
    // With no compartments in the file, only nil entries survive. A list of nil, X becomes just
    // nil, with one warning for X.
    utils::UUIDs kept;
    for (const auto& id : data.compartmentmapids().uuids()) {
      if (IsNil(id)) {
        *kept.add_uuids() = id;
      } else {
        out << "warning: compartment map " << Canonical(id) << " is not in the file (skipping)\n";
      }
    }
    *data.mutable_compartmentmapids() = kept;
  }
  if (data.has_segsets()) {
    // Segment sets group segments, so their lists are translated entry by entry through the map
    // instead of being replaced by the full list of new segments.
    for (auto& set : *data.mutable_segsets()->mutable_segsets()) {
      if (set.has_segids())
        if (Error err = RemapList(ids, set.mutable_segids())) return err;
    }
  }
  auto dataId = Create<mtm::CreateZoneDataReq>(data, [&](const auto& q) { return c->zone->CreateZoneData(ctx, q); });
  if (!dataId.ok()) return dataId.error();
  out << "  zone_data: " << dataId->String() << "\n";

  // Comes last because it needs both the information and the data identifiers from the replies. A
  // failure is printed and the import still ends successfully.
  if (r.verification) {
    out << "creating zone verification...\n";
    *r.verification->mutable_id() = FromUUID(*infoId);
    *r.verification->mutable_zone_data_id() = FromUUID(*dataId);
    auto made = Create<mtm::CreateZoneVerificationReq>(
        *r.verification, [&](const auto& q) { return c->zone->CreateZoneVerification(ctx, q); });
    if (!made.ok()) out << "warning: create zone verification failed: " << made.error().message() << " (skipping)\n";
  }

  out << "import complete!\n";
  out << "  new ZoneData ID: " << dataId->String() << "\n";
  out << "  new ZoneInfo ID: " << infoId->String() << "\n";
  return {};
}

}  // namespace tallowin::cli::customer
