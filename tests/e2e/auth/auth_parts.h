// What the login tests run the tool against: an identity-service API of the
// tests' own (HTTPS, cpp-httplib), the OpenID Connect provider of tests/node,
// a browser stand-in that walks the provider's login and consent pages, and
// the tool run interactively (its prompt read, then the answer typed).
#pragma once

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pki.h"
#include "tests/support/process.h"

extern char** environ;

namespace tallowin::testing::auth {

using json = nlohmann::json;

inline std::string TimeText(std::chrono::system_clock::time_point t) {
  time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// ---- identity service ---------------------------------------------------

struct TestUser {
  std::string identifier, password, token, id, fullname;
  enum Kind { kValid, kExpired, kInactive, kMalformed } kind = kValid;
};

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
      res.set_content(json{{"id", kFlow}, {"type", "api"}, {"ui", json::object()}}.dump(), "application/json");
    });
    server_.Post("/self-service/login", [this](const httplib::Request& req, httplib::Response& res) {
      Count("login");
      if (req.get_param_value("flow") != kFlow) {
        res.status = 410;
        res.set_content(R"({"error":{"code":410,"status":"Gone","message":"no such flow"}})", "application/json");
        return;
      }
      json body = json::parse(req.body, nullptr, false);
      const TestUser* u = Find(body.value("identifier", ""));
      if (body.value("method", "") != "password" || u == nullptr || body.value("password", "") != u->password) {
        res.status = 400;
        res.set_content(
            json{{"id", kFlow},
                 {"ui", {{"messages", {{{"id", 4000006}, {"type", "error"}, {"text", "The provided credentials are invalid."}}}}}}}
                .dump(),
            "application/json");
        return;
      }
      if (u->kind == TestUser::kMalformed) {
        res.set_content("{\"session_token\": ", "application/json");
        return;
      }
      res.set_content(json{{"session_token", u->token}, {"session", Session(*u)}}.dump(), "application/json");
    });
    server_.Get("/sessions/whoami", [this](const httplib::Request& req, httplib::Response& res) {
      Count("whoami");
      {
        std::lock_guard<std::mutex> lock(mu_);
        last_token_header_ = req.get_header_value("X-Session-Token");
        last_cookie_header_ = req.get_header_value("Cookie");
      }
      for (const auto& u : users_) {
        if (req.get_header_value("X-Session-Token") == u.token ||
            req.get_header_value("Cookie") == "ory_kratos_session=ck-" + u.token) {
          res.set_content(Session(u).dump(), "application/json");
          return;
        }
      }
      res.status = 401;
      res.set_content(R"({"error":{"code":401,"status":"Unauthorized","message":"No valid session credentials found in the request."}})",
                      "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~IdentityServer() {
    server_.stop();
    thread_.join();
  }

  std::string url() const { return "https://localhost:" + std::to_string(port_); }
  const TestUser& user(size_t i) const { return users_.at(i); }
  int count(const std::string& what) {
    std::lock_guard<std::mutex> lock(mu_);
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
  static json Session(const TestUser& u) {
    auto now = std::chrono::system_clock::now();
    auto expires = u.kind == TestUser::kExpired ? now - std::chrono::hours(2) : now + std::chrono::hours(2);
    return {{"id", "sess-" + u.id},
            {"active", u.kind != TestUser::kInactive},
            {"expires_at", TimeText(expires)},
            {"identity",
             {{"id", u.id},
              {"traits", {{"email", u.identifier}, {"username", u.identifier.substr(0, u.identifier.find('@'))},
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

// ---- child processes ----------------------------------------------------

// A child with piped standard input, output and error.
class Child {
 public:
  Child(const std::string& bin, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
        const std::string& cwd) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{bin};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      if (::chdir(cwd.c_str()) != 0) _exit(126);
      ::execvpe(bin.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    ::signal(SIGPIPE, SIG_IGN);
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // Reads until standard output holds marker (or the time is up); returns
  // all of standard output so far.
  std::string ReadUntil(const std::string& marker, int timeout_s = 30) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    while (out_text_.find(marker) == std::string::npos && Pump(deadline)) {
    }
    return out_text_;
  }

  void Write(const std::string& text) {
    if (in_ >= 0 && !text.empty() && ::write(in_, text.data(), text.size()) < 0) {
      ADD_FAILURE() << "cannot write to the child";
    }
  }
  void CloseInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  ToolResult Finish(int timeout_s = 60) {
    CloseInput();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    while (Pump(deadline)) {
    }
    ToolResult r;
    int status = 0;
    if (std::chrono::steady_clock::now() >= deadline) ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = out_text_;
    r.err = err_text_;
    return r;
  }

 private:
  // One round of reading; false when both outputs are closed or time is up.
  bool Pump(std::chrono::steady_clock::time_point deadline) {
    if (out_ < 0 && err_ < 0) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fds[2];
    int n = 0;
    if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
    if (::poll(fds, n, static_cast<int>(left.count())) <= 0) return true;
    for (int i = 0; i < n; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[8192];
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      bool is_out = fds[i].fd == out_;
      if (got > 0) {
        (is_out ? out_text_ : err_text_).append(buf, static_cast<size_t>(got));
      } else {
        ::close(fds[i].fd);
        (is_out ? out_ : err_) = -1;
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_text_, err_text_;
};

// The environment Sandbox::Run gives the tool.
inline std::map<std::string, std::string> ToolEnv(const Sandbox& sb) {
  std::map<std::string, std::string> vars;
  for (const char* keep : {"PATH", "LANG", "TZ", "TMPDIR", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) vars[keep] = v;
  }
  vars["HOME"] = sb.home;
  vars["XDG_RUNTIME_DIR"] = sb.runtime_dir;
  for (const auto& [k, v] : sb.env) {
    if (v.empty()) {
      vars.erase(k);
    } else {
      vars[k] = v;
    }
  }
  return vars;
}

// ---- OpenID Connect provider ---------------------------------------------

struct OidcUser {
  std::string sub = "5e0c8f1a-2b3c-4d5e-8f70-112233445566";
  std::string email = "bo@example.test";
  std::string name = "bo";
};

class OidcProvider {
 public:
  static constexpr const char* kClientId = "3f1a9c2e-0b4d-4e8f-9a6b-1c2d3e4f5a6b";
  static constexpr const char* kRedirect = "http://localhost/";

  OidcProvider() {
    // A client secret of the test's own making: 26 letters and digits.
    const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::srand(static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(std::time(nullptr)));
    for (int i = 0; i < 26; ++i) secret_ += alphabet[std::rand() % 36];
    const Pki& pki = TestPki();
    std::map<std::string, std::string> env = {
        {"OIDC_CERT", pki.server_cert_path}, {"OIDC_KEY", pki.server_key_path},
        {"OIDC_CLIENT_ID", kClientId},       {"OIDC_CLIENT_SECRET", secret_},
        {"OIDC_REDIRECT_URI", kRedirect},    {"OIDC_USER_SUB", user_.sub},
        {"OIDC_USER_EMAIL", user_.email},    {"OIDC_USER_NAME", user_.name},
    };
    if (const char* p = std::getenv("PATH")) env["PATH"] = p;
    std::string dir = std::string(TALLOWIN_SOURCE_DIR) + "/tests/node";
    if (::access((dir + "/node_modules/oidc-provider").c_str(), F_OK) != 0) {
      ADD_FAILURE() << "oidc-provider is not installed: run npm ci in " << dir;
      return;
    }
    child_ = std::make_unique<Child>("node", std::vector<std::string>{"provider.mjs"}, env, dir);
    std::string out = child_->ReadUntil("\n", 30);
    size_t at = out.find("READY ");
    if (at == std::string::npos) {
      ADD_FAILURE() << "the OpenID Connect provider did not start: " << child_->Finish(5).err;
      child_.reset();
      return;
    }
    issuer_ = out.substr(at + 6, out.find('\n', at) - at - 6);
  }

  bool ok() const { return child_ != nullptr; }
  const std::string& issuer() const { return issuer_; }
  const std::string& secret() const { return secret_; }
  const OidcUser& user() const { return user_; }

 private:
  OidcUser user_;
  std::string secret_;
  std::string issuer_;
  std::unique_ptr<Child> child_;
};

// ---- browser ------------------------------------------------------------

// Walks the provider's pages as a browser would (cookies kept, redirects
// followed, the login form and the consent form submitted) until the
// provider sends it to the redirect address; returns that address.
class Browser {
 public:
  explicit Browser(const std::string& ca) : ca_(ca), curl_(curl_easy_init()) {
    curl_easy_setopt(curl_, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl_, CURLOPT_CAINFO, ca_.c_str());
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
  }
  ~Browser() { curl_easy_cleanup(curl_); }

  std::string LogIn(const std::string& auth_url, const std::string& login, const std::string& redirect) {
    std::string url = auth_url;
    std::string post;
    for (int step = 0; step < 16; ++step) {
      if (url.rfind(redirect, 0) == 0) return url;
      auto page = Fetch(url, post);
      post.clear();
      if (!page.next.empty()) {
        url = page.next;
        continue;
      }
      if (page.status != 200) {
        ADD_FAILURE() << "browser: " << url << " answered " << page.status << ": " << page.body;
        return "";
      }
      std::string action = Between(page.body, "action=\"", "\"");
      std::string prompt = Between(page.body, "name=\"prompt\" value=\"", "\"");
      if (action.empty()) {
        ADD_FAILURE() << "browser: no form on " << url << ": " << page.body;
        return "";
      }
      url = action.rfind("http", 0) == 0 ? action : Origin(url) + action;
      post = prompt == "login" ? "prompt=login&login=" + login + "&password=any" : "prompt=" + prompt;
    }
    ADD_FAILURE() << "browser: too many steps";
    return "";
  }

 private:
  struct Page {
    long status = 0;
    std::string next, body;
  };

  Page Fetch(const std::string& url, const std::string& post) {
    Page p;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    if (post.empty()) {
      curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, post.c_str());
    }
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
      static_cast<std::string*>(u)->append(d, s * n);
      return s * n;
    });
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &p.body);
    if (CURLcode rc = curl_easy_perform(curl_); rc != CURLE_OK) {
      ADD_FAILURE() << "browser: " << url << ": " << curl_easy_strerror(rc);
      return p;
    }
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &p.status);
    char* next = nullptr;
    if (p.status / 100 == 3 && curl_easy_getinfo(curl_, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next) {
      p.next = next;
    }
    return p;
  }

  static std::string Between(const std::string& text, const std::string& open, const std::string& close) {
    size_t a = text.find(open);
    if (a == std::string::npos) return "";
    a += open.size();
    return text.substr(a, text.find(close, a) - a);
  }
  static std::string Origin(const std::string& url) { return url.substr(0, url.find('/', url.find("://") + 3)); }

  std::string ca_;
  CURL* curl_;
};

}  // namespace tallowin::testing::auth
