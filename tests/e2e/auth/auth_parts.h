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

#include "tests/support/identity_server.h"
#include "tests/support/pki.h"
#include "tests/support/process.h"

extern char** environ;

namespace tallowin::testing::auth {

using json = nlohmann::json;

// ---- OpenID Connect provider ---------------------------------------------

struct OidcUser {
  std::string sub = "5e0c8f1a-2b3c-4d5e-8f70-112233445566";
  std::string email = "bo@example.test";
  std::string name = "bo";
};

// Starts the Node provider in the constructor and waits for its first line of output, so the
// issuer is known when construction ends. A failed start is recorded as a test failure and leaves
// child_ null; a test has to check ok() before it uses the issuer.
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
        {"OIDC_CERT", pki.server_cert_path}, {"OIDC_KEY", pki.server_key_path}, {"OIDC_CLIENT_ID", kClientId},
        {"OIDC_CLIENT_SECRET", secret_},     {"OIDC_REDIRECT_URI", kRedirect},  {"OIDC_USER_SUB", user_.sub},
        {"OIDC_USER_EMAIL", user_.email},    {"OIDC_USER_NAME", user_.name},
    };
    if (const char* p = std::getenv("PATH")) env["PATH"] = p;
    std::string dir = std::string(TALLOWIN_SOURCE_DIR) + "/tests/node";
    if (::access((dir + "/node_modules/oidc-provider").c_str(), F_OK) != 0) {
      ADD_FAILURE() << "oidc-provider is not installed: run npm ci in " << dir;
      return;
    }
    child_ = std::make_unique<ToolProcess>("node", std::vector<std::string>{"provider.mjs"}, env, dir);
    // Reading through the line break makes sure the address after READY has arrived whole.
    std::string out = child_->ReadUntil("\n", 30);
    size_t at = out.find("READY ");
    if (at == std::string::npos) {
      ADD_FAILURE() << "the OpenID Connect provider did not start: " << child_->Finish(5).err;
      child_.reset();
      return;
    }
    // For "READY abc\n" the mark is at 0 and the line break at 9, so 9 - 0 - 6 = 3 characters are
    // kept: abc.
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
  std::unique_ptr<ToolProcess> child_;
};

// ---- browser ------------------------------------------------------------

// Walks the provider's pages as a browser would (cookies kept, redirects
// followed, the login form and the consent form submitted) until the
// provider sends it to the redirect address; returns that address.
class Browser {
 public:
  explicit Browser(const std::string& ca) : ca_(ca), curl_(curl_easy_init()) {
    // Setting this option turns on libcurl's cookie engine, so the session cookies of one page go
    // out with the later requests on this handle.
    curl_easy_setopt(curl_, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl_, CURLOPT_CAINFO, ca_.c_str());
    // LogIn has to see each redirect target before it is fetched: the last one is the address to
    // return, not a page to load.
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
  }
  ~Browser() { curl_easy_cleanup(curl_); }

  std::string LogIn(const std::string& auth_url, const std::string& login, const std::string& redirect) {
    std::string url = auth_url;
    std::string post;
    for (int step = 0; step < 16; ++step) {
      // Tested before the fetch, since the redirect address is an answer to read and needs no
      // server behind it.
      if (url.rfind(redirect, 0) == 0) return url;
      auto page = Fetch(url, post);
      // A form goes out once; the redirect that follows it is fetched with GET.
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
      // An absolute action is used as it is; a path such as "/login/x" is put behind the scheme,
      // host and port of the current page.
      url = action.rfind("http", 0) == 0 ? action : Origin(url) + action;
      // The login is not URL-encoded here, so it must hold no character such as & or =; the
      // provider user's sub, a UUID, fits.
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

  // A transport error leaves status at 0, which LogIn then reports as a page that did not answer
  // 200.
  Page Fetch(const std::string& url, const std::string& post) {
    Page p;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    if (post.empty()) {
      // Options stay set on the handle, so a GET after a form has to be asked for again.
      curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    } else {
      // libcurl keeps the pointer and does not copy the text, so post must live until
      // curl_easy_perform returns. Setting it also makes the request a POST.
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, post.c_str());
    }
    // The plus sign turns the lambda into a plain function pointer; curl_easy_setopt is variadic
    // and would not convert it.
    curl_easy_setopt(
        curl_, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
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
    // libcurl gives the target as an absolute address in memory owned by the handle, so it is
    // copied into the page at once.
    if (p.status / 100 == 3 && curl_easy_getinfo(curl_, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next) {
      p.next = next;
    }
    return p;
  }

  // The text between the first open mark and the next close mark. No open mark gives an empty
  // string; no close mark gives the rest of the text.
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
