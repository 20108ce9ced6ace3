// The list hooks of the operations records on any list request. Input: the
// first byte picks the hook, the rest is the request in wire bytes. Oracle:
// the statement text holds only the hooks' own words, numbers, hexadecimal
// literals and placeholders (never a quote, a "%", a ";" or other text of
// the request), its placeholders pair up with the bound values, and a
// search that names no device is bound whole to each LIKE.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "schemas/hooks/cloud/operate_board_info.h"
#include "schemas/hooks/cloud/operate_config_file.h"
#include "schemas/hooks/cloud/operate_diagnostic.h"
#include "schemas/hooks/cloud/operate_iot_device.h"
#include "schemas/hooks/cloud/operate_iot_vendor.h"

using namespace tallowin::fuzz;
using tallowin::orm::Context;
using tallowin::orm::Query;
using tallowin::orm::Statement;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceProtobufLogging();
  return 0;
}

namespace {

bool Allowed(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view(" _()=<>?,-").find(c) != std::string_view::npos;
}

// The statement a hook makes of the request, checked; false for bytes that
// are no request.
template <typename Req, typename Hook>
bool Run(Hook hook, std::string_view bytes, Req* req, Statement* st) {
  if (!req->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return false;
  tallowin::Result<Query> q = hook(*req, Context{}, Query());
  Check(q.ok(), "a list hook failed", q.error().message());
  if (!req->has_filter()) Check(q->empty(), "a hook added conditions without a filter");
  tallowin::Result<Statement> r = q->RenderWhere();
  Check(r.ok(), "the hook's conditions do not render", r.error().message());
  *st = *r;
  for (char c : st->sql) Check(Allowed(c), "the statement text holds more than the hook's own", st->sql);
  Check(static_cast<size_t>(std::count(st->sql.begin(), st->sql.end(), '?')) == st->params.size(),
        "placeholders and bound values do not pair up", st->sql);
  return true;
}

// A search condition ends the statement with its pattern bound n times.
void CheckSearch(const Statement& st, std::string_view like, const std::string& search, size_t n) {
  bool parens = like.find(" OR ") != std::string_view::npos && st.sql.find(" AND ") != std::string::npos;
  std::string tail = std::string(like) + (parens ? ")" : "");
  Check(st.sql.size() >= tail.size() && st.sql.compare(st.sql.size() - tail.size(), tail.size(), tail) == 0,
        "the search is not the last condition", st.sql);
  Check(st.params.size() >= n, "the search's values are missing", st.sql);
  for (size_t i = st.params.size() - n; i < st.params.size(); ++i) {
    Check(st.params[i].kind() == tallowin::orm::Value::Kind::kText && st.params[i].text() == "%" + search + "%",
          "the search is not bound whole", search);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view bytes = AsText(data + 1, size - 1);
  Statement st;
  switch (data[0] % 10) {
    case 0: {
      manage_task_map::ListDiagEventInfoReq req;
      if (!Run(manage_task_map::BeforeListDiagEventInfo, bytes, &req, &st)) break;
      const std::string& search = req.filter().search();
      bool like = st.sql.find("LIKE") != std::string::npos;
      if (like) {
        CheckSearch(st, "device_name LIKE ? OR event_desc LIKE ? OR CAST(event_id AS CHAR) LIKE ?", search, 3);
      } else if (!search.empty()) {
        // The search named a device: a literal of its 16 bytes ends the text.
        size_t at = st.sql.rfind(" device_id = 0x");
        Check(at != std::string::npos && st.sql.size() == at + 15 + 32, "a search is neither a device nor bound",
              search);
      }
      break;
    }
    case 1: {
      manage_task_map::ListLastDiagEventTimeReq req;
      Run(manage_task_map::BeforeListLastDiagEventTime, bytes, &req, &st);
      break;
    }
    case 2: {
      manage_task_map::ListConfigReq req;
      if (Run(manage_task_map::BeforeListConfig, bytes, &req, &st) && !req.filter().fuzzysearch().empty()) {
        CheckSearch(st, "file_name LIKE ? OR description LIKE ? OR real_config_name LIKE ?", req.filter().fuzzysearch(),
                    3);
      }
      break;
    }
    case 3: {
      manage_task_map::ListConfigGroupReq req;
      if (Run(manage_task_map::BeforeListConfigGroup, bytes, &req, &st) && !req.filter().fuzzysearch().empty()) {
        CheckSearch(st, "group_name LIKE ?", req.filter().fuzzysearch(), 1);
      }
      break;
    }
    case 4: {
      manage_task_map::ListGroupConfigRelationReq req;
      Run(manage_task_map::BeforeListGroupConfigRelation, bytes, &req, &st);
      break;
    }
    case 5: {
      manage_task_map::ListRobotGroupRelationReq req;
      Run(manage_task_map::BeforeListRobotGroupRelation, bytes, &req, &st);
      break;
    }
    case 6: {
      manage_task_map::ListBoardInfoReq req;
      Run(manage_task_map::BeforeListBoardInfo, bytes, &req, &st);
      break;
    }
    case 7: {
      manage_task_map::ListDeviceBoardAssociationReq req;
      Run(manage_task_map::BeforeListDeviceBoardAssociation, bytes, &req, &st);
      break;
    }
    case 8: {
      manage_task_map::ListIotDeviceReq req;
      Run(manage_task_map::BeforeListIotDevice, bytes, &req, &st);
      break;
    }
    default: {
      manage_task_map::ListIotVendorReq req;
      Run(manage_task_map::BeforeListIotVendor, bytes, &req, &st);
      break;
    }
  }
  return 0;
}
