/*
 * Answers the RPCs for maps and for map-zone relations, each kind from its own in-memory table. A
 * handler runs Enter first and returns its error without touching the table; otherwise it forwards
 * the request and returns the table's status. A derived class fills both tables in its
 * constructor, so the local platform starts with two linked versions of a map and a zone relation
 * for each.
 */
#include "tools/platform/fakes/operate_map_server_fake.h"

#include "schemas/hooks/cloud/operate_map.h"
#include "tools/platform/platform.h"

namespace tallowin::platform::fakes {

grpc::Status OperateMapServerFake::CreateMap(grpc::ServerContext* ctx, const manage_task_map::CreateMapReq* req,
                                             manage_task_map::CreateMapResp* resp) {
  if (grpc::Status st = Enter(ctx, "CreateMap", *req); !st.ok()) return st;
  return maps_.HandleCreate(*req, resp);
}

grpc::Status OperateMapServerFake::ReadMapById(grpc::ServerContext* ctx, const manage_task_map::ReadMapByIdReq* req,
                                               manage_task_map::ReadMapByIdResp* resp) {
  if (grpc::Status st = Enter(ctx, "ReadMapById", *req); !st.ok()) return st;
  return maps_.HandleRead(*req, resp);
}

grpc::Status OperateMapServerFake::UpdateMap(grpc::ServerContext* ctx, const manage_task_map::UpdateMapReq* req,
                                             manage_task_map::UpdateMapResp* resp) {
  if (grpc::Status st = Enter(ctx, "UpdateMap", *req); !st.ok()) return st;
  return maps_.HandleUpdate(*req, resp);
}

// Only maps_ is changed. Relations that name the deleted map stay in map_zone_relations_ until
// they are deleted by their own RPC.
grpc::Status OperateMapServerFake::DeleteMap(grpc::ServerContext* ctx, const manage_task_map::DeleteMapReq* req,
                                             google::protobuf::Empty*) {
  if (grpc::Status st = Enter(ctx, "DeleteMap", *req); !st.ok()) return st;
  return maps_.HandleDelete(*req);
}

// Maps and relations are listed with different hooks, each written for its own request type, so
// the two cannot be swapped.
grpc::Status OperateMapServerFake::ListMap(grpc::ServerContext* ctx, const manage_task_map::ListMapReq* req,
                                           manage_task_map::ListMapResp* resp) {
  if (grpc::Status st = Enter(ctx, "ListMap", *req); !st.ok()) return st;
  return maps_.List(*req, &manage_task_map::BeforeListMap, page_size(), resp, page_unasked());
}

grpc::Status OperateMapServerFake::CreateMapZoneRelation(grpc::ServerContext* ctx,
                                                         const manage_task_map::CreateMapZoneRelationReq* req,
                                                         manage_task_map::CreateMapZoneRelationResp* resp) {
  if (grpc::Status st = Enter(ctx, "CreateMapZoneRelation", *req); !st.ok()) return st;
  return map_zone_relations_.HandleCreate(*req, resp);
}

grpc::Status OperateMapServerFake::ReadMapZoneRelationById(grpc::ServerContext* ctx,
                                                           const manage_task_map::ReadMapZoneRelationByIdReq* req,
                                                           manage_task_map::ReadMapZoneRelationByIdResp* resp) {
  if (grpc::Status st = Enter(ctx, "ReadMapZoneRelationById", *req); !st.ok()) return st;
  return map_zone_relations_.HandleRead(*req, resp);
}

grpc::Status OperateMapServerFake::UpdateMapZoneRelation(grpc::ServerContext* ctx,
                                                         const manage_task_map::UpdateMapZoneRelationReq* req,
                                                         manage_task_map::UpdateMapZoneRelationResp* resp) {
  if (grpc::Status st = Enter(ctx, "UpdateMapZoneRelation", *req); !st.ok()) return st;
  return map_zone_relations_.HandleUpdate(*req, resp);
}

grpc::Status OperateMapServerFake::DeleteMapZoneRelation(grpc::ServerContext* ctx,
                                                         const manage_task_map::DeleteMapZoneRelationReq* req,
                                                         google::protobuf::Empty*) {
  if (grpc::Status st = Enter(ctx, "DeleteMapZoneRelation", *req); !st.ok()) return st;
  return map_zone_relations_.HandleDelete(*req);
}

grpc::Status OperateMapServerFake::ListMapZoneRelation(grpc::ServerContext* ctx,
                                                       const manage_task_map::ListMapZoneRelationReq* req,
                                                       manage_task_map::ListMapZoneRelationResp* resp) {
  if (grpc::Status st = Enter(ctx, "ListMapZoneRelation", *req); !st.ok()) return st;
  return map_zone_relations_.List(*req, &manage_task_map::BeforeListMapZoneRelation, page_size(), resp, page_unasked());
}

namespace {

// Dereferences the parse result unchecked, so it is fit only for well-formed literals such as
// those below.
utils::UUID DemoId(const char* text) { return FromUUID(*UUID::Parse(text)); }

// The local platform's instance: two versions of one demo map, the second
// current, each linked to the demo zone (operate_zone_server_fake.cc).
class DemoOperateMapServerFake final : public OperateMapServerFake {
 public:
  DemoOperateMapServerFake() {
    const char* zone = "d0000000-0000-4000-8000-0000000000d1";
    // Order matters: index 0 is the older version and points to index 1.
    const char* versions[] = {"a0000000-0000-4000-8000-00000000000a", "a0000000-0000-4000-8000-00000000000b"};
    for (int i = 0; i < 2; ++i) {
      // A fresh message for each round, so no field carries over from the version before.
      manage_task_map::MapData m;
      *m.mutable_id() = DemoId(versions[i]);
      // The two names differ, so a listing shows which version is which; the second also puts
      // non-ASCII text through the service.
      m.set_name(i == 0 ? "east wing" : "east wing 东翼");
      // The versions are one hour apart: 1766300000 for the first, 1766300000 + 3600 = 1766303600
      // for the second.
      m.mutable_createdat()->set_seconds(1766300000 + 3600 * i);
      *m.mutable_nextversion() = i == 0 ? DemoId(versions[1]) : FromUUID(UUID());
      *m.mutable_customerid() = DemoId("c0000000-0000-4000-8000-000000000001");
      (void)maps().Put(m);
      // Both versions link to the same zone, giving two relations that differ in map_id. No id is
      // set on the relation itself here.
      manage_task_map::MapZoneRelation link;
      *link.mutable_map_id() = DemoId(versions[i]);
      *link.mutable_zone_id() = DemoId(zone);
      (void)map_zone_relations().Put(link);
    }
  }
};

}  // namespace

// The seeded subclass is named here, not the base, so a test that creates OperateMapServerFake
// itself gets none of the demo records.
TALLOWIN_PLATFORM_FAKE(DemoOperateMapServerFake);

}  // namespace tallowin::platform::fakes
