/*
 * Each operation opens its own client to the customer API, makes its calls one after another and
 * returns at the first failure, without undoing earlier calls. A map's versions form a chain
 * through nextversion: a nil or absent value means current, DeletedMark means deleted, and another
 * value is the successor's identifier. Maps are tied to zones by separate link records, which are
 * ended by setting a deletion time. LiveLinks gathers those links for listing, updating and
 * deleting, while MapRow and kMapHeader together give the table layout for listing and reading
 * maps.
 */
#include "cli/customer/maps.h"

#include <google/protobuf/util/time_util.h>

#include "cli/clients/site_map_clients.h"
#include "cli/connect.h"
#include "cli/customer/cells.h"
#include "query/paging.h"

namespace tallowin::cli::customer {
namespace {

namespace mtm = ::manage_task_map;
using clients::OperateMapServerClient;

Result<std::unique_ptr<OperateMapServerClient>> Client() {
  auto ch = ConnectCustomerApiServer();
  if (!ch.ok()) return ch.error();
  return clients::NewOperateMapServerClient(*ch);
}

google::protobuf::Timestamp Now() { return google::protobuf::util::TimeUtil::GetCurrentTime(); }

// The live links of a map, following the server's paging markers to the
// last page; info is the last reply's page_info, if it had one.
Result<std::vector<mtm::MapZoneRelation>> LiveLinks(OperateMapServerClient& c, const CallContext& ctx, const UUID& map,
                                                    std::optional<infoblox::api::PageInfo>* info = nullptr) {
  mtm::ListMapZoneRelationReq req;
  *req.mutable_filter()->mutable_mapid() = FromUUID(map);
  // Ended links are filtered out by the server, so callers can treat each returned link as live.
  req.mutable_filter()->set_isdeleted(false);
  std::vector<mtm::MapZoneRelation> links;
  // Each round asks for one page. If the first reply carries offset 20, the request had no paging
  // and counts as 0, so the next asks from 20. A second reply that again says 20 has not advanced,
  // and the loop ends with an error instead of running forever.
  for (;;) {
    auto resp = c.ListMapZoneRelation(ctx, req);
    if (!resp.ok()) return StepFailed("ListMapZoneRelation of map " + map.String(), resp.error());
    for (const auto& l : resp->results()) links.push_back(l);
    // Overwritten on every page, and emptied when a reply has no page_info, so the caller never
    // sees a value from an earlier page.
    if (info != nullptr) *info = resp->has_page_info() ? std::optional(resp->page_info()) : std::nullopt;
    if (!resp->has_page_info() || query::NoMore(&resp->page_info())) return links;
    int32_t next = resp->page_info().offset();
    int32_t at = req.has_paging() ? req.paging().offset() : 0;
    if (next <= at) {
      return Errorf("ListMapZoneRelation of map %s: the server's next page (offset %d) does not move on from %d",
                    map.String().c_str(), next, at);
    }
    req.mutable_paging()->set_offset(next);
  }
}

// The cells follow the order of kMapHeader, so a column added to one must be added to the other.
// An identifier that cannot be turned into a cell fails the whole row.
Result<table::Row> MapRow(const mtm::MapData& m) {
  auto id = TALLOWIN_ID_CELL(m, id);
  if (!id.ok()) return id.error();
  auto next = TALLOWIN_ID_CELL(m, nextversion);
  if (!next.ok()) return next.error();
  auto customer = TALLOWIN_ID_CELL(m, customerid);
  if (!customer.ok()) return customer.error();
  return table::Row{*id, m.name(), TimeCell(m.has_createdat(), m.createdat()), *next, *customer};
}

const table::Row kMapHeader = {"#", "Name", "Created At", "Next Version", "Customer Id"};

}  // namespace

// Rows are collected first and rendered at the end, so an error in any row prints no table at all.
Error ListMaps(const CallContext& ctx, std::ostream& out, int32_t offset) {
  auto c = Client();
  if (!c.ok()) return c.error();
  mtm::ListMapReq req;
  *req.mutable_paging() = Page(offset);
  auto resp = (*c)->ListMap(ctx, req);
  if (!resp.ok()) return StepFailed("ListMap", resp.error());
  table::Writer t;
  t.AppendHeader(kMapHeader);
  for (const auto& m : resp->results()) {
    auto row = MapRow(m);
    if (!row.ok()) return row.error();
    t.AppendRow(*row);
  }
  if (resp->has_page_info()) t.AppendFooter(PagedFooter(5, resp->page_info()));
  t.Render(out);
  return Error();
}

Error ListZonesOfMap(const CallContext& ctx, std::ostream& out, const UUID& mapId) {
  auto c = Client();
  if (!c.ok()) return c.error();
  std::optional<infoblox::api::PageInfo> info;
  auto links = LiveLinks(**c, ctx, mapId, &info);
  if (!links.ok()) return links.error();
  table::Writer t;
  t.AppendHeader({"Zone Id"});
  // One row per link: a zone linked twice to the map appears twice.
  for (const auto& l : *links) {
    auto zone = TALLOWIN_ID_CELL(l, zone_id);
    if (!zone.ok()) return zone.error();
    t.AppendRow({*zone});
  }
  if (info) t.AppendFooter(PagedFooter(2, *info));
  t.Render(out);
  return Error();
}

// The map must exist before its links can name it. An empty zoneIds gives a map without links, and
// a failed link leaves the map and the earlier links in place.
Error CreateMap(const CallContext& ctx, const UUID& customerId, const std::string& name,
                const std::vector<UUID>& zoneIds) {
  auto c = Client();
  if (!c.ok()) return c.error();
  auto id = UUID::Random();
  if (!id.ok()) return id.error();
  mtm::CreateMapReq req;
  *req.mutable_payload()->mutable_id() = FromUUID(*id);
  req.mutable_payload()->set_name(name);
  *req.mutable_payload()->mutable_customerid() = FromUUID(customerId);
  auto created = (*c)->CreateMap(ctx, req);
  if (!created.ok()) return StepFailed("CreateMap", created.error());
  // The links take the map's identifier from the server's reply, not from the request. A zone
  // listed twice is sent twice.
  for (const UUID& zone : zoneIds) {
    mtm::CreateMapZoneRelationReq link;
    *link.mutable_payload()->mutable_map_id() = created->result().id();
    *link.mutable_payload()->mutable_zone_id() = FromUUID(zone);
    auto r = (*c)->CreateMapZoneRelation(ctx, link);
    if (!r.ok()) return StepFailed("CreateMapZoneRelation of zone " + zone.String(), r.error());
  }
  return Error();
}

Error ReadMap(const CallContext& ctx, std::ostream& out, const UUID& mapId) {
  auto c = Client();
  if (!c.ok()) return c.error();
  mtm::ReadMapByIdReq req;
  *req.mutable_id() = FromUUID(mapId);
  auto resp = (*c)->ReadMapById(ctx, req);
  if (!resp.ok()) return StepFailed("ReadMapById", resp.error());
  auto row = MapRow(resp->result());
  if (!row.ok()) return row.error();
  table::Writer t;
  t.AppendHeader(kMapHeader);
  t.AppendRow(*row);
  t.Render(out);
  return Error();
}

// The order keeps the chain consistent: the new version is created before the old one points to
// it, and the old links are ended after the new ones exist. Stopping halfway leaves the steps
// already done.
Error UpdateMap(const CallContext& ctx, const UUID& mapId, const std::string& name, const std::vector<UUID>& zoneIds) {
  auto c = Client();
  if (!c.ok()) return c.error();
  mtm::ReadMapByIdReq read;
  *read.mutable_id() = FromUUID(mapId);
  auto old = (*c)->ReadMapById(ctx, read);
  if (!old.ok()) return StepFailed("ReadMapById", old.error());
  mtm::MapData record = old->result();

  // Only the current version gets a successor: the chain must not fork.
  if (record.has_nextversion()) {
    // An unparsable value is refused too, since it cannot be told whether the version is current.
    // The deleted mark is compared before the nil test so that it is not reported as a successor's
    // identifier.
    auto next = ToUUID(&record.nextversion());
    if (!next.ok()) return Error::Wrap("NextVersion of map " + mapId.String() + ": ", next.error());
    if (*next == DeletedMark()) return Errorf("map %s is deleted", mapId.String().c_str());
    if (!next->IsNil()) {
      return Errorf("map %s has already been replaced by %s: update the current version", mapId.String().c_str(),
                    next->String().c_str());
    }
  }

  auto newId = UUID::Random();
  if (!newId.ok()) return newId.error();
  mtm::CreateMapReq create;
  *create.mutable_payload() = record;
  *create.mutable_payload()->mutable_id() = FromUUID(*newId);
  // The source may hold an explicit nil here; the new version starts with the field unset. The
  // other fields, such as the customer, carry over.
  create.mutable_payload()->clear_nextversion();
  if (!name.empty()) create.mutable_payload()->set_name(name);
  auto created = (*c)->CreateMap(ctx, create);
  if (!created.ok()) return StepFailed("CreateMap of the new version", created.error());

  // Read before the old version is changed, so if the listing fails the old version is still
  // current.
  auto links = LiveLinks(**c, ctx, mapId);
  if (!links.ok()) return links.error();

  // The whole old record goes back with nextversion as its only difference, which is why the copy
  // read at the start was kept unmodified.
  mtm::UpdateMapReq point;
  *point.mutable_payload() = record;
  *point.mutable_payload()->mutable_nextversion() = FromUUID(*newId);
  auto pointed = (*c)->UpdateMap(ctx, point);
  if (!pointed.ok()) return StepFailed("UpdateMap of the old version " + mapId.String(), pointed.error());

  // Takes the protobuf form so that a zone from an old link can be passed on unparsed. Parsing is
  // needed only for the error text, where "?" stands for an identifier that does not parse.
  auto link = [&](const utils::UUID& zone) -> Error {
    mtm::CreateMapZoneRelationReq req;
    *req.mutable_payload()->mutable_map_id() = FromUUID(*newId);
    *req.mutable_payload()->mutable_zone_id() = zone;
    auto r = (*c)->CreateMapZoneRelation(ctx, req);
    if (!r.ok()) {
      auto z = ToUUID(&zone);
      return StepFailed("CreateMapZoneRelation of zone " + (z.ok() ? z->String() : "?"), r.error());
    }
    return Error();
  };
  // Without a zone list the old version's zones are linked again, and the early return skips the
  // loop below that ends the old links.
  if (zoneIds.empty()) {
    for (const auto& l : *links) {
      if (Error e = link(l.zone_id())) return e;
    }
    return Error();
  }
  for (const UUID& zone : zoneIds) {
    if (Error e = link(FromUUID(zone))) return e;
  }
  for (const auto& l : *links) {
    mtm::UpdateMapZoneRelationReq end;
    *end.mutable_payload()->mutable_id() = l.id();
    *end.mutable_payload()->mutable_deletedat() = Now();
    // Here the payload holds just the link's identifier and the ending time, with deleted_at as
    // the path; DeleteMaps sends the whole link back and names no path.
    end.mutable_gerogeri_gegege()->add_paths("deleted_at");
    auto r = (*c)->UpdateMapZoneRelation(ctx, end);
    if (!r.ok()) {
      auto id = ToUUID(&l.id());
      return StepFailed("UpdateMapZoneRelation ending link " + (id.ok() ? id->String() : "?"), r.error());
    }
  }
  return Error();
}

// The first failure stops the run: maps earlier in the list stay deleted and later ones are
// untouched. Within a map the links end first, so a map is not marked while ending one of them has
// failed.
Error DeleteMaps(const CallContext& ctx, const std::vector<UUID>& mapIds) {
  auto c = Client();
  if (!c.ok()) return c.error();
  for (const UUID& map : mapIds) {
    auto links = LiveLinks(**c, ctx, map);
    if (!links.ok()) return links.error();
    // Iterates by value because the deletion time is written into the link before it is sent.
    for (auto l : *links) {
      *l.mutable_deletedat() = Now();
      mtm::UpdateMapZoneRelationReq end;
      *end.mutable_payload() = l;
      auto r = (*c)->UpdateMapZoneRelation(ctx, end);
      if (!r.ok()) {
        auto id = ToUUID(&l.id());
        return StepFailed(
            "UpdateMapZoneRelation ending link " + (id.ok() ? id->String() : "?") + " of map " + map.String(),
            r.error());
      }
    }
    // The record is read so that it can be sent back whole with only nextversion replaced by the
    // mark, the same value UpdateMap tests for when it refuses a deleted map.
    mtm::ReadMapByIdReq read;
    *read.mutable_id() = FromUUID(map);
    auto record = (*c)->ReadMapById(ctx, read);
    if (!record.ok()) return StepFailed("ReadMapById of map " + map.String(), record.error());
    mtm::UpdateMapReq mark;
    *mark.mutable_payload() = record->result();
    *mark.mutable_payload()->mutable_nextversion() = FromUUID(DeletedMark());
    auto r = (*c)->UpdateMap(ctx, mark);
    if (!r.ok()) return StepFailed("UpdateMap marking map " + map.String() + " deleted", r.error());
  }
  return Error();
}

}  // namespace tallowin::cli::customer
