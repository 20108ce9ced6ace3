/*
 * Turns the filters of two diagnostic listings into conditions on a query that arrives by value
 * and is handed back with them added. A request without a filter leaves the query as it came.
 * Presence tests or special values decide whether most fields count, but the failure type is added
 * for any filter. Search text goes through SearchedDevice first, and its answer decides between an
 * exact device match and a text search.
 */
#include "schemas/hooks/cloud/operate_diagnostic.h"

#include <strings.h>

#include <optional>
#include <string>
#include <string_view>

#include "robot-libs/orm/proto.h"
#include "robot-libs/protobuf/uuid.h"
#include "schemas/hooks/hooks.h"

namespace manage_task_map {

using tallowin::orm::FromTimestamp;
using tallowin::orm::IdCondition;
using tallowin::records::IdListCondition;
using tallowin::records::NumberCondition;
using tallowin::records::SearchCondition;

namespace {

// The filter's word for "any level" and "any model".
constexpr int32_t kAny = 100;

// The device a search text names: the canonical form, 32 hexadecimal digits,
// the canonical form with one character on each side ("{...}") or after
// "urn:uuid:" in any case; digits of either case.
std::optional<tallowin::UUID> SearchedDevice(std::string_view s) {
  // The length alone picks the form; Parse then judges the content, so a 36-character phrase that
  // is no identifier still ends as nullopt.
  std::string canonical;
  switch (s.size()) {
    case 36: canonical = s; break;
    case 38: canonical = s.substr(1, 36); break;
    case 45:
      // The size is already known to be 45, 9 for the prefix and 36 for the identifier, so
      // comparing 9 bytes stays inside the view, which need not be null-terminated.
      if (strncasecmp(s.data(), "urn:uuid:", 9) != 0) return std::nullopt;
      canonical = s.substr(9);
      break;
    case 32:
      canonical.reserve(36);
      for (size_t i = 0; i < 32; ++i) {
        // Dashes go in before digits 8, 12, 16 and 20, giving groups of 8-4-4-4-12: 32 digits and
        // 4 dashes make the 36 characters reserved.
        if (i == 8 || i == 12 || i == 16 || i == 20) canonical += '-';
        canonical += s[i];
      }
      break;
    default: return std::nullopt;
  }
  tallowin::Result<tallowin::UUID> u = tallowin::UUID::Parse(canonical);
  if (!u) return std::nullopt;
  return *u;
}

}  // namespace

tallowin::Result<tallowin::orm::Query> BeforeListDiagEventInfo(const ListDiagEventInfoReq& req,
                                                               const tallowin::orm::Context&,
                                                               tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListDiagEventInfoReqFilter& f = req.filter();
  if (f.has_device_ids() && f.device_ids().uuids_size() > 0) {
    query.Where(IdListCondition("device_id IN ?", f.device_ids()));
  }
  if (f.has_device_id()) query.Where(IdCondition("device_id = %s", f.device_id().uuid()));
  query.Where(NumberCondition("failure_type = %d", f.failure_type()));
  if (f.has_customerid()) query.Where(IdCondition("customer_id = %s", f.customerid().uuid()));
  if (f.has_last_diag_event_time()) query.Where("create_time >= ?", {FromTimestamp(f.last_diag_event_time())});
  // Both ends are exclusive, so an event exactly at the start time is left out, while the creation
  // time above keeps a row exactly at its bound.
  if (f.has_query_start_time() && f.has_query_end_time()) {
    query.Where("occur_time > ? AND occur_time < ?",
                {FromTimestamp(f.query_start_time()), FromTimestamp(f.query_end_time())});
  }
  if (f.event_id() > 0) query.Where(NumberCondition("event_id = %d", f.event_id()));
  // Zero is a level like the others here: a filter that leaves it at 0 gets "level = 0", so a
  // caller wanting all levels must send 100. The model works the same way.
  if (f.failure_level() != kAny) query.Where(NumberCondition("level = %d", f.failure_level()));
  if (f.failure_model() != kAny) query.Where(NumberCondition("model = %d", f.failure_model()));
  if (!f.search().empty()) {
    if (std::optional<tallowin::UUID> device = SearchedDevice(f.search())) {
      query.Where(IdCondition("device_id = %s", device->Raw()));
    } else {
      // The cast lets the number be matched as text: a search for "12" also finds event 3125.
      query.Where(
          SearchCondition("device_name LIKE ? OR event_desc LIKE ? OR CAST(event_id AS CHAR) LIKE ?", f.search()));
    }
  }
  return query;
}

tallowin::Result<tallowin::orm::Query> BeforeListLastDiagEventTime(const ListLastDiagEventTimeReq& req,
                                                                   const tallowin::orm::Context&,
                                                                   tallowin::orm::Query query) {
  if (!req.has_filter()) return query;
  const ListLastDiagEventTimeReqFilter& f = req.filter();
  if (f.has_device_id()) query.Where(IdCondition("device_id = %s", f.device_id().uuid()));
  // The same filter field as in BeforeListDiagEventInfo, but the column is named "type" here, not
  // "failure_type".
  query.Where(NumberCondition("type = %d", f.failure_type()));
  return query;
}

}  // namespace manage_task_map
