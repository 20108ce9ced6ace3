/*
 * Answers the release service's calls from in-memory tables guarded by one mutex. CreateRelease
 * copies one branch of each eligible module from modules_ into releases_, and GetRobotRelease
 * finds that copy by going from robot to channel in bindings_ and from channel to release. So
 * packages must be uploaded before the release meant to hold them, and a channel must exist before
 * a call can cut a release or bind a robot. The setup methods write the same tables without these
 * checks. Upgrade reports form a separate strand that consults neither channels nor bindings.
 */
#include "tools/platform/fakes/ota_server_fake.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "tools/platform/platform.h"

namespace tallowin::platform::fakes {
namespace {

grpc::Status Invalid(const std::string& what) { return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, what); }
grpc::Status Missing(const std::string& what) { return grpc::Status(grpc::StatusCode::NOT_FOUND, what); }

// Fills the version 4 layout from two 64-bit draws: a gives the first 8 and 4 digits and the 3
// after the fixed "4", b gives the rest, with 0x8000 forcing the variant bits so the fourth group
// starts with 8, 9, a or b. The buffer is 36 characters plus the terminator. The generator is
// shared and not thread-safe, hence the lock.
std::string RandomUuidText() {
  static std::mutex mu;
  static std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mu);
  uint64_t a = rng(), b = rng();
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xfff),
                static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3fff)),
                static_cast<unsigned long long>(b & 0xffffffffffffULL));
  return text;
}

}  // namespace

// Appends without looking for the name; if two channels share one, FindChannel returns the
// earlier.
void OtaServerFake::AddChannel(const ota_server::ChannelInfo& channel) {
  std::lock_guard<std::mutex> lock(mu_);
  channels_.push_back(channel);
}

// The channel need not exist here, unlike in RobotChannelAssociation. A robot has one binding, so
// a second call moves it.
void OtaServerFake::BindRobot(const std::string& robot, const std::string& channel) {
  std::lock_guard<std::mutex> lock(mu_);
  bindings_[robot] = channel;
}

// Filed under the release's own channel_name, so that field must be filled in for GetRobotRelease
// to find it.
void OtaServerFake::SetRelease(const ota_server::GetRobotReleaseResp& release) {
  std::lock_guard<std::mutex> lock(mu_);
  releases_[release.channel_name()] = release;
}

void OtaServerFake::AddUpgradeHistory(const ota_server::UpgradeHistory& entry) {
  std::lock_guard<std::mutex> lock(mu_);
  history_.push_back(entry);
}

// The pointer goes into channels_, so it holds only while mu_ is held and until the vector grows
// or loses an element.
ota_server::ChannelInfo* OtaServerFake::FindChannel(const std::string& name) {
  auto it = std::find_if(channels_.begin(), channels_.end(), [&](const auto& c) { return c.channel_name() == name; });
  return it == channels_.end() ? nullptr : &*it;
}

grpc::Status OtaServerFake::UpdatePackage(grpc::ServerContext* ctx, const ota_server::UpdatePackageReq* req,
                                          ota_server::UpdatePackageResp*) {
  if (auto st = log_.Enter(ctx, "UpdatePackage", *req); !st.ok()) return st;
  if (req->module_name().empty()) return Invalid("module_name is empty");
  std::lock_guard<std::mutex> lock(mu_);
  // The first upload creates the entry, and later ones replace its package list whole, so a
  // package left out of the request is gone. Releases already cut hold copies and do not change.
  auto& m = modules_[{req->module_name(), req->branch()}];
  m.set_name(req->module_name());
  *m.mutable_packages() = req->packages();
  m.set_type(req->type());
  return grpc::Status::OK;
}

