/*
 * Prints the robots that hold tunnels, with their names, peers, times and services. Names come
 * from the robot API server and tunnels from the tunnel service; the two replies are joined on the
 * identifier's text. Both calls must succeed before anything is printed. The writer then forms the
 * lines in one buffer and passes it to the stream in large pieces, and its name table has to be
 * filled before the first robot is written. That table points into the names reply, which
 * therefore has to outlive the writer.
 */
#include "cli/robots/robots.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "cli/clients/call.h"
#include "cloud/robot_api_server.grpc.pb.h"
#include "cloud/robot_tunnel.grpc.pb.h"
#include "robot-libs/protobuf/uuid.h"

namespace tallowin::cli::robots {
namespace {

// The listing is formed in one buffer, written out whenever it holds this much.
constexpr size_t kFlushAt = 1 << 16;

// The largest uint64, 18446744073709551615, has exactly 20 digits, so the conversion cannot run
// out of room and ec needs no check.
void AppendUnsigned(std::string* out, uint64_t v) {
  char buf[20];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, end);
}

void AppendHex(std::string* out, unsigned v) {
  char buf[8];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, 16);
  out->append(buf, end);
}

// Two decimal digits, zero-padded.
char* Put2(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
  return p + 2;
}

// Takes raw address bytes in network order. Four bytes, or sixteen with the IPv4-mapped prefix,
// print as dotted decimal; no bytes print nothing; any other length prints as "?" and hexadecimal,
// so 0a 00 01 gives "?0a0001".
void AppendIp(std::string* out, const std::string& ip) {
  const auto* b = reinterpret_cast<const unsigned char*>(ip.data());
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (ip.empty()) return;
  if (ip.size() == 4 || (ip.size() == 16 && std::equal(kMapped, kMapped + 12, b))) {
    // The IPv4 address is the last four bytes in both forms.
    const unsigned char* v4 = b + ip.size() - 4;
    for (int i = 0; i < 4; i++) {
      if (i > 0) out->push_back('.');
      AppendUnsigned(out, v4[i]);
    }
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  if (ip.size() != 16) {
    out->push_back('?');
    for (unsigned char c : ip) {
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 15]);
    }
    return;
  }
  // RFC 5952: the longest run of two or more zero groups (the first of equal
  // runs) becomes "::"; groups in lower-case hexadecimal without leading zeros.
  unsigned groups[8];
  for (int i = 0; i < 8; i++) groups[i] = (b[2 * i] << 8) | b[2 * i + 1];
  // Starting best_len at 1 keeps a single zero group from being shortened, and the strict
  // comparison below keeps the first of equal runs.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      i++;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) j++;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  size_t start = out->size();
  for (int i = 0; i < 8; i++) {
    if (i == best) {
      out->append("::");
      i += best_len - 1;
      continue;
    }
    // No colon goes before the first group or after "::". The groups 2001:db8:0:0:1:0:0:1 have two
    // equal runs, the first wins, and the text is "2001:db8::1:0:0:1". Comparing with start keeps
    // text already in the buffer out of the test.
    if (out->size() > start && out->back() != ':') out->push_back(':');
    AppendHex(out, groups[i]);
  }
}

// name with every occurrence of service removed.
void AppendShortened(std::string* out, const std::string& name, const std::string& service) {
  // An empty search text is found at every position without moving pos forward, so the loop below
  // would not end.
  if (service.empty()) {
    out->append(name);
    return;
  }
  size_t pos = 0;
  // Copies the stretches between the hits: "/pkg.Svc/Get" without "pkg.Svc" becomes "//Get".
  for (size_t hit; (hit = name.find(service, pos)) != std::string::npos; pos = hit + service.size()) {
    out->append(name, pos, hit - pos);
  }
  out->append(name, pos, std::string::npos);
}

