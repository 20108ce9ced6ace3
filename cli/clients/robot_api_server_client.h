// The robot API server, reached on the ApiServer endpoint without robot
// routing metadata. Its client (generated, schemas/clients.cmake) has the one
// operation the tool calls, GetRobotInfos: an empty robotIds list is answered
// with every robot the server knows.
#pragma once

#include "cloud/robot_api_server.client.h"
