/*
 * Turns the constant schema tables into views and small lists, and wraps byte strings as gzip. The
 * tables hold offsets and counts, so the accessors resolve their records through Text, Ints or a
 * span into a shared array, and text mostly comes back as views into the tables, not copies.
 * Searches by name go through index arrays sorted in advance. The state that changes at run time
 * is the registration order, which is only read here, and one gzip slot per file, filled on first
 * demand.
 */
#include "schemas/frame.h"

#include <algorithm>
#include <array>

namespace tallowin {
namespace {

// Computes the CRC-32 that a gzip trailer carries, lowest bit first, with one table step per byte.
// The register starts with all bits set and is inverted at the end, so empty data gives 0.
uint32_t Crc32(std::string_view data) {
  static constexpr std::array<uint32_t, 256> kTable = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // Eight rounds shift the byte out bit by bit, folding in the polynomial whenever a set bit
      // falls off. For i = 128 seven rounds only shift, leaving 1, and the eighth gives t[128] =
      // 0xedb88320.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xffffffffu;
  for (unsigned char b : data) c = kTable[(c ^ b) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

void PutLE32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
}

}  // namespace

std::string GzipStored(std::string_view data) {
  static constexpr char kHeader[] = {'\x1f', '\x8b', '\x08', 0, 0, 0, 0, 0, 0, '\xff'};
  // The size is passed because the header holds zero bytes, which would end a C string early.
  std::string out(kHeader, sizeof kHeader);
  out.reserve(sizeof kHeader + data.size() + 5 * (data.size() / 65535 + 1) + 8);
  size_t pos = 0;
  // The body runs at least once, so empty data still gets the one final block, of length 0, that
  // the format needs. 70000 bytes give a block of 65535 and a final one of 4465.
  do {
    size_t n = std::min<size_t>(65535, data.size() - pos);
    bool last = pos + n == data.size();
    out.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
    out.push_back(static_cast<char>(n & 0xff));
    out.push_back(static_cast<char>(n >> 8));
    // The length is followed by its complement: n = 5 is written as 05 00 fa ff.
    out.push_back(static_cast<char>(~n & 0xff));
    out.push_back(static_cast<char>((~n >> 8) & 0xff));
    out.append(data.substr(pos, n));
    pos += n;
  } while (pos < data.size());
  PutLE32(&out, Crc32(data));
  // The cast keeps the length modulo 2^32, as gzip defines this field.
  PutLE32(&out, static_cast<uint32_t>(data.size()));
  return out;
}

}  // namespace tallowin

namespace tallowin::schemas {
namespace {

namespace fd = frame_data;

std::string_view Text(fd::Str s) { return std::string_view(fd::kText + s.off, s.len); }

std::vector<int> Ints(fd::Span s) { return std::vector<int>(fd::kInts + s.first, fd::kInts + s.first + s.count); }

// The index among `count` records, sorted by `key` through `order`, whose key
// is `want`.
template <typename Key>
std::optional<uint32_t> Lookup(const uint32_t* order, uint32_t count, Key key, std::string_view want) {
  const uint32_t* end = order + count;
  // The order array must be sorted by the same bytewise comparison as string_view uses, or the
  // search misses records that exist.
  const uint32_t* it = std::lower_bound(order, end, want, [&](uint32_t i, std::string_view w) { return key(i) < w; });
  if (it == end || key(*it) != want) return std::nullopt;
  return *it;
}

}  // namespace

std::string_view GroupName(Group g) {
  switch (g) {
    case Group::kUtils: return "utils";
    case Group::kRobot: return "robot";
    case Group::kToolkit: return "toolkit";
    case Group::kCloud: return "cloud";
  }
  return "";
}

std::string_view EnumTable::full_name() const { return Text(r_->full_name); }
std::string_view EnumTable::code_name() const { return Text(r_->code_name); }
std::vector<int> EnumTable::index_path() const { return Ints(r_->index_path); }

std::vector<std::pair<int, std::string_view>> EnumTable::values() const {
  std::vector<std::pair<int, std::string_view>> out;
  for (uint32_t i = 0; i < r_->values.count; ++i) {
    const fd::ValueRecord& v = fd::kValues[r_->values.first + i];
    out.emplace_back(v.number, Text(v.name));
  }
  return out;
}

std::string EnumTable::Name(int number) const {
  const fd::ValueRecord* first = fd::kValues + r_->values.first;
  const fd::ValueRecord* last = first + r_->values.count;
  // Relies on the values being sorted by number without repeats. A number in a gap lands on the
  // next higher value, which the check below rejects.
  const fd::ValueRecord* it =
      std::lower_bound(first, last, number, [](const fd::ValueRecord& v, int n) { return v.number < n; });
  if (it != last && it->number == number) return std::string(Text(it->name));
  return std::to_string(number);
}

// Searches the by_name positions, which count from the enum's own first value and not from the
// start of kValues. If its values start at 40, position 2 means kValues[42].
std::optional<int> EnumTable::Number(std::string_view name) const {
  const fd::ValueRecord* values = fd::kValues + r_->values.first;
  const int32_t* first = fd::kInts + r_->by_name.first;
  const int32_t* last = first + r_->by_name.count;
  const int32_t* it =
      std::lower_bound(first, last, name, [values](int32_t i, std::string_view n) { return Text(values[i].name) < n; });
  if (it == last || Text(values[*it].name) != name) return std::nullopt;
  return values[*it].number;
}

std::string_view MessageSlot::full_name() const { return Text(r_->full_name); }
std::string_view MessageSlot::code_name() const { return Text(r_->code_name); }
std::vector<int> MessageSlot::index_path() const { return Ints(r_->index_path); }

std::vector<std::string_view> MessageSlot::oneof_wrappers() const {
  std::vector<std::string_view> out;
  for (uint32_t i = 0; i < r_->oneof_wrappers.count; ++i) out.push_back(Text(fd::kStrs[r_->oneof_wrappers.first + i]));
  return out;
}

std::string_view SchemaFile::path() const { return Text(r().path); }
std::string_view SchemaFile::package() const { return Text(r().package); }
Group SchemaFile::group() const { return static_cast<Group>(r().group); }
std::string_view SchemaFile::init_name() const { return Text(r().init_name); }
std::string_view SchemaFile::serialized_descriptor() const { return Text(r().descriptor); }

std::vector<std::string_view> SchemaFile::imports() const {
  std::vector<std::string_view> out;
  for (uint32_t i = 0; i < r().imports.count; ++i) out.push_back(Text(fd::kImports[r().imports.first + i].path));
  return out;
}

std::vector<SchemaFile> SchemaFile::group_imports() const {
  std::vector<SchemaFile> out;
  for (uint32_t i = 0; i < r().imports.count; ++i) {
    int32_t f = fd::kImports[r().imports.first + i].file;
    // A negative index marks an import from outside the group, so the list can be shorter than
    // imports().
    if (f >= 0) out.emplace_back(static_cast<uint32_t>(f));
  }
  return out;
}

size_t SchemaFile::filter_count() const {
  size_t n = 0;
  // Sums the flag itself, so the count holds only while the tables store it as 0 or 1.
  for (uint32_t i = 0; i < r().routes.count; ++i) n += fd::kRoutes[r().routes.first + i].has_filter;
  return n;
}

const std::string* SchemaFile::RawDescGZIP() const {
  if (!has_gzip_accessor()) return nullptr;
  fd::GzipSlot& slot = fd::gzip_slots[index_];
  // The once flag belongs to this file's slot, so different files do not wait for each other. The
  // string is not freed here, so the returned pointer stays good for later callers.
  std::call_once(slot.once, [this, &slot] { slot.value = new std::string(GzipStored(serialized_descriptor())); });
  return slot.value;
}

std::vector<SchemaFile> Files() {
  std::vector<SchemaFile> out;
  for (uint32_t i = 0; i < fd::kFileCount; ++i) out.emplace_back(i);
  return out;
}

std::optional<SchemaFile> FindFile(std::string_view path) {
  auto i = Lookup(
      fd::kFilesByPath, fd::kFileCount, [](uint32_t i) { return Text(fd::kFiles[i].path); }, path);
  if (!i) return std::nullopt;
  return SchemaFile(*i);
}

std::optional<MessageSlot> FindMessage(std::string_view full_name) {
  auto i = Lookup(
      fd::kMessagesByName, fd::kMessageCount, [](uint32_t i) { return Text(fd::kMessages[i].full_name); }, full_name);
  if (!i) return std::nullopt;
  return MessageSlot(&fd::kMessages[*i]);
}

std::optional<EnumTable> FindEnum(std::string_view full_name) {
  auto i = Lookup(
      fd::kEnumsByName, fd::kEnumCount, [](uint32_t i) { return Text(fd::kEnums[i].full_name); }, full_name);
  if (!i) return std::nullopt;
  return EnumTable(&fd::kEnums[*i]);
}

std::vector<SchemaFile> RegistrationOrder() {
  std::vector<SchemaFile> out;
  for (uint32_t i = 0; i < fd::registration_count; ++i) out.emplace_back(fd::registration_order[i]);
  return out;
}

std::vector<RouteBinding> RouteBindings() {
  std::vector<RouteBinding> out;
  for (uint32_t i = 0; i < fd::kRouteCount; ++i) {
    const fd::RouteRecord& r = fd::kRoutes[i];
    // The initialisers follow the field order of RouteBinding, so a field added or moved there
    // must be matched here. The two empty lists are filled below, where each text is copied into a
    // string of its own.
    RouteBinding b{Text(r.service),
                   Text(r.method),
                   Text(r.http_method),
                   Text(r.path),
                   Text(r.body),
                   r.has_filter != 0,
                   {},
                   r.version,
                   Ints(r.ops),
                   {},
                   Text(r.verb),
                   SchemaFile(r.file)};
    for (uint32_t k = 0; k < r.filter_paths.count; ++k) {
      b.filter_paths.emplace_back(Text(fd::kStrs[r.filter_paths.first + k]));
    }
    for (uint32_t k = 0; k < r.pool.count; ++k) b.pool.emplace_back(Text(fd::kStrs[r.pool.first + k]));
    out.push_back(std::move(b));
  }
  return out;
}

}  // namespace tallowin::schemas
