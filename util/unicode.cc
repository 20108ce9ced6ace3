#include "util/unicode.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tallowin::util {
namespace {

// The code point at i, advancing i; a negative value for an ill-formed byte,
// which then counts as one unit of its own.
UChar32 Next(std::string_view s, std::size_t& i) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  auto n = static_cast<int32_t>(s.size());
  auto pos = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(p, pos, n, c);
  if (c < 0) pos = static_cast<int32_t>(i) + 1;
  i = static_cast<std::size_t>(pos);
  return c;
}

template <UChar32 (*Map)(UChar32)>
std::string MapText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    UChar32 c = Next(text, i);
    if (c < 0) {
      out.push_back(text[start]);
    } else {
      AppendUtf8(out, static_cast<char32_t>(Map(c)));
    }
  }
  return out;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  char buf[U8_MAX_LENGTH];
  int32_t len = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
  if (error) return;  // not a code point
  out.append(buf, static_cast<std::size_t>(len));
}

std::size_t InvalidUtf8Offset(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    if (Next(text, i) < 0) return start;
  }
  return text.size();
}

std::string SimpleLower(std::string_view text) { return MapText<u_tolower>(text); }
std::string SimpleUpper(std::string_view text) { return MapText<u_toupper>(text); }

bool EqualSimpleLower(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t ai = i, bj = j;
    UChar32 ca = Next(a, i);
    UChar32 cb = Next(b, j);
    if (ca < 0 || cb < 0) {
      // Ill-formed bytes only ever equal the same byte.
      if (ca >= 0 || cb >= 0 || a[ai] != b[bj]) return false;
      continue;
    }
    if (ca != cb && u_tolower(ca) != u_tolower(cb)) return false;
  }
  return i == a.size() && j == b.size();
}

std::string_view TrimSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t i = begin;
    UChar32 c = Next(text, i);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = i;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t i = start;
    UChar32 c = Next(text, i);
    if (i != end || c < 0 || !u_isUWhiteSpace(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace tallowin::util
