#include "cmd/groups.h"

namespace tallowin::cmd {
namespace {

// The groups in registration order: a new group is one row here. Users see
// the root's children sorted by name whatever the order.
constexpr void (*const kGroups[])(Command* root) = {
    InitTree, InitAuth, InitDevice, InitRobot, InitRobots, InitOta, InitS3, InitConfigCmd, RegisterCumtomerCommand,
    InitEnv,
};

}  // namespace

Command* InitRoot() {
  static Command root("tallowin-cli", "tallowin-cli", "tallowin-cli");
  static bool built = false;
  if (built) return &root;
  built = true;
  for (auto attach : kGroups) attach(&root);
  return &root;
}

}  // namespace tallowin::cmd
