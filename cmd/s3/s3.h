// The s3 command group: data records of robot files in object storage.
#pragma once

#include "robot-libs/command/command.h"

namespace tallowin::cmd {

void InitS3(command::Command* root);  // s3

}  // namespace tallowin::cmd