grpc::Status OtaServerFake::CreateRelease(grpc::ServerContext* ctx, const ota_server::CreateReleaseReq* req,
                                          ota_server::CreateReleaseResp*) {
  if (auto st = log_.Enter(ctx, "CreateRelease", *req); !st.ok()) return st;
  if (req->version().empty()) return Invalid("version is empty");
  std::lock_guard<std::mutex> lock(mu_);
  const ota_server::ChannelInfo* ch = FindChannel(req->channel_name());
  if (ch == nullptr) return Missing("no channel " + req->channel_name());
  // A module goes into the release from its branch on the channel, or from
  // the channel's default branch.
  std::map<std::string, std::string> branch_of;
  // If a module is listed twice, the last entry wins.
  for (const auto& mb : ch->module_branch()) branch_of[mb.module_name()] = mb.branch();
  ota_server::GetRobotReleaseResp rel;
  rel.set_channel_name(req->channel_name());
  rel.set_version(req->version());
  // Say nav was uploaded on main and dev, and the channel defaults to main but maps nav to dev:
  // only the (nav, dev) entry passes. A module never uploaded on its chosen branch is left out
  // silently, so a release may have no modules at all.
  for (const auto& [key, module] : modules_) {
    auto b = branch_of.find(key.first);
    if (key.second == (b != branch_of.end() ? b->second : ch->default_branch())) *rel.add_modules() = module;
  }
  // Replaces the channel's previous release; there is no version check, so an older or equal
  // version is accepted too.
  releases_[req->channel_name()] = rel;
  return grpc::Status::OK;
}

grpc::Status OtaServerFake::RobotChannelAssociation(grpc::ServerContext* ctx,
                                                    const ota_server::RobotChannelAssociationReq* req,
                                                    ota_server::RobotChannelAssociationResp*) {
  if (auto st = log_.Enter(ctx, "RobotChannelAssociation", *req); !st.ok()) return st;
  if (req->robot_uuid().empty()) return Invalid("robot_uuid is empty");
  std::lock_guard<std::mutex> lock(mu_);
  if (FindChannel(req->channel_name()) == nullptr) return Missing("no channel " + req->channel_name());
  // Overwrites an existing binding, so a robot changes channel without being unbound first.
  bindings_[req->robot_uuid()] = req->channel_name();
  return grpc::Status::OK;
}

