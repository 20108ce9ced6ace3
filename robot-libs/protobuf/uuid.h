// UUID values and their conversion to and from the utils.UUID message.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "robot-libs/utils/error.h"
#include "utils/uuid.pb.h"

namespace tallowin {

// A 16-byte UUID. The default value is the nil UUID (all zero). Its text is
// the 36-character lower-case canonical form
// xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx.
class UUID {
 public:
  using Bytes = std::array<uint8_t, 16>;

  constexpr UUID() = default;
  constexpr explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

  // Parses user text. Only the canonical 36-character form is accepted (hex
  // digits of either case); anything else is an error that quotes the text.
  static Result<UUID> Parse(std::string_view text);

  // Exactly 16 raw bytes, in order.
  static Result<UUID> FromBytes(std::string_view raw);

  // A random (version 4, variant 10) UUID from the cryptographic source;
  // Random reports a failing source, New ends the process on it.
  static Result<UUID> Random();
  static UUID New();

  std::string String() const;
  // Appends the text to *out.
  void AppendText(std::string* out) const;
  const Bytes& bytes() const { return bytes_; }
  bool IsNil() const { return *this == UUID(); }

  // The 16 bytes as a byte string (for bytes fields and database columns).
  std::string Raw() const { return std::string(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()); }

  friend auto operator<=>(const UUID&, const UUID&) = default;

 private:
  Bytes bytes_{};
};

// The UUID held by an identifier message. `pb` is the message or nullptr
// when it is absent; for a message field pass `m.has_id() ? &m.id() : nullptr`.
// Errors: "pbUuid is nil" for an absent message, "invalid UUID (got N bytes)"
// when the field is not 16 bytes long.
Result<UUID> ToUUID(const utils::UUID* pb);

// A new identifier message holding a copy of the value's 16 bytes.
utils::UUID FromUUID(const UUID& value);

}  // namespace tallowin

template <>
struct std::hash<tallowin::UUID> {
  size_t operator()(const tallowin::UUID& u) const noexcept {
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(u.bytes().data()), u.bytes().size()));
  }
};
