// Database settings in the MySQL drivers' DSN form. A DSN that parses holds
// no control byte in its names and no NUL in its password, is written out
// again and must read back to the same settings; an error never quotes the
// password (the input is given one in a known place).
#include <string>

#include "fuzz_support.h"
#include "robot-libs/database/dsn.h"

using namespace tallowin::fuzz;
namespace db = tallowin::database;

namespace {

// "%XX" for every byte a parameter value cannot hold as it is.
std::string Escape(const std::string& s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c == '%' || c == '&' || c == '=' || c == '/' || c < 0x20 || c >= 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Format(const db::Config& c) {
  std::string dsn = c.user + ":" + c.password + "@";
  if (c.unix_socket.empty()) {
    // A host read from brackets that itself begins with "[" needs them again;
    // one with ":" reads back without, the port being after the last ":".
    const std::string host = c.host.front() == '[' ? "[" + c.host + "]" : c.host;
    dsn += "tcp(" + host + ":" + std::to_string(c.port) + ")";
  } else {
    dsn += "unix(" + c.unix_socket + ")";
  }
  dsn += "/" + c.database + "?charset=" + Escape(c.charset) + "&loc=" + (c.local_time ? "Local" : "UTC") +
         "&timeout=" + std::to_string(c.connect_timeout_seconds) + "s&parseTime=True";
  return dsn;
}

bool Same(const db::Config& a, const db::Config& b) {
  return a.user == b.user && a.password == b.password && a.host == b.host && a.port == b.port &&
         a.unix_socket == b.unix_socket && a.database == b.database && a.charset == b.charset &&
         a.local_time == b.local_time && a.connect_timeout_seconds == b.connect_timeout_seconds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(AsText(data, size));
  auto parsed = db::ParseDSN(text);
  if (parsed.ok()) {
    for (const std::string* t :
         {&parsed->user, &parsed->host, &parsed->unix_socket, &parsed->database, &parsed->charset}) {
      for (unsigned char ch : *t) Check(ch >= 0x20 && ch != 0x7f, "a control byte in a name", text);
    }
    Check(parsed->password.find('\0') == std::string::npos, "a NUL in the password", text);
    Check(!db::CheckConnectionTexts(*parsed), "settings read that the connection refuses", text);
    std::string again = Format(*parsed);
    auto back = db::ParseDSN(again);
    Check(back.ok(), "a written DSN does not parse", again);
    Check(Same(*parsed, *back), "a written DSN reads back otherwise", again);
  } else {
    Check(parsed.error().message().rfind("DSN: ", 0) == 0, "an error without its prefix", parsed.error().message());
  }

  // The same input with a password of a known text where the parser reads
  // the account (before the last "@" ahead of the last "/"): whatever becomes
  // of it, the text never shows in an error.
  static const std::string kPassword = "pw-7Q3zK9-secret";
  size_t slash = text.rfind('/');
  size_t at = slash == std::string::npos ? std::string::npos : text.rfind('@', slash);
  if (at != std::string::npos && text.find(kPassword) == std::string::npos) {
    std::string with_password = text;
    with_password.insert(at, text.substr(0, at).find(':') == std::string::npos ? ":" + kPassword : kPassword);
    auto p = db::ParseDSN(with_password);
    if (!p.ok()) {
      Check(p.error().message().find(kPassword) == std::string::npos, "an error quotes the password",
            p.error().message());
    } else {
      Check(p->password.find(kPassword) != std::string::npos, "the password was not read where it stands",
            with_password);
    }
  }
  return 0;
}