grpc::Status OtaServerFake::GetRobotRelease(grpc::ServerContext* ctx, const ota_server::GetRobotReleaseReq* req,
                                            ota_server::GetRobotReleaseResp* resp) {
  if (auto st = log_.Enter(ctx, "GetRobotRelease", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  // channels_ is not consulted, so BindRobot and SetRelease alone are enough for an answer. Both
  // gaps give NOT_FOUND, and only the message tells them apart.
  auto b = bindings_.find(req->robot_uuid());
  if (b == bindings_.end()) return Missing("robot " + req->robot_uuid() + " is bound to no channel");
  auto rel = releases_.find(b->second);
  if (rel == releases_.end()) return Missing("channel " + b->second + " has no release");
  *resp = rel->second;
  return grpc::Status::OK;
}

grpc::Status OtaServerFake::RobotUpgrade(grpc::ServerContext* ctx, const ota_server::RobotUpgradeReq* req,
                                         ota_server::RobotUpgradeResp* resp) {
  if (auto st = log_.Enter(ctx, "RobotUpgrade", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  // An empty id starts a new upgrade; the generated one goes back in the reply, so the caller can
  // send it with later reports.
  std::string id = req->upgrade_uuid().empty() ? RandomUuidText() : req->upgrade_uuid();
  auto it = std::find_if(history_.begin(), history_.end(), [&](const auto& h) { return h.upgrade_uuid() == id; });
  // A known id updates its entry in place, keeping its position, and every field is overwritten,
  // so each report must carry the full state rather than a change. An unknown id, even one chosen
  // by the caller, appends an entry.
  ota_server::UpgradeHistory& h = it != history_.end() ? *it : history_.emplace_back();
  h.set_upgrade_uuid(id);
  h.set_robot_uuid(req->robot_uuid());
  h.set_upgrade_time(req->upgrade_time());
  *h.mutable_modules_to_upgrade() = req->modules_to_upgrade();
  *h.mutable_modules_upgrade_success() = req->modules_upgrade_success();
  *h.mutable_modules_upgrade_failed() = req->modules_upgrade_failed();
  h.set_fail_message(req->fail_message());
  resp->set_upgrade_uuid(id);
  return grpc::Status::OK;
}

grpc::Status OtaServerFake::CreateChannel(grpc::ServerContext* ctx, const ota_server::CreateChannelReq* req,
                                          ota_server::CreateChannelResp*) {
  if (auto st = log_.Enter(ctx, "CreateChannel", *req); !st.ok()) return st;
  if (req->channel_name().empty()) return Invalid("channel_name is empty");
  std::lock_guard<std::mutex> lock(mu_);
  // The check and the insertion share one lock, so two simultaneous calls with the same name
  // cannot both succeed.
  if (FindChannel(req->channel_name()) != nullptr) {
    return grpc::Status(grpc::StatusCode::ALREADY_EXISTS, "channel " + req->channel_name() + " exists");
  }
  auto& c = channels_.emplace_back();
  c.set_channel_name(req->channel_name());
  c.set_default_branch(req->default_branch());
  *c.mutable_module_branch() = req->module_branch();
  return grpc::Status::OK;
}

grpc::Status OtaServerFake::GetUpgradeHistory(grpc::ServerContext* ctx, const ota_server::GetUpgradeHistoryReq* req,
                                              ota_server::GetUpgradeHistoryResp* resp) {
  if (auto st = log_.Enter(ctx, "GetUpgradeHistory", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& h : history_) {
    if (h.robot_uuid() != req->robot_uuid()) continue;
    // An empty upgrade_uuid selects all of the robot's upgrades. No match is an OK reply with an
    // empty list, not NOT_FOUND.
    if (!req->upgrade_uuid().empty() && h.upgrade_uuid() != req->upgrade_uuid()) continue;
    *resp->add_history() = h;
  }
  return grpc::Status::OK;
}

grpc::Status OtaServerFake::GetChannelList(grpc::ServerContext* ctx, const ota_server::GetChannelListReq* req,
                                           ota_server::GetChannelListResp* resp) {
  if (auto st = log_.Enter(ctx, "GetChannelList", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& c : channels_) *resp->add_list() = c;
  return grpc::Status::OK;
}

grpc::Status OtaServerFake::DelChannel(grpc::ServerContext* ctx, const ota_server::DelChannelReq* req,
                                       ota_server::DelChannelResp*) {
  if (auto st = log_.Enter(ctx, "DelChannel", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = std::find_if(channels_.begin(), channels_.end(),
                         [&](const auto& c) { return c.channel_name() == req->channel_name(); });
  if (it == channels_.end()) return Missing("no channel " + req->channel_name());
  channels_.erase(it);
  // The release and the bindings must go with the channel: GetRobotRelease does not look at
  // channels_ and would go on serving them, and a new channel of the same name would inherit them.
  releases_.erase(req->channel_name());
  std::erase_if(bindings_, [&](const auto& b) { return b.second == req->channel_name(); });
  return grpc::Status::OK;
}

grpc::Status OtaServerFake::UnbindRobotChannel(grpc::ServerContext* ctx, const ota_server::UnbindRobotChannelReq* req,
                                               ota_server::UnbindRobotChannelResp*) {
  if (auto st = log_.Enter(ctx, "UnbindRobotChannel", *req); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  auto b = bindings_.find(req->robot_uuid());
  // The request must name the robot's current channel, so a late unbind from an old channel cannot
  // undo a newer binding.
  if (b == bindings_.end() || b->second != req->channel_name()) {
    return Missing("robot " + req->robot_uuid() + " is not bound to channel " + req->channel_name());
  }
  bindings_.erase(b);
  return grpc::Status::OK;
}

namespace {

// The local platform's instance: one earlier upgrade of the demo robot, so
// that its history has something to show.
Registrar ota_server_registrar("ota_server", [] {
  auto fake = std::make_unique<OtaServerFake>();
  ota_server::UpgradeHistory h;
  h.set_upgrade_uuid("5f0c2a1e-7d43-4b8e-9a61-2c7e0d4b1a90");
  h.set_robot_uuid(kDemoRobot);
  h.set_upgrade_time(1767225600);  // 2026-01-01 00:00:00 UTC
  // m points into h, so the package added through it lands in the entry. It is copied to the
  // success list only once complete, so both lists show nav-core 2.3.0.
  auto* m = h.add_modules_to_upgrade();
  m->set_name("navigation");
  auto* p = m->add_packages();
  p->set_name("nav-core");
  p->set_version("2.3.0");
  *h.add_modules_upgrade_success() = *m;
  fake->AddUpgradeHistory(h);
  return std::unique_ptr<grpc::Service>(std::move(fake));
});

}  // namespace

}  // namespace tallowin::platform::fakes