// The identifier's canonical text, or the error of one that is absent or
// not 16 bytes long.
Error AppendId(std::string* out, const utils::UUID* pb) {
  // ToUUID is called only to get its error text; a valid identifier is appended directly, and
  // nothing is appended on failure.
  if (pb == nullptr || pb->uuid().size() != 16) return ToUUID(pb).error();
  UUID::Bytes bytes;
  std::memcpy(bytes.data(), pb->uuid().data(), bytes.size());
  UUID(bytes).AppendText(out);
  return Error();
}

// A time the C library cannot break down (its year does not fit an int), in
// UTC: the civil date of the day count, in 64-bit arithmetic.
void AppendFarTime(std::string* out, int64_t secs) {
  int64_t days = secs / 86400, sod = secs % 86400;
  // Division truncates toward zero, so times before 1970 are moved to the day below: -1 second
  // becomes day -1 with 86399 seconds, which is 23:59:59 on 1969-12-31.
  if (sod < 0) {
    sod += 86400;
    days -= 1;
  }
  // Counts days from 1 March of year 0, so a leap day falls at the end of its year, and splits
  // them into eras of 400 years or 146097 days. Day 0 gives z = 719468, era 4, doe 135080, yoe
  // 369, doy 306 and mp 10, which is 1 January; the year is 369 + 1600 + 1 = 1970.
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d:%02d", static_cast<long long>(year),
                        static_cast<int>(month), static_cast<int>(day), static_cast<int>(sod / 3600),
                        static_cast<int>(sod / 60 % 60), static_cast<int>(sod % 60));
  out->append(buf, static_cast<size_t>(n));
}

// Forms the listing in one buffer and writes it out in large pieces.
class ListingWriter {
 public:
  ListingWriter(const ListingOptions& options, std::ostream& out) : options_(options), stream_(out) {
    // The size is tested only after a whole robot, so the buffer can go past kFlushAt; the extra
    // quarter takes up that overshoot, usually without a reallocation.
    buf_.reserve(kFlushAt + (kFlushAt >> 2));
  }
  ~ListingWriter() { Flush(); }

  void Flush() {
    if (buf_.empty()) return;
    stream_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    stream_.flush();
    buf_.clear();
  }

  // The name table: robot identifier text -> name; a later entry with the
  // same identifier replaces an earlier one.
  void SetNames(const robot_api_server::GetRobotInfosResp& infos) {
    names_.reserve(static_cast<size_t>(infos.robotinfos_size()));
    for (const auto& info : infos.robotinfos()) names_.insert_or_assign(info.robotid(), info.name());
  }

  Error Write(const robot_tunnel::ListRobotsResponse& listing) {
    for (const auto& robot : listing.robots()) {
      // On a bad identifier the listing stops here, but what was formed before it stays in the
      // buffer and is still written out.
      if (Error e = WriteRobot(robot)) return e;
      if (buf_.size() >= kFlushAt) Flush();
    }
    return Error();
  }

 private:
  Error WriteRobot(const robot_tunnel::Robot& robot) {
    // The identifier goes into the line after the name: form it first.
    size_t start = buf_.size();
    if (Error e = AppendId(&buf_, robot.has_id() ? &robot.id() : nullptr)) return e;
    id_.assign(buf_, start, std::string::npos);
    buf_.resize(start);
    // The match is on exact text, so a name is found only if the server gives the identifier in
    // the same canonical form. Without a match the name stays empty, as in "Robot[][id]:".
    auto name = names_.find(id_);
    buf_.append("Robot[");
    if (name != names_.end()) buf_.append(name->second);
    buf_.append("][");
    buf_.append(id_);
    buf_.append("]:\n");
    // Tunnels are not looked at in the simple form, so a bad tunnel identifier does not fail it.
    if (options_.simple) return Error();
    for (const auto& t : robot.tunnels()) {
      if (Error e = WriteTunnel(t)) return e;
    }
    return Error();
  }

