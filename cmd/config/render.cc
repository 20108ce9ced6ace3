// config render: configuration rendered for one robot.
#include "cmd/config/config.h"

namespace tallowin::cmd {
namespace {

using namespace config;

Command renderCmd("render", "render robot", "render robot");
Command renderFile("file", "render config file of robot", "render config file of robot");
Command renderValues("values", "render values of robot", "render values of robot");

std::string fileId, robotId;

}  // namespace

void InitRenderCmd(Command* config) {
  renderFile.PersistentFlags().String(&fileId, "fileid", "f", "", "config file id");
  renderFile.MarkPersistentFlagRequired("fileid");
  for (Command* c : {&renderFile, &renderValues}) {
    c->PersistentFlags().String(&robotId, "robotid", "r", "", "robot id");
    c->MarkPersistentFlagRequired("robotid");
  }
  // The file identifier is parsed before the robot's.
  Handle(renderFile, [](std::ostream& out) {
    UUID file = ParseId(fileId);
    return cli::config_manage::GetRobotConfig(Context(), out, file, ParseId(robotId));
  });
  Handle(renderValues, [](std::ostream& out) {
    // Parsed first: a bad identifier prints nothing.
    UUID robot = ParseId(robotId);
    out << "values of robot " << robot.String() << "\n";
    return Error();
  });

  renderCmd.AddCommand({&renderFile, &renderValues});
  config->AddCommand(&renderCmd);
}

}  // namespace tallowin::cmd
