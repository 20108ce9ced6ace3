/*
 * Turns one connection string into a Config, by splitting it into views from the outside in:
 * database and parameters off the end, then the address, then user and password. The fields start
 * at Config's defaults and are overwritten as parts are found, so what the string omits keeps its
 * default. The first fault ends parsing with an error and no Config. CheckConnectionTexts is a
 * separate pass over a finished Config, for settings that were filled in without the parser.
 */
#include "robot-libs/database/dsn.h"

#include <charconv>
#include <limits>
#include <string>
#include <utility>

namespace tallowin::database {
namespace {

// True only when the whole text is a decimal number that fits: "12x", "+5", " 5" and an
// overflowing number all fail. After a failure *out may still have changed ("12x" leaves 12
// there), so callers must drop it.
bool ParseUnsigned(std::string_view s, unsigned* out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && p == s.data() + s.size();
}

// "%2F" and the like in a parameter value.
Result<std::string> Unescape(std::string_view s, std::string_view what) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    unsigned v = 0;
    // Both hex digits must be present: for "%2F" i + 2 is 2 and the size 3, which passes, while
    // "%2" stops here before anything is read past the end.
    if (i + 2 >= s.size()) return Errorf("DSN: bad escape in %.*s", int(what.size()), what.data());
    auto [p, ec] = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
    if (ec != std::errc() || p != s.data() + i + 3)
      return Errorf("DSN: bad escape in %.*s", int(what.size()), what.data());
    // "%2F" gives 47, the byte "/". A decoded byte can also be a control byte or NUL ("%00"), so
    // callers have to check the result, not the raw text.
    out += static_cast<char>(v);
    i += 2;
  }
  return out;
}

