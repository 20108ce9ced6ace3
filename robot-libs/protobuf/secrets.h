// Fields whose values are secrets. Every printed or logged form of a
// message (the one-line text form, both JSON forms unless a caller writing a
// data file opts out) writes "***" in place of a set secret field.
#pragma once

#include <google/protobuf/descriptor.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tallowin {

// The mask written in place of a secret value.
inline constexpr const char kSecretMask[] = "***";

// Adds a field by its full name ("lift_system.LiftSystemConfig.wl_app_secret").
// Safe to call from static initialisers and from any thread.
void RegisterSecretField(const std::string& full_name);

// True when the field's full name is registered.
bool IsSecretField(const google::protobuf::FieldDescriptor* field);

// The registered full names, in registration order.
std::vector<std::string> SecretFields();

// Counts registrations; printers cache what they derive from the list and
// rebuild it when this changes.
uint64_t SecretFieldsGeneration();

}  // namespace tallowin
