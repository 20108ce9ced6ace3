// Wire bytes, JSON and text forms of the site-map, map-sync and task records
// where they have edges: 64-bit trace identifiers, sparse and undeclared enum
// numbers, the packed work list and its stored copy, negative durations, the
// update mask, JSON names that keep capitals. Checked against our runtime and
// against Python's protobuf, which shares no code with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "robot-libs/protobuf/text.h"
#include "tests/support/wire_check.h"

namespace tallowin::testing {
namespace {

const std::vector<WireJsonCase> kCases = {
    // The stored work list: field 1, packed.
    {"manage_task_map.ToiletWorkList", "work_list: [OPEN_TOILET_LID, TOILET_FLUSH]", "0a02010d",
     R"({"workList":["OPEN_TOILET_LID","TOILET_FLUSH"]})"},
    // The wire's work list (field 12) beside the stored one (field 13).
    {"manage_task_map.SubTask",
     "work_list: [OPEN_TOILET_LID, TOILET_FLUSH] toilet_work_list { work_list: [OPEN_TOILET_LID, TOILET_FLUSH] } "
     "stay_seconds: 5 ZoneID {}",
     "220050056202010d6a040a02010d",
     R"({"ZoneID":{},"staySeconds":5,"workList":["OPEN_TOILET_LID","TOILET_FLUSH"],"toiletWorkList":{"workList":["OPEN_TOILET_LID","TOILET_FLUSH"]}})"},
    // Trace identifiers are 64-bit numbers, written in JSON as strings; a
    // negative one takes ten bytes.
    {"manage_task_map.SubTaskTrace", "id: 42 pose { X: 1.5 }", "082a220909000000000000f83f",
     R"({"id":"42","pose":{"X":1.5}})"},
    {"manage_task_map.ReadSubTaskTraceByIdReq", "id: -1", "08ffffffffffffffffff01", R"({"id":"-1"})"},
    {"manage_task_map.DeleteSubTaskTraceReq", "id: 9007199254740993", "088180808080808010",
     R"({"id":"9007199254740993"})"},
    // A sparse enum number takes two bytes.
    {"manage_task_map.TaskReport", "status: TaskReportStatusDone type: TaskTypeCruise", "400348c901",
     R"({"status":"TaskReportStatusDone","type":"TaskTypeCruise"})"},
    // A sub-task report's status takes the task report's value names.
    {"manage_task_map.SubTaskReport", R"(status: TaskReportStatusDone Type: SubTaskDescTypeStation Desc: "d")",
     "40034801520164", R"({"status":"TaskReportStatusDone","Type":"SubTaskDescTypeStation","Desc":"d"})"},
    // A negative duration: negative seconds and nanoseconds.
    {"manage_task_map.TaskSchedule",
     "ScheduleType: ScheduleTypeNormal IsDisabled: 1 RunDura { seconds: -1 nanos: -500000000 }",
     "38015001621608ffffffffffffffffff011080b6ca91feffffffff01",
     R"({"ScheduleType":"ScheduleTypeNormal","IsDisabled":1,"RunDura":"-1.500s"})"},
    // Field 3 is not used; 4 follows 2.
    {"manage_task_map.CompartmentData", R"(PipelineStatus: MAP_PIPELINE_COMPELETE MapSourceFileAddr: "k" track_id {})",
     "100822016b3a00", R"({"PipelineStatus":"MAP_PIPELINE_COMPELETE","MapSourceFileAddr":"k","trackId":{}})"},
    {"updown_trans_task.UpDownSyncTaskInfo",
     R"(sync_type: SYNC_DOWNLOAD robot_id: "r" trans_type: WORK_TRACK related_chassis_map_id {})", "10012a017238024a00",
     R"({"syncType":"SYNC_DOWNLOAD","robotId":"r","transType":"WORK_TRACK","relatedChassisMapId":{}})"},
    {"updown_trans_task.ListUpDownSyncTaskReqFilter",
     "condition: LIST_UP_DOWN_SYNC_BY_RELATED_CONTROLLER_ID resource_ids {}", "08031a00",
     R"({"condition":"LIST_UP_DOWN_SYNC_BY_RELATED_CONTROLLER_ID","resourceIds":{}})"},
    // Float fields keep their 32-bit value.
    {"manage_task_map.ZoneInfo", R"(Resolution: 0.05 Floor: "B1")", "4dcdcc4c3d72024231",
     R"({"Resolution":0.05,"Floor":"B1"})"},
    {"manage_task_map.ZoneData", R"(PoiIds { uuids { uuid: "0123456789abcdef" } })",
     "12140a120a1030313233343536373839616263646566", R"({"PoiIds":{"uuids":[{"uuid":"MDEyMzQ1Njc4OWFiY2RlZg=="}]}})"},
    // Numbers the enums do not declare travel and print as they are.
    {"manage_task_map.Seg", "HAICLevel: 9 SegType: 9", "28094009", R"({"HAICLevel":9,"SegType":9})"},
    // Snake-case fields take protoc's JSON names, the others keep theirs.
    {"manage_task_map.MapZoneRelation",
     R"(map_id { uuid: "0123456789abcdef" } zone_id {} DeletedAt { seconds: 1 } Id {})",
     "0a120a103031323334353637383961626364656612001a0208012200",
     R"({"mapId":{"uuid":"MDEyMzQ1Njc4OWFiY2RlZg=="},"zoneId":{},"DeletedAt":"1970-01-01T00:00:01Z","Id":{}})"},
    {"manage_task_map.ListMapZoneRelationReqFilter", "ZoneId {} MapId {} IsDeleted: true", "0a0012001801",
     R"({"ZoneId":{},"MapId":{},"IsDeleted":true})"},
    // The update mask travels as its paths and prints in JSON as lower camel case.
    {"manage_task_map.UpdateMapZoneRelationReq", R"(gerogeri_gegege { paths: "deleted_at" })",
     "120c0a0a64656c657465645f6174", R"({"gerogeriGegege":"deletedAt"})"},
    {"manage_task_map.ListZoneDataResp", "results { ZoneNativeId {} } page_info { offset: 3 }", "0a023a0012021803",
     R"({"results":[{"ZoneNativeId":{}}],"pageInfo":{"offset":3}})"},
    {"manage_task_map.PointOfInterest", "type: urinalGroundTeachPoint wait_lift_point {}", "100b6200",
     R"({"type":"urinalGroundTeachPoint","waitLiftPoint":{}})"},
    {"manage_task_map.DailyReport", R"(clean_duration: -5 sub_task_maps { sub_task_map { zone_name: "z" } })",
     "2a050a031a017a38fbffffffffffffffff01",
     R"({"subTaskMaps":{"subTaskMap":[{"zoneName":"z"}]},"cleanDuration":"-5"})"},
    {"manage_task_map.ListZoneInfoReq", "filter { IsDeleted: true }", "0a020801", R"({"filter":{"IsDeleted":true}})"},
};

TEST(RecordWireTest, GoldenBytesAndJson) { ExpectWireAndJson(kCases); }

TEST(RecordWireTest, PythonRuntimeAgrees) { ExpectPythonAgrees(kCases); }

TEST(RecordWireTest, TextForms) {
  struct Case {
    const char* type;
    const char* text;
    const char* printed;
  } cases[] = {
      {"manage_task_map.Seg", "SegType: 1", "SegType: closestool_compartment"},
      {"manage_task_map.Seg", "SegType: 9 HAICLevel: 9", "HAICLevel: 9 SegType: 9"},
      {"manage_task_map.TaskReport", "type: 5", "type: 5"},
      {"manage_task_map.EditLayouts", "type: 6 desc_type: 2", "type: liftArea desc_type: virtualWall"},
      {"updown_trans_task.UpDownSyncTaskInfo", "sync_type: 1 sync_status: 7 trans_type: 9",
       "sync_type: SYNC_DOWNLOAD sync_status: 7 trans_type: 9"},
  };
  for (const auto& c : cases) {
    auto msg = MessageFromText(c.type, c.text);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(ShortText(*msg), c.printed) << c.type;
  }
}

}  // namespace
}  // namespace tallowin::testing