bool HasControlByte(std::string_view s) {
  // The bytes are taken as unsigned so that UTF-8 bytes from 0x80 up pass; as signed chars they
  // would be negative and count as below 0x20.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

std::string_view UnbracketHost(std::string_view host) {
  // "[]" has size 2 and comes back unchanged, which is why ParseDSN tests for it by itself.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

Error CheckConnectionTexts(const Config& c) {
  // The connection API takes C strings: a NUL would cut the text there.
  const std::pair<const std::string*, const char*> texts[] = {
      {&c.user, "user"},         {&c.password, "password"},       {&c.host, "host"},
      {&c.database, "database"}, {&c.unix_socket, "socket path"}, {&c.charset, "charset"},
  };
  for (const auto& [text, what] : texts) {
    if (text->find('\0') != std::string::npos) return Errorf("database: the %s holds a NUL byte", what);
  }
  return Error();
}

Result<Config> ParseDSN(std::string_view dsn) {
  Config c;
  // As the MySQL drivers read it: the database follows the last "/", the
  // address the last "@" before it.
  size_t slash = dsn.rfind('/');
  if (slash == std::string_view::npos) return Error("DSN: no \"/\" before the database name");
  std::string_view head = dsn.substr(0, slash);
  std::string_view tail = dsn.substr(slash + 1);
  size_t at = head.rfind('@');
  if (at == std::string_view::npos) return Error("DSN: no \"@\" after the account");
  std::string_view account = head.substr(0, at);
  std::string_view address = head.substr(at + 1);
  size_t colon = account.find(':');
  c.user = std::string(account.substr(0, colon));
  if (colon != std::string_view::npos) c.password = std::string(account.substr(colon + 1));

  // With nothing after the "@", as in "user:pw@/db", the default host and port stay.
  if (!address.empty()) {
    size_t open = address.find('(');
    if (open == std::string_view::npos || address.back() != ')')
      return Error("DSN: the address is not protocol(address)");
    std::string_view protocol = address.substr(0, open);
    // The 2 stands for the two parentheses: "tcp(a:1)" has size 8 and open 3, so 3 characters from
    // index 4 give "a:1".
    std::string_view addr = address.substr(open + 1, address.size() - open - 2);
    if (protocol == "tcp") {
      // "[::1]:3306": the port follows the closing bracket, not the last ":".
      size_t port_colon = addr.rfind(':');
      if (!addr.empty() && addr.front() == '[') {
        size_t close = addr.find(']');
        if (close == std::string_view::npos) return Error("DSN: the host's \"[\" is not closed");
        if (close + 1 < addr.size() && addr[close + 1] != ':') return Error("DSN: no \":\" after the host's \"]\"");
        // "[::1]" alone gives npos here, so the port test below is skipped and the default port
        // stays.
        port_colon = close + 1 < addr.size() ? close + 1 : std::string_view::npos;
      }
      std::string_view host = addr.substr(0, port_colon);
      if (port_colon != std::string_view::npos &&
          (!ParseUnsigned(addr.substr(port_colon + 1), &c.port) || c.port == 0 || c.port > 65535)) {
        return Error("DSN: the port is not a number from 1 to 65535");
      }
      // "tcp()" keeps the default host.
      if (!addr.empty()) {
        if (host.empty() || host == "[]") return Error("DSN: no host");
        c.host = std::string(UnbracketHost(host));
      }
      if (HasControlByte(c.host)) return Error("DSN: the host holds a control byte");
    } else if (protocol == "unix") {
      if (addr.empty()) return Error("DSN: no socket path");
      if (HasControlByte(addr)) return Error("DSN: the socket path holds a control byte");
      c.unix_socket = std::string(addr);
    } else {
      return Errorf("DSN: unknown protocol %.*s (want tcp or unix)", int(protocol.size()), protocol.data());
    }
  }

  // The password may hold any byte the connection can send; the account
  // and the names no control byte.
  if (HasControlByte(c.user)) return Error("DSN: the user holds a control byte");
  if (c.password.find('\0') != std::string::npos) return Error("DSN: the password holds a NUL byte");
  size_t q = tail.find('?');
  // The database name is taken as written; escapes are decoded in parameter values only. It may be
  // empty.
  c.database = std::string(tail.substr(0, q));
  if (HasControlByte(c.database)) return Error("DSN: the database name holds a control byte");
  if (q == std::string_view::npos) return c;
  std::string_view params = tail.substr(q + 1);
  size_t pos = 0;
  // The "<=" is safe at the end of the text: after a trailing "&", or with nothing after "?", one
  // empty item is read and skipped, then pos passes the size and the loop ends.
  while (pos <= params.size()) {
    size_t amp = params.find('&', pos);
    if (amp == std::string_view::npos) amp = params.size();
    std::string_view item = params.substr(pos, amp - pos);
    pos = amp + 1;
    if (item.empty()) continue;
    size_t eq = item.find('=');
    std::string_view key = item.substr(0, eq);
    // A key without "=" gets an empty value, which each known parameter refuses. A repeated key is
    // no error: the later value replaces the earlier one.
    Result<std::string> value = Unescape(eq == std::string_view::npos ? "" : item.substr(eq + 1), key);
    if (!value) return value.error();
    if (key == "charset") {
      if (value->empty()) return Error("DSN: empty charset");
      if (HasControlByte(*value)) return Error("DSN: the charset holds a control byte");
      c.charset = *value;
    } else if (key == "parseTime") {
      // The value is only checked for its spelling; nothing is stored in the Config.
      if (*value != "true" && *value != "True" && *value != "1" && *value != "false" && *value != "False" &&
          *value != "0") {
        return Error("DSN: parseTime is not true or false");
      }
    } else if (key == "loc") {
      if (*value == "Local") {
        c.local_time = true;
      } else if (*value == "UTC") {
        c.local_time = false;
      } else {
        return Error("DSN: loc is not UTC or Local");
      }
    } else if (key == "timeout") {
      std::string_view v = *value;
      // One "s" is dropped, so "5s" and "5" both mean 5 seconds, while "5ms" leaves "5m" and is
      // refused. The upper bound keeps the cast to int below from overflowing.
      if (!v.empty() && v.back() == 's') v.remove_suffix(1);
      unsigned secs = 0;
      if (!ParseUnsigned(v, &secs) || secs == 0 || secs > static_cast<unsigned>(std::numeric_limits<int>::max())) {
        return Error("DSN: timeout is not a number of seconds");
      }
      c.connect_timeout_seconds = static_cast<int>(secs);
    } else {
      return Errorf("DSN: unknown parameter %.*s", int(key.size()), key.data());
    }
  }
  return c;
}

}  // namespace tallowin::database