  Error WriteTunnel(const robot_tunnel::Tunnel& t) {
    // The peer's text stands after the identifier, whose conversion fails
    // first; neither is written when it does.
    size_t start = buf_.size();
    buf_.append("\tTunnel[");
    if (Error e = AppendId(&buf_, t.has_id() ? &t.id() : nullptr)) {
      buf_.resize(start);
      return e;
    }
    buf_.append("] ");
    AppendPeer(&buf_, t.has_peer() ? &t.peer() : nullptr);
    buf_.append(" [Create: ");
    // A missing time is passed as null and prints as the Unix epoch, not as a blank.
    time_.Append(&buf_, t.has_createat() ? &t.createat() : nullptr);
    buf_.append(" R@");
    time_.Append(&buf_, t.has_lastrecv() ? &t.lastrecv() : nullptr);
    buf_.append(",W@");
    time_.Append(&buf_, t.has_lastsend() ? &t.lastsend() : nullptr);
    buf_.append("]:\n");
    for (const auto& s : t.services()) {
      buf_.append("\t\tService ");
      buf_.append(s.name());
      buf_.append(" (Ver=");
      buf_.append(s.version());
      buf_.append("):\n");
      // Skips the blank line after the service too, so without methods the service lines stand
      // directly below each other.
      if (!options_.print_methods) continue;
      for (const auto& m : s.methods()) {
        buf_.append("\t\t\t");
        AppendShortened(&buf_, m.name(), s.name());
        buf_.push_back('(');
        buf_.append(m.input());
        buf_.append(") ");
        buf_.append(m.output());
        buf_.push_back('\n');
      }
      for (const auto& st : s.streams()) {
        buf_.append("\t\t\t");
        AppendShortened(&buf_, st.name(), s.name());
        buf_.push_back('(');
        buf_.append(st.input());
        // "[S]" marks a streaming side: after the input for the client's stream, after the output
        // for the server's.
        if (st.clientstreams()) buf_.append("[S]");
        buf_.append(") ");
        buf_.append(st.output());
        if (st.serverstreams()) buf_.append("[S]");
        buf_.push_back('\n');
      }
      buf_.push_back('\n');
    }
    return Error();
  }

  const ListingOptions& options_;
  std::ostream& stream_;
  std::string buf_;
  std::string id_;
  // Keys and values are views into the message given to SetNames, which must stay alive and
  // unchanged while the writer is in use.
  std::unordered_map<std::string_view, std::string_view> names_;
  // One formatter for the whole listing, so its stored zone text carries over from one time to the
  // next.
  LocalTimeFormat time_;
};

}  // namespace

Error WriteListing(const Channel& tunnel, const Channel& api, const ListingOptions& options,
                   google::protobuf::Arena* arena, std::ostream& out) {
  auto names_stub = robot_api_server::RobotApiServer::NewStub(api);
  // Both replies belong to the arena, so they are not deleted here and last as long as the caller
  // keeps it.
  auto* infos = google::protobuf::Arena::CreateMessage<robot_api_server::GetRobotInfosResp>(arena);
  auto names = clients::UnaryInto(*names_stub, &robot_api_server::RobotApiServer::Stub::GetRobotInfos, {},
                                  robot_api_server::GetRobotInfosReq(), infos);
  if (!names) return names.error();
  auto stub = robot_tunnel::RobotService::NewStub(tunnel);
  auto* listing = google::protobuf::Arena::CreateMessage<robot_tunnel::ListRobotsResponse>(arena);
  auto got =
      clients::UnaryInto(*stub, &robot_tunnel::RobotService::Stub::ListRobots, {}, google::protobuf::Empty(), listing);
  if (!got) return got.error();
  return WriteRobots(*infos, *listing, options, out);
}

Error WriteRobots(const robot_api_server::GetRobotInfosResp& infos, const robot_tunnel::ListRobotsResponse& listing,
                  const ListingOptions& options, std::ostream& out) {
  ListingWriter writer(options, out);
  writer.SetNames(infos);
  Error e = writer.Write(listing);
  // Flushed whether or not Write failed, so the robots before a bad one appear before the error is
  // returned.
  writer.Flush();
  return e;
}

