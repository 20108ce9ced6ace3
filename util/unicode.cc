/*
 * Decodes UTF-8 one code point at a time and builds validation, case mapping, case-blind
 * comparison and trimming on that one decoder. NextCodePoint moves the caller's index forward even
 * on a bad byte, so the loops here always end. Case mapping and white-space tests binary-search
 * sorted tables. Ill-formed bytes pass through mapping unchanged, match only themselves in
 * comparison and stop trimming.
 */
#include "util/unicode.h"

#include <algorithm>
#include <cstdint>

#include "robot-libs/utils/text.h"

namespace tallowin::util {
namespace {

// Every code point first, first + stride, ... up to last maps to itself plus
// delta.
struct CaseRun {
  char32_t first;
  char32_t last;
  uint8_t stride;
  int32_t delta;
};

struct CodeRange {
  char32_t first;
  char32_t last;
};

// kLowerRuns, kUpperRuns and kWhiteSpace, each in code point order, written
// at build time from the Unicode data files (tools/unicode-tables).
#include "util/unicode_tables.inc"

// Finds the last run starting at or before c and tests only that one, so runs must be sorted and
// must not interleave. With first 0x100, stride 2 and delta 1, 0x100 gives 0x101, while 0x101 is
// off the stride and stays.
template <std::size_t N>
char32_t MapCase(const CaseRun (&runs)[N], char32_t c) {
  const CaseRun* end = runs + N;
  const CaseRun* it = std::upper_bound(runs, end, c, [](char32_t v, const CaseRun& r) { return v < r.first; });
  if (it == runs) return c;
  --it;
  if (c > it->last || (c - it->first) % it->stride != 0) return c;
  return static_cast<char32_t>(static_cast<int32_t>(c) + it->delta);
}

char32_t Lower(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  return MapCase(kLowerRuns, c);
}

char32_t Upper(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
  return MapCase(kUpperRuns, c);
}

template <char32_t (*Map)(char32_t)>
std::string MapText(std::string_view text) {
  std::string out;
  // Only a starting size: a mapped code point can take more or fewer bytes than its source.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    int32_t c = NextCodePoint(text, i);
    if (c < 0) {
      out.push_back(text[start]);
    } else {
      AppendUtf8(out, Map(static_cast<char32_t>(c)));
    }
  }
  return out;
}

bool IsWhiteSpace(char32_t c) {
  const CodeRange* end = kWhiteSpace + std::size(kWhiteSpace);
  const CodeRange* it =
      std::upper_bound(kWhiteSpace, end, c, [](char32_t v, const CodeRange& r) { return v < r.first; });
  // The first test keeps it - 1 inside the table when c lies before every range.
  return it != kWhiteSpace && c <= (it - 1)->last;
}

// A continuation byte, 10xxxxxx.
bool Trail(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

int32_t NextCodePoint(std::string_view text, std::size_t& i) {
  std::size_t len = Utf8SequenceLength(text, i);
  if (len == 0) {
    ++i;
    return -1;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(text.data()) + i;
  // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2
  // 82 AC starts as 2, then becomes 0x82, then 0x20AC.
  int32_t c = len == 1 ? p[0] : p[0] & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (p[k] & 0x3F);
  i += len;
  return c;
}

std::size_t InvalidUtf8Offset(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    if (NextCodePoint(text, i) < 0) return start;
  }
  return text.size();
}

std::string SimpleLower(std::string_view text) { return MapText<Lower>(text); }
std::string SimpleUpper(std::string_view text) { return MapText<Upper>(text); }

bool EqualSimpleLower(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t ai = i, bj = j;
    int32_t ca = NextCodePoint(a, i);
    int32_t cb = NextCodePoint(b, j);
    if (ca < 0 || cb < 0) {
      // Ill-formed bytes only ever equal the same byte.
      if (ca >= 0 || cb >= 0 || a[ai] != b[bj]) return false;
      // Both indexes have already moved past the one bad byte.
      continue;
    }
    if (ca != cb && Lower(static_cast<char32_t>(ca)) != Lower(static_cast<char32_t>(cb))) return false;
  }
  // Text left over on either side means the two differ.
  return i == a.size() && j == b.size();
}

std::string_view TrimSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t i = begin;
    int32_t c = NextCodePoint(text, i);
    if (c < 0 || !IsWhiteSpace(static_cast<char32_t>(c))) break;
    begin = i;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && Trail(static_cast<uint8_t>(text[start])) && end - start < 4) --start;
    std::size_t i = start;
    int32_t c = NextCodePoint(text, i);
    // i must land exactly on end. For a space followed by a stray 0x80, the step back reaches the
    // space, which decodes to one byte; without this test the stray byte would be trimmed too.
    if (i != end || c < 0 || !IsWhiteSpace(static_cast<char32_t>(c))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace tallowin::util
