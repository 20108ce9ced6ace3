// The robot's remote-shell service, reached through the tunnel gateway:
// PtyServiceClient with its full method names (generated), whose
// AttachSession opens an AttachSessionStream (pty_stream.h).
#pragma once

#include "cli/clients/pty_stream.h"
#include "cloud/robot_pty.client.h"
