// Every schema of this folder, added to protobuf's generated pool.
#pragma once

namespace tallowin::schemas {

// Adds every schema file to the generated pool: the groups utils, robot, the
// toolkit and cloud in that order, each file after the same-group files it
// imports (schemas/frame.h); later calls do nothing. Lookups by name (files, messages,
// fields, services, Any's type URLs) find a file only once it is added; a
// message's own descriptor adds its file on first use.
void RegisterAll();

}  // namespace tallowin::schemas
