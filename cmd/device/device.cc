// device init: reserved for setting this robot up for a customer.
#include "cmd/groups.h"

namespace tallowin::cmd {
namespace {

// Default of --customerId, so the variable holds well-formed UUID text even when the flag is left
// out.
const char* kNilUuid = "00000000-0000-0000-0000-000000000000";

Command deviceCmd("device", "Manage this device", "Manage this device");
Command initCmd("init", "Device Init",
                "Device Init\n\n"
                "Reserved for setting this robot up for a customer. In this version it does\n"
                "nothing: --customerId is accepted and not used, and the device is left as it is.");

std::string customerId;

void InitDeviceInit(Command* group) {
  // Both parameters are unnamed because neither is used; the parser still fills customerId, which
  // no code here reads.
  initCmd.handler = [](Command&, const std::vector<std::string>&) {};
  initCmd.Flags().String(&customerId, "customerId", "c", kNilUuid, "init robot with customerId");
  group->AddCommand(&initCmd);
}

}  // namespace

// Attaches the group to the root, then its one subcommand to the group.
void InitDevice(Command* root) {
  root->AddCommand(&deviceCmd);
  InitDeviceInit(&deviceCmd);
}

}  // namespace tallowin::cmd
