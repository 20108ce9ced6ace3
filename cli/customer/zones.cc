/*
 * Lists, reads, edits and deletes zones through the customer API server, printing the results as
 * tables. A zone is two records: a data version and the information record that its zonenativeid
 * points to. The single-zone commands take the version's identifier and fetch both records before
 * they print or change anything. Changes send back the whole record as read with a few fields
 * replaced, and a deletion only marks the two records. Each command opens its own client, and the
 * first failing step ends it.
 */
#include "cli/customer/zones.h"

#include <google/protobuf/util/time_util.h>

#include "cli/clients/site_map_clients.h"
#include "cli/connect.h"
#include "cli/customer/cells.h"

namespace tallowin::cli::customer {
namespace {

namespace mtm = ::manage_task_map;
using clients::OperateZoneServerClient;

// The connection is made anew on each call, and its error is passed on unchanged, before any
// request is built.
Result<std::unique_ptr<OperateZoneServerClient>> Client() {
  auto ch = ConnectCustomerApiServer();
  if (!ch.ok()) return ch.error();
  return clients::NewOperateZoneServerClient(*ch);
}

struct Zone {
  mtm::ZoneData data;
  mtm::ZoneInfo info;
};

// The version and the information record it points to.
Result<Zone> ReadBoth(OperateZoneServerClient& c, const CallContext& ctx, const UUID& zoneDataId) {
  mtm::ReadZoneDataByIdReq readData;
  *readData.mutable_id() = FromUUID(zoneDataId);
  auto data = c.ReadZoneDataById(ctx, readData);
  if (!data.ok()) return StepFailed("ReadZoneDataById", data.error());
  mtm::ReadZoneInfoByIdReq readInfo;
  // The second read depends on the first reply. When the version has no zonenativeid the request
  // goes out without an identifier, and the service's answer decides the outcome.
  if (data->result().has_zonenativeid()) *readInfo.mutable_id() = data->result().zonenativeid();
  auto info = c.ReadZoneInfoById(ctx, readInfo);
  if (!info.ok()) return StepFailed("ReadZoneInfoById", info.error());
  return Zone{data->result(), info->result()};
}

// The cells of a row in order; the first identifier that is unusable is the
// error.
Result<table::Row> Cells(std::initializer_list<Result<std::string>> cells) {
  table::Row row;
  // All the cells are already computed when the loop starts; it only picks the first error from
  // the left. Plain strings convert to successful results, so text and identifier cells can be
  // mixed in one list.
  for (const auto& c : cells) {
    if (!c.ok()) return c.error();
    row.push_back(*c);
  }
  return row;
}

}  // namespace

Error ListZones(const CallContext& ctx, std::ostream& out, int32_t offset) {
  auto c = Client();
  if (!c.ok()) return c.error();
  mtm::ListZoneInfoReq req;
  *req.mutable_paging() = Page(offset);
  auto resp = (*c)->ListZoneInfo(ctx, req);
  if (!resp.ok()) return StepFailed("ListZoneInfo", resp.error());
  table::Writer t;
  t.AppendHeader({"#", "Name", "Building", "Floor", "Created At", "Customer Id"});
  for (const auto& z : resp->results()) {
    auto row = Cells({TALLOWIN_ID_CELL(z, id), z.name(), z.building(), z.floor(),
                      TimeCell(z.has_createdat(), z.createdat()), TALLOWIN_ID_CELL(z, customerid)});
    // One unusable identifier ends the command before Render, so no partial table is printed.
    if (!row.ok()) return row.error();
    t.AppendRow(*row);
  }
  // The 6 matches the six header columns, so a column added there needs the same change here.
  if (resp->has_page_info()) t.AppendFooter(PagedFooter(6, resp->page_info()));
  t.Render(out);
  return Error();
}

Error ListZoneData(const CallContext& ctx, std::ostream& out, int32_t offset) {
  auto c = Client();
  if (!c.ok()) return c.error();
  mtm::ListZoneDataReq req;
  *req.mutable_paging() = Page(offset);
  auto resp = (*c)->ListZoneData(ctx, req);
  if (!resp.ok()) return StepFailed("ListZoneData", resp.error());
  table::Writer t;
  t.AppendHeader({"#", "Created At", "Next Version", "ZoneNative Id", "Customer Id"});
  // The cells must keep the order of the header above, as nothing ties a cell to its column but
  // its position.
  for (const auto& z : resp->results()) {
    auto row =
        Cells({TALLOWIN_ID_CELL(z, id), TimeCell(z.has_createdat(), z.createdat()), TALLOWIN_ID_CELL(z, nextversion),
               TALLOWIN_ID_CELL(z, zonenativeid), TALLOWIN_ID_CELL(z, customerid)});
    if (!row.ok()) return row.error();
    t.AppendRow(*row);
  }
  // Six cells under a header of five: the footer alone uses the sixth column.
  if (resp->has_page_info()) t.AppendFooter(PagedFooter(6, resp->page_info()));
  t.Render(out);
  return Error();
}

Error ReadZone(const CallContext& ctx, std::ostream& out, const UUID& zoneDataId) {
  auto c = Client();
  if (!c.ok()) return c.error();
  auto z = ReadBoth(**c, ctx, zoneDataId);
  if (!z.ok()) return z.error();
  const mtm::ZoneData& d = z->data;
  const mtm::ZoneInfo& i = z->info;
  // Mixes both records in one row: name, building and floor come from the information record, the
  // rest from the version.
  auto row =
      Cells({TALLOWIN_ID_CELL(d, id), TimeCell(d.has_createdat(), d.createdat()), i.name(), i.building(), i.floor(),
             TALLOWIN_ID_CELL(d, nextversion), TALLOWIN_ID_CELL(d, zonenativeid), TALLOWIN_ID_CELL(d, customerid)});
  if (!row.ok()) return row.error();
  table::Writer t;
  t.AppendHeader({"#", "Created At", "Name", "Building", "Floor", "Next Version", "ZoneNative Id", "Customer Id"});
  t.AppendRow(*row);
  t.Render(out);
  return Error();
}

// Only the information record is changed; the version is read just to find it. An empty text or a
// rotation of 0 means "leave as it is", so neither can be set through this call.
Error UpdateZone(const CallContext& ctx, const UUID& zoneDataId, const ZoneEdit& edit) {
  auto c = Client();
  if (!c.ok()) return c.error();
  auto z = ReadBoth(**c, ctx, zoneDataId);
  if (!z.ok()) return z.error();
  mtm::UpdateZoneInfoReq req;
  *req.mutable_payload() = z->info;
  // Starts from the record as read, so fields that are not edited are sent back with their current
  // values.
  mtm::ZoneInfo& info = *req.mutable_payload();
  if (!edit.building.empty()) info.set_building(edit.building);
  if (!edit.name.empty()) info.set_name(edit.name);
  if (!edit.floor.empty()) info.set_floor(edit.floor);
  // NaN differs from 0 too.
  if (!(edit.rotation == 0)) info.set_rotation(edit.rotation);
  auto r = (*c)->UpdateZoneInfo(ctx, req);
  if (!r.ok()) return StepFailed("UpdateZoneInfo", r.error());
  return Error();
}

// Nothing is erased: the information record gets a deletion time and the version gets
// DeletedMark() as its next version. Both records are read first, so an unreadable zone is left
// unchanged.
Error DeleteZone(const CallContext& ctx, const UUID& zoneDataId) {
  auto c = Client();
  if (!c.ok()) return c.error();
  auto z = ReadBoth(**c, ctx, zoneDataId);
  if (!z.ok()) return z.error();
  mtm::UpdateZoneInfoReq info;
  *info.mutable_payload() = z->info;
  *info.mutable_payload()->mutable_deletedat() = google::protobuf::util::TimeUtil::GetCurrentTime();
  auto ri = (*c)->UpdateZoneInfo(ctx, info);
  if (!ri.ok()) return StepFailed("UpdateZoneInfo marking the zone deleted", ri.error());
  // Sent only after the first update succeeded. The two are separate calls, so if this one fails
  // the information record stays marked, and the error text tells which step stopped.
  mtm::UpdateZoneDataReq data;
  *data.mutable_payload() = z->data;
  *data.mutable_payload()->mutable_nextversion() = FromUUID(DeletedMark());
  auto rd = (*c)->UpdateZoneData(ctx, data);
  if (!rd.ok()) return StepFailed("UpdateZoneData marking the version deleted", rd.error());
  return Error();
}

}  // namespace tallowin::cli::customer
