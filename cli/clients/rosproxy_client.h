// The robot middleware bridge, reached through the tunnel gateway: the
// caller's context carries the robot routing metadata (RobotCallContext).
//
// RobotProxyClient (generated) has one operation per method of
// rosproxy.RobotProxy, in the service's order; the streaming ones open the
// streams of rosproxy_streams.h. The tool calls GetCurMap, CancelAllTask,
// GetBuildMap, GetCurPath and GetLiftConfig. GetLiftConfigResp and
// UpdateLiftConfigReq carry the lift service's app secret: never log or
// print them unmasked.
#pragma once

#include "cli/clients/rosproxy_streams.h"
#include "cloud/rosproxy.client.h"
