/*
 * Logs in with a password and looks up sessions at the identity service. CreateTokenFromPassword
 * opens a login flow, submits the credentials to it, and returns the session token with the
 * session. Both token types validate through ValidateWith, which asks the service who the token
 * belongs to. Replies pass through JsonReply, which turns a non-2xx status into the service's own
 * error text and a body of the wrong shape into kMalformed.
 */
#include "robot-libs/authentication/kratos.h"

#include "robot-libs/configure/deployment.h"
#include "robot-libs/utils/json.h"

namespace tallowin::authentication {
namespace {

using Json = nlohmann::json;

const char* kMalformed = "malformed reply from the identity service";

// The service's own words for a refused request: the error envelope's
// message, or the messages of a returned flow.
std::string ReplyDetail(const std::string& body) {
  // With exceptions off, invalid JSON comes back as a discarded value. An empty result makes
  // JsonReply fall back to the bare status.
  Json j = ParseWholeJson<Json>(body, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return "";
  if (auto e = j.find("error"); e != j.end() && e->is_object()) {
    std::string text = e->value("message", "");
    std::string reason = e->value("reason", "");
    // The reason goes in brackets after the message, stands alone when there is no message, and is
    // dropped when it repeats it.
    if (!reason.empty() && reason != text) text += text.empty() ? reason : " (" + reason + ")";
    return text;
  }
  std::string text;
  // Collects entries of type "error" and passes over other kinds, joining the texts with "; ".
  auto add = [&](const Json& messages) {
    if (!messages.is_array()) return;
    for (const auto& m : messages) {
      if (m.is_object() && m.value("type", "") == "error" && m.contains("text") && m["text"].is_string()) {
        if (!text.empty()) text += "; ";
        text += m["text"].get<std::string>();
      }
    }
  };
  // A flow carries messages for the form as a whole and others on its single input fields, so both
  // places are read.
  if (auto ui = j.find("ui"); ui != j.end() && ui->is_object()) {
    if (ui->contains("messages")) add((*ui)["messages"]);
    if (auto nodes = ui->find("nodes"); nodes != ui->end() && nodes->is_array()) {
      for (const auto& n : *nodes) {
        if (n.is_object() && n.contains("messages")) add(n["messages"]);
      }
    }
  }
  return text;
}

// The reply's JSON when the status is 2xx; the service's error otherwise.
Result<Json> JsonReply(const Result<http::Response>& r) {
  // Takes the Result of http::Do directly, so that a transport error passes through unchanged.
  if (!r.ok()) return r.error();
  if (r->status < 200 || r->status > 299) {
    std::string detail = ReplyDetail(r->body);
    return Error(detail.empty() ? r->status_text : r->status_text + ": " + detail);
  }
  Json j = ParseWholeJson<Json>(r->body, /*allow_exceptions=*/false);
  // Callers can use find on the result without a type check, since anything but an object ends
  // here.
  if (j.is_discarded() || !j.is_object()) return Error(kMalformed);
  return j;
}

}  // namespace

Result<std::string> KratosClient::CreateNativeLoginFlow(const Context&) const {
  auto reply = JsonReply(
      http::Do({"GET", http::JoinUrl(public_url_, "/self-service/login/api"), {"Accept: application/json"}, ""}));
  if (!reply.ok()) return reply.error();
  auto id = reply->find("id");
  // The type test has to come before get, which throws when the value is not a string.
  if (id == reply->end() || !id->is_string() || id->get<std::string>().empty()) return Error(kMalformed);
  return id->get<std::string>();
}

Result<std::pair<std::string, KratosSessionRecord>> KratosClient::UpdateLoginFlowWithPassword(
    const Context&, const std::string& flow, const std::string& identifier, const std::string& password) const {
  // The JSON library escapes quotes and backslashes in the password. The credentials travel in the
  // body and not in the address, which http::Do quotes in its error texts.
  Json body = {{"method", "password"}, {"identifier", identifier}, {"password", password}};
  std::string url = http::JoinUrl(public_url_, "/self-service/login") + "?" + http::Encode({{"flow", flow}});
  auto reply =
      JsonReply(http::Do({"POST", url, {"Accept: application/json", "Content-Type: application/json"}, body.dump()}));
  if (!reply.ok()) return reply.error();
  auto token = reply->find("session_token");
  auto session = reply->find("session");
  if (token == reply->end() || !token->is_string() || token->get<std::string>().empty() || session == reply->end()) {
    return Error(kMalformed);
  }
  auto record = ParseKratosSession(*session);
  if (!record.ok()) return record.error();
  return std::make_pair(token->get<std::string>(), std::move(*record));
}

// Joins header and value unchecked, so a caller has to run CheckHeaderValue first, as ValidateWith
// does.
Result<KratosSessionRecord> KratosClient::ToSession(const Context&, const std::string& header,
                                                    const std::string& value) const {
  auto reply = JsonReply(http::Do({"GET",
                                   http::JoinUrl(public_url_, "/sessions/whoami"),
                                   {"Accept: application/json", header + ": " + value},
                                   ""}));
  if (!reply.ok()) return reply.error();
  // Here the whole reply is the session, whereas the login reply nests it under "session".
  return ParseKratosSession(*reply);
}

Result<KratosClient> GetKratosClient() {
  auto url = configure::Setting("identity.public_url");
  if (!url.ok()) return url.error();
  // http::Do repeats this check; doing it here reports a bad setting before a client exists.
  if (Error e = http::CheckUrl(*url)) return e;
  return KratosClient(*url);
}

// The three steps depend on each other: the flow's identifier is needed to submit the password.
// The first failure is returned and no partial login comes back.
Result<PasswordLogin> CreateTokenFromPassword(const Context& ctx, const std::string& identifier,
                                              const std::string& password) {
  auto client = GetKratosClient();
  if (!client.ok()) return client.error();
  auto flow = client->CreateNativeLoginFlow(ctx);
  if (!flow.ok()) return flow.error();
  auto login = client->UpdateLoginFlowWithPassword(ctx, *flow, identifier, password);
  if (!login.ok()) return login.error();
  PasswordLogin out;
  out.token = std::make_unique<KratosSessionToken>(login->first);
  out.session = KratosSession(std::move(login->second));
  return out;
}

namespace {

// The parameter what only labels the token in an error text; header selects how the token is sent.
Result<std::unique_ptr<Session>> ValidateWith(const Context& ctx, const char* what, const char* header,
                                              const std::string& token) {
  // Comes first, so a token with a line break fails before settings are read or anything is sent.
  if (Error e = http::CheckHeaderValue(what, token)) return e;
  auto client = GetKratosClient();
  if (!client.ok()) return client.error();
  auto record = client->ToSession(ctx, header, token);
  if (!record.ok()) return record.error();
  // The pointer is converted to the base type explicitly, because the Result holds a Session
  // pointer.
  return std::unique_ptr<Session>(std::make_unique<KratosSession>(std::move(*record)));
}

}  // namespace

Result<std::unique_ptr<Session>> KratosSessionToken::Validate(const Context& ctx) const {
  return ValidateWith(ctx, "session token", "X-Session-Token", token);
}

// The token becomes the entire Cookie header, so it has to be in "name=value" form.
Result<std::unique_ptr<Session>> KratosCookieToken::Validate(const Context& ctx) const {
  return ValidateWith(ctx, "session cookie", "Cookie", token);
}

}  // namespace tallowin::authentication
