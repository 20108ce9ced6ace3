// What the hand-written list hooks of the record files share. A record
// file's hooks live in schemas/hooks/<file>.h and .cc (cloud/operate_zone.h
// for cloud/operate_zone.proto); the generated code of the file includes
// the header, so conversion hooks specialised there take effect too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "robot-libs/orm/query.h"
#include "robot-libs/utils/error.h"
#include "utils/uuid.pb.h"

namespace tallowin::records {

// "<column> IN ?" and the like, bound to the identifiers' raw byte strings
// in list order (an entry without bytes gives an empty string).
orm::Condition IdListCondition(std::string text, const utils::UUIDs& ids);

// "id IN ?" with the listed ids; no list, or an empty one, is refused with
// "ids is empty" (the hooks that list only what they are told to).
Result<orm::Query> WhereIdsRequired(const utils::UUIDs* ids, orm::Query query);

// "NOT (deleted_at IS NULL)" when deleted rows are asked for, else
// "deleted_at IS NULL".
orm::Condition DeletedCondition(bool is_deleted);

// A text search: "%" + search + "%" bound to every "?" of `text` ("name
// LIKE ? OR description LIKE ?"). The search text is never written into the
// statement; a "%" or "_" in it stays a wildcard.
orm::Condition SearchCondition(std::string text, std::string_view search);

// An equality on a number written into the text: the format's one "%d"
// becomes the decimal digits of `n` ("level = %d" -> "level = 2").
orm::Condition NumberCondition(std::string_view format, int64_t n);

}  // namespace tallowin::records