google::protobuf::ArenaOptions ListingArenaOptions() {
  google::protobuf::ArenaOptions o;
  // Blocks start at 64 KiB and grow to at most 1 MiB, so a large listing is parsed with few
  // allocations.
  o.start_block_size = 64 << 10;
  o.max_block_size = 1 << 20;
  return o;
}

// With no peer the text is ":0"; a peer without an address gives just a colon and its port.
void AppendPeer(std::string* out, const utils::PeerAddress* peer) {
  if (peer == nullptr) {
    out->append(":0");
    return;
  }
  size_t start = out->size();
  const utils::Address& a = peer->address();
  if (a.has_v4()) {
    AppendIp(out, a.v4().ip());
  } else if (a.has_v6()) {
    AppendIp(out, a.v6().ip());
    if (!a.v6().zone().empty()) {
      out->push_back('%');
      out->append(a.v6().zone());
    }
  }
  // The brackets depend on the text, not on the address kind: "::1" with port 80 becomes
  // "[::1]:80", while an IPv4-mapped address in the v6 field prints dotted and stays bare. The
  // search begins at start because the buffer already holds other colons.
  if (out->find(':', start) != std::string::npos) {
    out->insert(start, 1, '[');
    out->push_back(']');
  }
  out->push_back(':');
  AppendUnsigned(out, peer->port());
}

void LocalTimeFormat::Append(std::string* out, const google::protobuf::Timestamp* t) {
  time_t secs = t == nullptr ? 0 : static_cast<time_t>(t->seconds());
  int32_t nanos = t == nullptr ? 0 : t->nanos();
  struct tm tm {};
  // A null result means the year does not fit tm_year. The tm is then not used, and the time is
  // written in UTC with a fixed suffix.
  bool far = localtime_r(&secs, &tm) == nullptr;
  int year = tm.tm_year + 1900;
  if (far) {
    AppendFarTime(out, secs);
  } else if (year >= 1000 && year <= 9999) {
    // The usual case is written digit by digit to spare a strftime call for each time. Put2 needs
    // both halves of the year to be two digits, hence the range 1000 to 9999; the 19 bytes hold
    // the text without a terminator.
    char date[19];
    char* p = Put2(date, year / 100);
    p = Put2(p, year % 100);
    *p++ = '-';
    p = Put2(p, tm.tm_mon + 1);
    *p++ = '-';
    p = Put2(p, tm.tm_mday);
    *p++ = ' ';
    p = Put2(p, tm.tm_hour);
    *p++ = ':';
    p = Put2(p, tm.tm_min);
    *p++ = ':';
    Put2(p, tm.tm_sec);
    out->append(date, sizeof date);
  } else {
    char date[64];
    out->append(date, strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm));
  }
  if (nanos > 0) {
    char frac[16];
    auto [end, ec] = std::to_chars(frac, frac + sizeof frac, nanos);
    size_t digits = static_cast<size_t>(end - frac);
    out->push_back('.');
    // The fraction is nine digits wide before trimming: 5000000 ns has seven digits, gets two
    // zeros in front, and prints as ".005". The trimming loop stops because nanos is above 0 and
    // so has a nonzero digit.
    if (digits < 9) out->append(9 - digits, '0');
    while (end[-1] == '0') --end;
    out->append(frac, end);
  }
  if (far) {
    out->append(" +0000 UTC");
    return;
  }
  const char* zone = tm.tm_zone != nullptr ? tm.tm_zone : "";
  // The zone suffix is formatted again only when the offset, the daylight-saving flag or the
  // abbreviation changes, such as between a summer and a winter time in one listing. All three are
  // compared because two zones can share an offset and differ in name.
  if (!cached_ || tm.tm_gmtoff != gmtoff_ || tm.tm_isdst != isdst_ || zone_name_ != zone) {
    char text[64];
    size_t n = strftime(text, sizeof text, " %z %Z", &tm);
    zone_text_.assign(text, n);
    gmtoff_ = tm.tm_gmtoff;
    isdst_ = tm.tm_isdst;
    zone_name_ = zone;
    cached_ = true;
  }
  out->append(zone_text_);
}

}  // namespace tallowin::cli::robots
