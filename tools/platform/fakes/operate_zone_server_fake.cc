/*
 * Serves four kinds of zone record, each from its own table, and supplies a seeded variant for the
 * local platform. A handler calls Enter first and returns its status if that is not OK; otherwise
 * it forwards the request to the one table for its record and returns what the table says. No
 * handler crosses from one table to another, so references between records are not followed here.
 * The seeded variant inherits all the handlers and differs only in its constructor, which puts two
 * linked records straight into the tables before any call arrives.
 */
#include "tools/platform/fakes/operate_zone_server_fake.h"

#include "schemas/hooks/cloud/operate_zone.h"
#include "tools/platform/platform.h"

namespace tallowin::platform::fakes {

// The remaining handlers follow this pattern. To add one, override the generated method, pass its
// exact name to Enter, then forward to the matching table.
grpc::Status OperateZoneServerFake::CreateZoneInfo(grpc::ServerContext* ctx,
                                                   const manage_task_map::CreateZoneInfoReq* req,
                                                   manage_task_map::CreateZoneInfoResp* resp) {
  // Enter must come before the table: if the order were reversed, a create told to fail would
  // still leave its record behind, and a test of the caller's retry would meet a record that
  // should not exist.
  if (grpc::Status st = Enter(ctx, "CreateZoneInfo", *req); !st.ok()) return st;
  return zone_infos_.HandleCreate(*req, resp);
}

grpc::Status OperateZoneServerFake::ReadZoneInfoById(grpc::ServerContext* ctx,
                                                     const manage_task_map::ReadZoneInfoByIdReq* req,
                                                     manage_task_map::ReadZoneInfoByIdResp* resp) {
  // The name given to Enter carries the ById ending because it follows the service's method, not
  // the table's operation. A test that sets a fault has to use this full name.
  if (grpc::Status st = Enter(ctx, "ReadZoneInfoById", *req); !st.ok()) return st;
  return zone_infos_.HandleRead(*req, resp);
}

grpc::Status OperateZoneServerFake::UpdateZoneInfo(grpc::ServerContext* ctx,
                                                   const manage_task_map::UpdateZoneInfoReq* req,
                                                   manage_task_map::UpdateZoneInfoResp* resp) {
  if (grpc::Status st = Enter(ctx, "UpdateZoneInfo", *req); !st.ok()) return st;
  return zone_infos_.HandleUpdate(*req, resp);
}

grpc::Status OperateZoneServerFake::DeleteZoneInfo(grpc::ServerContext* ctx,
                                                   const manage_task_map::DeleteZoneInfoReq* req,
                                                   google::protobuf::Empty*) {
  if (grpc::Status st = Enter(ctx, "DeleteZoneInfo", *req); !st.ok()) return st;
  // Versions that refer to this zone through zonenativeid are not touched; they remain in
  // zone_data_ and can still be read.
  return zone_infos_.HandleDelete(*req);
}

grpc::Status OperateZoneServerFake::ListZoneInfo(grpc::ServerContext* ctx, const manage_task_map::ListZoneInfoReq* req,
                                                 manage_task_map::ListZoneInfoResp* resp) {
  if (grpc::Status st = Enter(ctx, "ListZoneInfo", *req); !st.ok()) return st;
  // The hook belongs to this record's list request and its type is tied to that request, so each
  // list call names its own.
  return zone_infos_.List(*req, &manage_task_map::BeforeListZoneInfo, page_size(), resp, page_unasked());
}

grpc::Status OperateZoneServerFake::CreateZoneData(grpc::ServerContext* ctx,
                                                   const manage_task_map::CreateZoneDataReq* req,
                                                   manage_task_map::CreateZoneDataResp* resp) {
  if (grpc::Status st = Enter(ctx, "CreateZoneData", *req); !st.ok()) return st;
  // The zone named by the new version is not looked up in zone_infos_ by this handler, so versions
  // may be created in any order relative to their zones.
  return zone_data_.HandleCreate(*req, resp);
}

grpc::Status OperateZoneServerFake::ReadZoneDataById(grpc::ServerContext* ctx,
                                                     const manage_task_map::ReadZoneDataByIdReq* req,
                                                     manage_task_map::ReadZoneDataByIdResp* resp) {
  if (grpc::Status st = Enter(ctx, "ReadZoneDataById", *req); !st.ok()) return st;
  return zone_data_.HandleRead(*req, resp);
}

grpc::Status OperateZoneServerFake::UpdateZoneData(grpc::ServerContext* ctx,
                                                   const manage_task_map::UpdateZoneDataReq* req,
                                                   manage_task_map::UpdateZoneDataResp* resp) {
  if (grpc::Status st = Enter(ctx, "UpdateZoneData", *req); !st.ok()) return st;
  return zone_data_.HandleUpdate(*req, resp);
}

grpc::Status OperateZoneServerFake::DeleteZoneData(grpc::ServerContext* ctx,
                                                   const manage_task_map::DeleteZoneDataReq* req,
                                                   google::protobuf::Empty*) {
  if (grpc::Status st = Enter(ctx, "DeleteZoneData", *req); !st.ok()) return st;
  return zone_data_.HandleDelete(*req);
}

grpc::Status OperateZoneServerFake::ListZoneData(grpc::ServerContext* ctx, const manage_task_map::ListZoneDataReq* req,
                                                 manage_task_map::ListZoneDataResp* resp) {
  if (grpc::Status st = Enter(ctx, "ListZoneData", *req); !st.ok()) return st;
  // Listing versions uses the same page settings as listing zones, since both are read from this
  // one service object; changing them for one list changes them for the other.
  return zone_data_.List(*req, &manage_task_map::BeforeListZoneData, page_size(), resp, page_unasked());
}

grpc::Status OperateZoneServerFake::CreateZoneVerification(grpc::ServerContext* ctx,
                                                           const manage_task_map::CreateZoneVerificationReq* req,
                                                           manage_task_map::CreateZoneVerificationResp* resp) {
  if (grpc::Status st = Enter(ctx, "CreateZoneVerification", *req); !st.ok()) return st;
  // Verifications are stored on their own; this handler does not check them against the zones or
  // versions held by the other tables.
  return zone_verifications_.HandleCreate(*req, resp);
}

grpc::Status OperateZoneServerFake::ReadZoneVerificationById(grpc::ServerContext* ctx,
                                                             const manage_task_map::ReadZoneVerificationByIdReq* req,
                                                             manage_task_map::ReadZoneVerificationByIdResp* resp) {
  if (grpc::Status st = Enter(ctx, "ReadZoneVerificationById", *req); !st.ok()) return st;
  return zone_verifications_.HandleRead(*req, resp);
}

grpc::Status OperateZoneServerFake::UpdateZoneVerification(grpc::ServerContext* ctx,
                                                           const manage_task_map::UpdateZoneVerificationReq* req,
                                                           manage_task_map::UpdateZoneVerificationResp* resp) {
  if (grpc::Status st = Enter(ctx, "UpdateZoneVerification", *req); !st.ok()) return st;
  return zone_verifications_.HandleUpdate(*req, resp);
}

grpc::Status OperateZoneServerFake::DeleteZoneVerification(grpc::ServerContext* ctx,
                                                           const manage_task_map::DeleteZoneVerificationReq* req,
                                                           google::protobuf::Empty*) {
  if (grpc::Status st = Enter(ctx, "DeleteZoneVerification", *req); !st.ok()) return st;
  return zone_verifications_.HandleDelete(*req);
}

grpc::Status OperateZoneServerFake::ListZoneVerification(grpc::ServerContext* ctx,
                                                         const manage_task_map::ListZoneVerificationReq* req,
                                                         manage_task_map::ListZoneVerificationResp* resp) {
  if (grpc::Status st = Enter(ctx, "ListZoneVerification", *req); !st.ok()) return st;
  // Unlike the other lists in this class, this one passes no hook, so it uses the form of List
  // that takes the page size directly after the request.
  return zone_verifications_.List(*req, page_size(), resp, page_unasked());
}

grpc::Status OperateZoneServerFake::CreateCompartmentDataController(
    grpc::ServerContext* ctx, const manage_task_map::CreateCompartmentDataControllerReq* req,
    manage_task_map::CreateCompartmentDataControllerResp* resp) {
  if (grpc::Status st = Enter(ctx, "CreateCompartmentDataController", *req); !st.ok()) return st;
  // Controllers go through the same generic table code as the zone records, so their create
  // differs only in the message types.
  return compartment_data_controllers_.HandleCreate(*req, resp);
}

grpc::Status OperateZoneServerFake::ReadCompartmentDataControllerById(
    grpc::ServerContext* ctx, const manage_task_map::ReadCompartmentDataControllerByIdReq* req,
    manage_task_map::ReadCompartmentDataControllerByIdResp* resp) {
  if (grpc::Status st = Enter(ctx, "ReadCompartmentDataControllerById", *req); !st.ok()) return st;
  return compartment_data_controllers_.HandleRead(*req, resp);
}

grpc::Status OperateZoneServerFake::UpdateCompartmentDataController(
    grpc::ServerContext* ctx, const manage_task_map::UpdateCompartmentDataControllerReq* req,
    manage_task_map::UpdateCompartmentDataControllerResp* resp) {
  if (grpc::Status st = Enter(ctx, "UpdateCompartmentDataController", *req); !st.ok()) return st;
  return compartment_data_controllers_.HandleUpdate(*req, resp);
}

grpc::Status OperateZoneServerFake::DeleteCompartmentDataController(
    grpc::ServerContext* ctx, const manage_task_map::DeleteCompartmentDataControllerReq* req,
    google::protobuf::Empty*) {
  if (grpc::Status st = Enter(ctx, "DeleteCompartmentDataController", *req); !st.ok()) return st;
  // As with the other deletes, the table takes no reply argument, and the Empty message is left as
  // gRPC supplied it.
  return compartment_data_controllers_.HandleDelete(*req);
}

namespace {

// Turns a UUID literal into the message form used by record fields. The text must be well formed,
// because the parse result is dereferenced at once.
utils::UUID DemoId(const char* text) { return FromUUID(*UUID::Parse(text)); }

// The local platform's instance: one zone of the demo customer with its
// current version.
class DemoOperateZoneServerFake final : public OperateZoneServerFake {
 public:
  // Seeding goes through the public accessors because the tables are private to the base class,
  // which is fully built by the time this body runs. It bypasses Enter, so the seeds are not calls
  // to the service and use up no n-th call fault.
  DemoOperateZoneServerFake() {
    manage_task_map::ZoneInfo info;
    *info.mutable_id() = DemoId("1f000000-0000-4000-8000-0000000000f1");
    // The name mixes Latin and Chinese text. Protobuf strings hold UTF-8, so this source has to be
    // saved in that encoding.
    info.set_name("lobby 大堂");
    info.set_building("B1");
    info.set_floor("1F");
    info.set_resolution(0.05f);
    info.mutable_createdat()->set_seconds(1766300000);
    // A timestamp is whole seconds plus nanoseconds: 250000000 ns adds 0.25 s, making the creation
    // time 1766300000.25.
    info.mutable_createdat()->set_nanos(250000000);
    *info.mutable_customerid() = DemoId("c0000000-0000-4000-8000-000000000001");
    (void)zone_infos().Put(info);
    // The version takes its zone and customer ids from info rather than repeating the literals, so
    // the link holds even if the seed ids are edited.
    manage_task_map::ZoneData data;
    *data.mutable_id() = DemoId("d0000000-0000-4000-8000-0000000000d1");
    // Nanoseconds stay at their default of 0, so the version is dated 59.75 s after its zone:
    // 1766300060 minus 1766300000.25.
    data.mutable_createdat()->set_seconds(1766300060);
    *data.mutable_zonenativeid() = info.id();
    *data.mutable_customerid() = info.customerid();
    (void)zone_data().Put(data);
  }
};

}  // namespace

// Names the seeded subclass, not OperateZoneServerFake itself, so the platform's instance holds
// the demo zone while a test that builds the base class starts with empty tables.
TALLOWIN_PLATFORM_FAKE(DemoOperateZoneServerFake);

}  // namespace tallowin::platform::fakes
