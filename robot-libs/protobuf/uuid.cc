/*
 * Parses, generates and formats 16-byte UUIDs and converts them to and from the identifier
 * message. Parse, FromBytes and Random each fill a byte array completely before they wrap it in a
 * UUID, so a failure yields an error and no half-filled value.
 */
#include "robot-libs/protobuf/uuid.h"

#include <openssl/rand.h>

#include "robot-libs/utils/fatal.h"

namespace tallowin {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text quoted for an error message, control bytes and non-ASCII bytes
// escaped so that the message stays one readable line.
std::string Quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  // The limit of 64 counts input bytes before escaping; a byte such as 0x0a grows to the four
  // characters \x0a.
  for (unsigned char c : text.substr(0, 64)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (text.size() > 64) out += "...";
  return out + "\"";
}

}  // namespace

Result<UUID> UUID::Parse(std::string_view text) {
  auto bad = [&](const char* why) {
    return Errorf("invalid UUID %s: %s (want xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx)", Quote(text).c_str(), why);
  };
  // Checked first because the loop below indexes the text without further bounds checks.
  if (text.size() != 36) return bad("wrong length");
  Bytes b{};
  size_t out = 0;
  for (size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return bad("hyphens misplaced");
      ++i;
      continue;
    }
    // The groups between hyphens have 8, 4, 4, 4 and 12 digits, all even, so a pair never
    // straddles a hyphen and i + 1 stays at most 35.
    int hi = HexValue(text[i]);
    int lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return bad("not a hex digit");
    // For "3f", hi is 3 and lo is 15, which gives 3 * 16 + 15 = 63.
    b[out++] = static_cast<uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return UUID(b);
}

Result<UUID> UUID::FromBytes(std::string_view raw) {
  if (raw.size() != 16) return Errorf("invalid UUID (got %zu bytes)", raw.size());
  Bytes b{};
  for (size_t i = 0; i < 16; ++i) b[i] = static_cast<uint8_t>(raw[i]);
  return UUID(b);
}

Result<UUID> UUID::Random() {
  Bytes b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) return Error("random source failed");
  // Overwrites the high four bits with version 4 and keeps the low four random: 0xab becomes 0x4b.
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
  // Sets the top two bits to the variant 10, so 0xff becomes 0xbf.
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
  return UUID(b);
}

UUID UUID::New() { return Must(Random()); }

std::string UUID::String() const {
  std::string s;
  AppendText(&s);
  return s;
}

void UUID::AppendText(std::string* out) const {
  static constexpr char kHex[] = "0123456789abcdef";
  char text[36];
  char* p = text;
  for (size_t i = 0; i < 16; ++i) {
    // Hyphens precede bytes 4, 6, 8 and 10; with 32 digits they fill the 36 characters exactly,
    // with no terminating zero.
    if (i == 4 || i == 6 || i == 8 || i == 10) *p++ = '-';
    *p++ = kHex[bytes_[i] >> 4];
    *p++ = kHex[bytes_[i] & 15];
  }
  out->append(text, sizeof text);
}

Result<UUID> ToUUID(const utils::UUID* pb) {
  if (pb == nullptr) return Error("pbUuid is nil");
  return UUID::FromBytes(pb->uuid());
}

utils::UUID FromUUID(const UUID& value) {
  utils::UUID m;
  m.set_uuid(value.Raw());
  return m;
}

}  // namespace tallowin
