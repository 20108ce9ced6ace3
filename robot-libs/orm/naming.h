// The naming rules of the record store: model member names, column names
// and table names. The code generator and hand-written models share them.
#pragma once

#include <string>
#include <string_view>

namespace tallowin::orm {

// The name of a model member for a schema field: the generated accessor's
// name without "Get". Underscores before a small letter are dropped and the
// letter upper-cased, a small letter at the start or after a digit is
// upper-cased (`source_hostname` -> `SourceHostname`, `Id` -> `Id`,
// `md5sum` -> `Md5Sum`); other underscores stay.
std::string MemberName(std::string_view field_name);

// The column of a member, in lower snake case: a word begins at each
// capital that follows a small letter or a digit, and at the last capital
// of a run of capitals that a small letter follows (`CreatedAt` ->
// `created_at`, `PBStreamAddr` -> `pb_stream_addr`, `HAICLevel` ->
// `haic_level`, `ZoneID` -> `zone_id`).
std::string ColumnName(std::string_view member);

// The table of a record message: its name in snake case with "s"
// appended, except a name ending in "Data" and one whose snake case already
// ends in "s" (`ZoneInfo` -> "zone_infos", `MapData` -> "map_data",
// `EditLayouts` -> "edit_layouts").
std::string TableName(std::string_view message_name);

}  // namespace tallowin::orm
