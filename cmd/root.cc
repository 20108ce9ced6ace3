#include "cmd/groups.h"

namespace tallowin::cmd {

Command* InitRoot() {
  static Command root("tallowin-cli", "tallowin-cli", "tallowin-cli");
  static bool built = false;
  if (built) return &root;
  built = true;
  // Registration order; users see the children sorted by name.
  InitTree(&root);
  InitAuth(&root);
  InitDevice(&root);
  InitRobot(&root);
  InitRobots(&root);
  InitOta(&root);
  InitS3(&root);
  InitConfigCmd(&root);
  InitEnv(&root);
  return &root;
}

}  // namespace tallowin::cmd
