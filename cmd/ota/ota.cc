// ota: module packages, releases, channels, robot-channel bindings and
// upgrade history on the cloud OTA service, and installing the channel's
// release on this machine through the robot's local installer.

#include "cli/ota/ota.h"

#include <algorithm>
#include <ctime>
#include <source_location>
#include <string>
#include <vector>

#include "cmd/groups.h"
#include "robot-libs/log/log.h"
#include "robot-libs/protobuf/json.h"
#include "robot-libs/utils/fatal.h"
#include "robot-libs/utils/text.h"

namespace tallowin::cmd {
namespace {

namespace ops = cli::ota;
using Args = std::vector<std::string>;

// The heading of a table with three 50-wide columns takes 2 + 50 + 3 + 50 + 3 + 50 + 1 = 159
// characters, so this rule runs just past its end.
const std::string kTableRule(162, '-');
const std::string kHistoryRule(178, '-');

// Logs a complaint and ends the command with a failure status. The log line
// carries the handler's location.
[[noreturn]] void Fail(const std::string& text, std::source_location loc = std::source_location::current()) {
  // The default for loc is evaluated where Fail is called. Helpers such as Checked and RobotOr
  // take a loc of their own and hand it on, so the log names their caller and not the helper.
  log::PrintlnAt(loc, text);
  // The text is empty because the message has already been logged on the line above.
  tallowin::Fatal("");
}

// --- Output ----------------------------------------------------------------

void Print(Command& cmd, const std::string& text) { cmd.OutOrStdout() << text << std::flush; }

// Collects pointers, not copies, so the modules must outlive the call; they belong to the response
// the caller holds. A list that cannot be turned into JSON ends the command.
std::string ModulesJson(const google::protobuf::RepeatedPtrField<ota_server::Module>& modules) {
  std::vector<const google::protobuf::Message*> list;
  for (const auto& m : modules) list.push_back(&m);
  return Must(ToPlainJsonList(list));
}

// --- Connections and calls ---------------------------------------------------

// A connection that cannot be made ends the command with its error.
std::unique_ptr<cli::clients::OtaServerClient> OtaClient() { return Must(ops::NewOtaClient()); }
std::unique_ptr<cli::clients::RobotOtaServerClient> InstallerClient() { return Must(ops::NewInstallerClient()); }

// The result of a call, or the logged failure.
template <typename T>
T Checked(cli::clients::CallResult<T> r, std::source_location loc = std::source_location::current()) {
  // Fail does not return, so past this line the result holds a value, and callers can use it
  // without a test of their own. Callers that need only the success drop it.
  if (!r.ok()) Fail("err: " + r.error().message(), loc);
  return std::move(r.value());
}

// args[index] when given, else this machine's robot.
std::string RobotOr(const Args& args, size_t index, std::source_location loc = std::source_location::current()) {
  // The index is the robot's place among the arguments: 0 where it is the only one, 1 where a
  // channel name comes before it.
  auto id = ops::RobotOrThisMachine(args, index);
  if (!id.ok()) Fail("err : " + id.error().message(), loc);
  return *id;
}

const cli::clients::CallContext kPlainCall{};

// The arguments go into text fields of the requests, which hold UTF-8 only.
command::Handler TextArgs(void (*handler)(Command&, const Args&)) {
  return [handler](Command& cmd, const Args& args) {
    // Every argument is tested before the handler starts, and so before a connection is made. The
    // message counts from 1: if the second of two arguments is bad, i is 1 and it says argument 2.
    for (size_t i = 0; i < args.size(); ++i) {
      if (!ValidUtf8(args[i])) Fail("args must be UTF-8 text: argument " + std::to_string(i + 1) + " is not");
    }
    handler(cmd, args);
  };
}

// --- Commands ----------------------------------------------------------------

std::string moduleType;

Command otaCmd("ota", "Call ota command", "Call ota command");
Command updateCmd("update", "Update module version", "Update module version");
Command createReleaseCmd("create-release", "Create release", "Create release");
Command getRobotReleaseCmd("get-robot-release", "Get robot Release",
                           "Get robot Release, args is optional which is robot uuid");
Command createChannelCmd(
    "create-channel", "Create channel",
    "Create channel, args is json, like "
    "'{\"default_branch\":\"branch_name\",\"channel_name\":\"channel_name\",\"modules\":[{\"module\":\"module1\","
    "\"branch\":\"branch1\"},{\"module\":\"module2\",\"branch\":\"branch2\"}]}'");
Command bindRobotChannelCmd("bind-robot-channel", "Bind robot channel",
                            "Bind robot channel, args one is channel name, args two is optional which is robot uuid");
Command getRobotUpgradeHisCmd("get-robot-upgrade-his", "Get robot upgrade his",
                              "Get robot upgrade his, args is optional which is robot uuid");
Command installCmd("install", "Install channel release immediately", "Install channel release immediately");
Command unbindRobotChannelCmd(
    "unbind-robot-channel", "Unbind robot channel",
    "Unbind robot channel, args one is channel name, args two is optional which is robot uuid");
Command channelListCmd("channel-list", "Get channel list", "Get channel list");
Command deleteChannelCmd("delete-channel", "Delete channel, args is channel name",
                         "Delete channel, args is channel name");

// Like the other handlers here, it makes its connection before looking at the arguments, so with
// no connection that error is reported even when the arguments are wrong too.
void Update(Command&, const Args& args) {
  auto client = OtaClient();
  log::Println("size is:", args.size());
  // Three fixed arguments are followed by pairs, so the count has to be odd: 3 passes with no
  // packages, 5 carries one pair, and 4 is refused because a package name would lack its version.
  if (args.size() < 3 || args.size() % 2 == 0) {
    Fail("args count must be 3 or more and odd: module, branch, default branch, then package name and version pairs");
  }
  // --module-type is not marked required, so a flag left out reaches this lookup as empty text. An
  // error from it ends the command before the request is built.
  auto type = ops::ModuleTypeOf(moduleType);
  if (!type.ok()) Fail(type.error().message());
  Checked(client->UpdatePackage(kPlainCall, ops::UpdatePackageRequest(args, *type)));
}

void CreateRelease(Command&, const Args& args) {
  auto client = OtaClient();
  if (args.size() != 1) Fail("args count must be 1");
  ota_server::CreateReleaseReq req;
  req.set_channel_name(args[0]);
  // The version is the local time to the second, its last part being 090507 at 9:05:07. Two
  // releases made within the same second get the same version text.
  req.set_version(LocalTime(std::time(nullptr), "%Y%m%d-%H%M%S"));
  Checked(client->CreateRelease(kPlainCall, req));
}

void GetRobotRelease(Command& cmd, const Args& args) {
  auto client = OtaClient();
  if (args.size() > 1) Fail("args count must be 1 or 0");
  ota_server::GetRobotReleaseReq req;
  req.set_robot_uuid(RobotOr(args, 0));
  auto rel = Checked(client->GetRobotRelease(kPlainCall, req));
  std::string out = "Channel Name: " + rel.channel_name() + "\n";
  out += "Release Version: " + rel.version() + "\n";
  out += "| " + PadRight("ModuleName", 50) + " | " + PadRight("Version", 50) + " | " + PadRight("Package Names", 50) +
         " \n";
  out += kTableRule + "\n";
  // One row is printed for each package, not for each module, so a module without packages does
  // not appear at all.
  for (const auto& m : rel.modules()) {
    for (int i = 0; i < m.packages_size(); ++i) {
      const auto& p = m.packages(i);
      // The module's name stands only on its first package's row. Later rows put two spaces and 50
      // blanks in its place, the same 52 characters, so the version column stays aligned.
      out += (i == 0 ? "| " + PadRight(m.name(), 50) : "  " + PadRight("", 50)) + " | " + PadRight(p.version(), 50) +
             " | " + p.name() + " \n";
    }
  }
  Print(cmd, out);
}

void CreateChannel(Command&, const Args& args) {
  auto client = OtaClient();
  // Only the first argument is parsed, so the JSON must reach the program as one quoted argument;
  // further ones are accepted and not read.
  if (args.empty()) Fail("args count must be 1 or more: the channel json first");
  auto req = ops::ParseChannel(args[0]);
  // Malformed JSON stops here, before CreateChannel is called.
  if (!req.ok()) Fail("Error parsing JSON: " + req.error().message());
  Checked(client->CreateChannel(kPlainCall, *req));
  log::Println("create channel success");
}

// bind-robot-channel and unbind-robot-channel: the channel, then the robot
// (this machine's when not given).
template <typename Req, typename Resp>
void RobotChannel(
    const Args& args,
    cli::clients::CallResult<Resp> (cli::clients::OtaServerClient::*call)(const cli::clients::CallContext&, const Req&),
    const char* done) {
  // The body of both bind and unbind, which differ only in the client method passed as `call` and
  // the closing message. Req and Resp are deduced from that method's signature, so a new caller
  // needs no explicit template arguments.
  auto client = OtaClient();
  if (args.size() != 1 && args.size() != 2) Fail("args count must be 2 or 1");
  Req req;
  req.set_channel_name(args[0]);
  req.set_robot_uuid(RobotOr(args, 1));
  // `call` points to a member function, so it needs an object on its left, and the inner
  // parentheses are required because a call binds tighter than `.*`. The success message is
  // reached only if this returns.
  Checked(((*client).*call)(kPlainCall, req));
  log::Println(done);
}

void BindRobotChannel(Command&, const Args& args) {
  RobotChannel(args, &cli::clients::OtaServerClient::RobotChannelAssociation, "bind robot channel success");
}

void GetRobotUpgradeHis(Command& cmd, const Args& args) {
  auto client = OtaClient();
  if (args.size() > 1) Fail("args count must be 1 or 0");
  ota_server::GetUpgradeHistoryReq req;
  req.set_robot_uuid(RobotOr(args, 0));
  auto resp = Checked(client->GetUpgradeHistory(kPlainCall, req));
  // The heading spreads over several lines because the three module lists are printed as JSON,
  // each in a paragraph of its own, and do not fit in columns.
  std::string out =
      "| " + PadRight("upgrade_uuid", 50) + " | " + PadRight("robot_uuid", 50) + " | " + PadRight("upgrade_time", 20) +
      " \n| modules_to_upgrade \n| modules_upgrade_success \n| modules_upgrade_failed \n| fail_massage \n";
  out += kHistoryRule + "\n";
  for (const auto& h : resp.history()) {
    // The time takes 19 characters and its two line breaks make 21, already over the width of 20,
    // so there is nothing to pad. The breaks end the row and leave a blank line before the first
    // module list.
    out += "| " + PadRight(h.upgrade_uuid(), 50) + " | " + PadRight(h.robot_uuid(), 50) + " | " +
           PadRight(LocalTime(h.upgrade_time(), "%Y-%m-%d %H:%M:%S") + "\n\n", 20) + "| " +
           ModulesJson(h.modules_to_upgrade()) + "\n\n| " + ModulesJson(h.modules_upgrade_success()) + "\n\n| " +
           ModulesJson(h.modules_upgrade_failed()) + "\n\n| " + h.fail_message() + " \n";
    out += kHistoryRule + "\n";
  }
  Print(cmd, out);
}

// Talks to the installer through its own client, not to the cloud service, and takes no channel or
// robot: the request is sent empty.
void Install(Command&, const Args&) {
  auto client = InstallerClient();
  auto resp = Checked(client->Install(kPlainCall, robot_ota_server::InstallReq()));
  // Checked covers only a call that failed. The installer can also answer and report that the
  // installation did not succeed, so the result needs its own test.
  if (resp.result() != robot_ota_server::SUCCESS) Fail("install failed");
  log::Println("install success");
}

void UnbindRobotChannel(Command&, const Args& args) {
  RobotChannel(args, &cli::clients::OtaServerClient::UnbindRobotChannel, "unbind robot channel success");
}

void ChannelList(Command& cmd, const Args&) {
  auto client = OtaClient();
  auto resp = Checked(client->GetChannelList(kPlainCall, ota_server::GetChannelListReq()));
  std::string out = "| " + PadRight("Channel Name", 50) + " | " + PadRight("Default Branch", 50) + " | " +
                    PadRight("Module-Branch", 50) + " \n";
  out += kTableRule + "\n";
  for (const auto& c : resp.list()) {
    // Gathers all of a channel's module branches into one cell. Each entry ends with a line break
    // and 108 blanks, which is 2 + 50 + 3 + 50 + 3, the start of the third column, so the next
    // entry lines up under the first. A channel without modules leaves the cell empty.
    std::string branches;
    for (const auto& mb : c.module_branch())
      branches += mb.module_name() + ": " + mb.branch() + "\n" + PadRight("", 108);
    out += "| " + PadRight(c.channel_name(), 50) + " | " + PadRight(c.default_branch(), 50) + " | " + branches + " \n";
  }
  Print(cmd, out);
}

void DeleteChannel(Command&, const Args& args) {
  auto client = OtaClient();
  if (args.size() != 1) Fail("args count must be 1");
  ota_server::DelChannelReq req;
  req.set_channel_name(args[0]);
  // The response is dropped and nothing is printed, so success shows only in the exit status, as
  // with update's and create-release's own calls.
  Checked(client->DelChannel(kPlainCall, req));
}

}  // namespace

void InitOta(Command* root) {
  // Handlers that put arguments into requests are wrapped in TextArgs. Install and ChannelList
  // ignore their arguments and are set directly; a new handler that reads its arguments needs the
  // wrapper.
  updateCmd.handler = TextArgs(Update);
  updateCmd.PersistentFlags().String(&moduleType, "module-type", "t", "", "module type");
  createReleaseCmd.handler = TextArgs(CreateRelease);
  getRobotReleaseCmd.handler = TextArgs(GetRobotRelease);
  createChannelCmd.handler = TextArgs(CreateChannel);
  bindRobotChannelCmd.handler = TextArgs(BindRobotChannel);
  getRobotUpgradeHisCmd.handler = TextArgs(GetRobotUpgradeHis);
  installCmd.handler = Install;
  unbindRobotChannelCmd.handler = TextArgs(UnbindRobotChannel);
  channelListCmd.handler = ChannelList;
  deleteChannelCmd.handler = TextArgs(DeleteChannel);
  otaCmd.AddCommand({&updateCmd, &createReleaseCmd, &getRobotReleaseCmd, &createChannelCmd, &bindRobotChannelCmd,
                     &getRobotUpgradeHisCmd, &installCmd, &unbindRobotChannelCmd, &channelListCmd, &deleteChannelCmd});
  root->AddCommand(&otaCmd);
}

}  // namespace tallowin::cmd
