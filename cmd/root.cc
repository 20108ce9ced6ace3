#include "cmd/groups.h"

namespace tallowin::cmd {

// Groups still being built are linked in when they exist.
__attribute__((weak)) void InitTree(Command* root);
__attribute__((weak)) void InitAuth(Command* root);
__attribute__((weak)) void InitDevice(Command* root);

Command* InitRoot() {
  static Command root("tallowin-cli", "tallowin-cli", "tallowin-cli");
  static bool built = false;
  if (built) return &root;
  built = true;
  // Registration order; users see the children sorted by name.
  if (InitTree) InitTree(&root);
  if (InitAuth) InitAuth(&root);
  if (InitDevice) InitDevice(&root);
  InitEnv(&root);
  return &root;
}

}  // namespace tallowin::cmd
