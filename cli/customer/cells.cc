/*
 * Builds the cells, footer, paging request and error text that the customer commands share.
 * TimeCell normalises the nanoseconds, splits the seconds into days and a time of day with
 * FloorDiv, and has CivilFromDays turn the days into a date. No state is kept between calls.
 */
#include "cli/customer/cells.h"

#include <cstdio>

namespace tallowin::cli::customer {
namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  // Moves the origin to 0000-03-01, so a leap day ends its year. Day 0 becomes 719468: era 4, doe
  // 135080, yoe 369, doy 306, mp 10, giving 1970-01-01.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

// Rounds down where plain division rounds toward zero: FloorDiv(-1, 86400) is -1, so second -1
// shows as 1969-12-31 23:59:59.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

Result<std::string> IdCell(bool present, const utils::UUID& id) {
  auto u = ToUUID(present ? &id : nullptr);
  if (!u.ok()) return u.error();
  return u->String();
}

std::string TimeCell(const google::protobuf::Timestamp* t) {
  int64_t secs = t == nullptr ? 0 : t->seconds();
  int64_t nanos = t == nullptr ? 0 : t->nanos();
  // A fraction outside a second carries into the seconds.
  secs += FloorDiv(nanos, 1000000000);
  // Leaves 0 to 999999999; the seconds need the old value, so they are adjusted first.
  nanos -= FloorDiv(nanos, 1000000000) * 1000000000;
  int64_t days = FloorDiv(secs, 86400);
  int64_t rest = secs - days * 86400;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(year), month, day,
                static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  std::string out = buf;
  if (nanos != 0) {
    std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
    // The trimming stops at a nonzero digit, which nanos != 0 guarantees: ".500000000" becomes
    // ".5".
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  return out + " +0000 UTC";
}

table::Row PagedFooter(size_t cells, const infoblox::api::PageInfo& info) {
  table::Row row(cells);
  row.back() = "Next Offset @" + std::to_string(info.offset());
  return row;
}

infoblox::api::Pagination Page(int32_t offset) {
  infoblox::api::Pagination p;
  p.set_offset(offset);
  p.set_limit(kPageLimit);
  return p;
}

UUID DeletedMark() {
  UUID::Bytes b;
  b.fill(0xff);
  return UUID(b);
}

Error StepFailed(const std::string& step, const Error& cause) { return Error::Wrap(step + ": ", cause); }

}  // namespace tallowin::cli::customer
