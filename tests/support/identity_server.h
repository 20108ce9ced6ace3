// An identity-service public API of the tests' own on 127.0.0.1 over HTTPS
// (cpp-httplib): the native login flow with the password method and the
// session endpoint, with a valid, an expired, an inactive and a malformed
// user. Used by the login tests and the local platform.
#pragma once

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pki.h"

namespace tallowin::testing {

using Json = nlohmann::json;

// Formats the time in UTC, cut to whole seconds: the epoch gives 1970-01-01T00:00:00Z.
inline std::string TimeText(std::chrono::system_clock::time_point t) {
  time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

struct TestUser {
  std::string identifier, password, token, id, fullname;
  enum Kind { kValid, kExpired, kInactive, kMalformed } kind = kValid;
};

// Handlers run on the HTTP server's threads while a test reads the results from its own, so mu_
// guards the counts and the last headers. The users are filled in before listening starts and not
// changed afterwards, which lets handlers read them without the lock.
class IdentityServer {
 public:
  explicit IdentityServer(const Pki& pki = TestPki())
      : server_(pki.server_cert_path.c_str(), pki.server_key_path.c_str()) {
    users_ = {
        {"ann@example.test", "s3cret pass", "st-ann-0001", "9b2c1a4e-5d6f-4a7b-8c9d-0e1f2a3b4c5d", "Ann Example"},
        {"old@example.test", "pw", "st-old-0002", "1b2c1a4e-5d6f-4a7b-8c9d-0e1f2a3b4c5d", "Old", TestUser::kExpired},
        {"idle@example.test", "pw", "st-idle-0003", "2b2c1a4e-5d6f-4a7b-8c9d-0e1f2a3b4c5d", "Idle",
         TestUser::kInactive},
        {"broken@example.test", "pw", "st-broken", "3b2c1a4e-5d6f-4a7b-8c9d-0e1f2a3b4c5d", "", TestUser::kMalformed},
    };
    server_.Get("/self-service/login/api", [this](const httplib::Request&, httplib::Response& res) {
      Count("flow");
      res.set_content(Json{{"id", kFlow}, {"type", "api"}, {"ui", Json::object()}}.dump(), "application/json");
    });
    server_.Post("/self-service/login", [this](const httplib::Request& req, httplib::Response& res) {
      Count("login");
      // Checked before the credentials, so a wrong or absent flow gets 410 even with the right
      // password.
      if (req.get_param_value("flow") != kFlow) {
        res.status = 410;
        res.set_content(R"({"error":{"code":410,"status":"Gone","message":"no such flow"}})", "application/json");
        return;
      }
      Json body = Json::parse(req.body, nullptr, false);
      const TestUser* u = Find(body.value("identifier", ""));
      // An unknown user, another method and a wrong password get the same 400 answer. The null
      // test comes before the password comparison, which reads through u.
      if (body.value("method", "") != "password" || u == nullptr || body.value("password", "") != u->password) {
        res.status = 400;
        res.set_content(
            Json{{"id", kFlow},
                 {"ui",
                  {{"messages",
                    {{{"id", 4000006}, {"type", "error"}, {"text", "The provided credentials are invalid."}}}}}}}
                .dump(),
            "application/json");
        return;
      }
      // The credentials were right, but the JSON breaks off after the member name, so the client
      // meets a successful status with a body that does not parse.
      if (u->kind == TestUser::kMalformed) {
        res.set_content("{\"session_token\": ", "application/json");
        return;
      }
      // Expired and inactive users get a token as well; only the session data tells them apart.
      res.set_content(Json{{"session_token", u->token}, {"session", Session(*u)}}.dump(), "application/json");
    });
    server_.Get("/sessions/whoami", [this](const httplib::Request& req, httplib::Response& res) {
      Count("whoami");
      {
        // Recorded before the lookup, so a test can also see the headers of a refused request.
        // Count has released mu_ by now; it must not be called inside this block, as the mutex is
        // not recursive.
        std::lock_guard<std::mutex> lock(mu_);
        last_token_header_ = req.get_header_value("X-Session-Token");
        last_cookie_header_ = req.get_header_value("Cookie");
      }
      for (const auto& u : users_) {
        // The cookie carries the token behind "ck-", so a token sent there without the prefix is
        // refused. The whole Cookie header is compared, hence a second cookie in it also prevents
        // a match. An absent header reads as empty and matches no user.
        if (req.get_header_value("X-Session-Token") == u.token ||
            req.get_header_value("Cookie") == "ory_kratos_session=ck-" + u.token) {
          res.set_content(Session(u).dump(), "application/json");
          return;
        }
      }
      res.status = 401;
      res.set_content(
          R"({"error":{"code":401,"status":"Unauthorized","message":"No valid session credentials found in the request."}})",
          "application/json");
    });
    // Binding happens here rather than on the thread, so url() has its port as soon as the
    // constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~IdentityServer() {
    // Stopping makes listen_after_bind return; without it the join would wait forever. The join
    // keeps the members alive until the thread is done with them.
    server_.stop();
    thread_.join();
  }

  std::string url() const { return "https://localhost:" + std::to_string(port_); }
  // Follows the constructor's order: 0 valid, 1 expired, 2 inactive, 3 malformed. A larger index
  // throws.
  const TestUser& user(size_t i) const { return users_.at(i); }
  int count(const std::string& what) {
    std::lock_guard<std::mutex> lock(mu_);
    // A name not counted yet is inserted with zero, which is why this method is not const.
    return counts_[what];
  }
  std::string last_token_header() {
    std::lock_guard<std::mutex> lock(mu_);
    return last_token_header_;
  }
  std::string last_cookie_header() {
    std::lock_guard<std::mutex> lock(mu_);
    return last_cookie_header_;
  }

 private:
  static constexpr const char* kFlow = "flow-7f3c";

  void Count(const std::string& what) {
    std::lock_guard<std::mutex> lock(mu_);
    counts_[what]++;
  }
  const TestUser* Find(const std::string& identifier) const {
    for (const auto& u : users_) {
      if (u.identifier == identifier) return &u;
    }
    return nullptr;
  }
  static Json Session(const TestUser& u) {
    auto now = std::chrono::system_clock::now();
    auto expires = u.kind == TestUser::kExpired ? now - std::chrono::hours(2) : now + std::chrono::hours(2);
    return {{"id", "sess-" + u.id},
            {"active", u.kind != TestUser::kInactive},
            {"expires_at", TimeText(expires)},
            {"identity",
             {{"id", u.id},
              {"traits",
               {{"email", u.identifier},
                {"username", u.identifier.substr(0, u.identifier.find('@'))},
                {"fullname", u.fullname}}}}}};
  }

  httplib::SSLServer server_;
  std::vector<TestUser> users_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::map<std::string, int> counts_;
  std::string last_token_header_, last_cookie_header_;
};

}  // namespace tallowin::testing
