// Database models: the column table that describes a model's members, and
// the pieces the generated record conversions use (the call context and the
// optional conversion hooks).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "robot-libs/orm/value.h"
#include "robot-libs/utils/error.h"

namespace tallowin::orm {

// What a member holds, and so how it is bound and scanned.
enum class Kind {
  kInt32,     // int32_t (also enumerations, by number)
  kInt64,     // int64_t
  kUint32,    // uint32_t
  kUint64,    // uint64_t
  kFloat,     // float
  kDouble,    // double
  kBool,      // bool
  kString,    // std::string, text
  kBytes,     // std::string, bytes (also encoded messages)
  kTime,      // std::optional<Time>, NULL when empty
  kDuration,  // std::optional<std::chrono::nanoseconds>, NULL when empty
  kCustom,    // a column type of its own (ColumnType)
};

const char* KindName(Kind kind);

// A member type that reports its database type and gives and takes its own
// values (the UUID column type is one).
struct ColumnType {
  std::string_view name;       // for messages, e.g. "gormtype.UUID"
  std::string_view data_type;  // the column type when the tag gives none
  Value (*value)(const void* member);
  Error (*scan)(void* member, const Value& cell);
};

// A custom member type T makes itself known by a static member
// `static const orm::ColumnType& ColumnType()`.
template <typename T>
concept CustomColumn = requires {
  { T::ColumnType() } -> std::same_as<const ColumnType&>;
};

// One column of a model: the member, the column's name, the member's kind
// and the mapping tag exactly as the schema gives it ("type:blob",
// "type:binary(16);index:idx_map_id", "primaryKey;autoIncrement").
struct Column {
  std::string_view member;
  std::string_view name;
  Kind kind;
  std::string_view tag;
  const ColumnType* custom = nullptr;     // for kCustom
  void* (*field)(void* model) = nullptr;  // the member's address in a model

  const void* Field(const void* model) const { return field(const_cast<void*>(model)); }
};

// A model's table: its name and its columns in the model's member order,
// which is the column order of the table.
struct Table {
  std::string_view name;
  std::span<const Column> columns;

  const Column* Find(std::string_view column_name) const {
    for (const Column& c : columns) {
      if (c.name == column_name) return &c;
    }
    return nullptr;
  }
};

namespace internal {
template <typename T>
struct MemberOf;
template <typename C, typename F>
struct MemberOf<F C::*> {
  using Class = C;
  using Field = F;
};

template <typename F>
constexpr bool KindFits(Kind kind) {
  switch (kind) {
    case Kind::kInt32: return std::is_same_v<F, int32_t>;
    case Kind::kInt64: return std::is_same_v<F, int64_t>;
    case Kind::kUint32: return std::is_same_v<F, uint32_t>;
    case Kind::kUint64: return std::is_same_v<F, uint64_t>;
    case Kind::kFloat: return std::is_same_v<F, float>;
    case Kind::kDouble: return std::is_same_v<F, double>;
    case Kind::kBool: return std::is_same_v<F, bool>;
    case Kind::kString:
    case Kind::kBytes: return std::is_same_v<F, std::string>;
    case Kind::kTime: return std::is_same_v<F, std::optional<Time>>;
    case Kind::kDuration: return std::is_same_v<F, std::optional<std::chrono::nanoseconds>>;
    case Kind::kCustom: return CustomColumn<F>;
  }
  return false;
}
}  // namespace internal

// The column of member `M` (a pointer to member), its kind checked at
// compile time: MakeColumn<&WorkMap::Name, Kind::kString>("Name", "name", "").
template <auto M, Kind K>
Column MakeColumn(std::string_view member, std::string_view name, std::string_view tag) {
  using Info = internal::MemberOf<decltype(M)>;
  using Model = typename Info::Class;
  using Field = typename Info::Field;
  static_assert(internal::KindFits<Field>(K), "the member's type does not fit its kind");
  Column c{member, name, K, tag, nullptr, [](void* model) -> void* { return &(static_cast<Model*>(model)->*M); }};
  if constexpr (K == Kind::kCustom) c.custom = &Field::ColumnType();
  return c;
}

// A model type: a struct with `static const orm::Table& Table()`.
template <typename M>
concept Model = requires {
  { M::Table() } -> std::same_as<const Table&>;
};

// The call context of a conversion, handed on to its hooks.
struct Context {};

// Optional conversion hooks of a record R with model RORM. A hook is given by
// specialising the template for R in the hooks header of R's schema file
// (the generated conversion includes that header when it exists); the
// conversions call a hook only when it is specialised, e.g.
//
//   template <> struct WithBeforeToORM<manage_task_map::ZoneData> {
//     static Error BeforeToORM(const Context&, const manage_task_map::ZoneData&,
//                              manage_task_map::ZoneDataORM* model);
//   };
//
// BeforeToORM gets the empty model, AfterToORM the filled one; BeforeToPB
// gets the empty message, AfterToPB the filled one. No record of the system
// gives any.
template <typename R>
struct WithBeforeToORM {
  static constexpr bool kAbsent = true;
};
template <typename R>
struct WithAfterToORM {
  static constexpr bool kAbsent = true;
};
template <typename R>
struct WithBeforeToPB {
  static constexpr bool kAbsent = true;
};
template <typename R>
struct WithAfterToPB {
  static constexpr bool kAbsent = true;
};

template <typename Hook>
constexpr bool kHookGiven = !requires {
  Hook::kAbsent;
};

// The calls the generated conversions make when a hook is given.
template <typename R, typename M>
Error CallBeforeToORM(const Context& ctx, const R& in, M* out) {
  return WithBeforeToORM<R>::BeforeToORM(ctx, in, out);
}
template <typename R, typename M>
Error CallAfterToORM(const Context& ctx, const R& in, M* out) {
  return WithAfterToORM<R>::AfterToORM(ctx, in, out);
}
template <typename M, typename R>
Error CallBeforeToPB(const Context& ctx, const M& in, R* out) {
  return WithBeforeToPB<R>::BeforeToPB(ctx, in, out);
}
template <typename M, typename R>
Error CallAfterToPB(const Context& ctx, const M& in, R* out) {
  return WithAfterToPB<R>::AfterToPB(ctx, in, out);
}

}  // namespace tallowin::orm
