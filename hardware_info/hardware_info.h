// This machine's robot identity, read from the robot platform's closed
// hardware-information library liblumarok-hardware.so.3.
//
// The library is loaded when first needed, so the tool runs on machines
// without it; whatever needs it then fails with a clear error.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "robot-libs/utils/error.h"

namespace tallowin::hardware_info {

inline constexpr const char* kLibraryName = "liblumarok-hardware.so.3";

using Uuid = std::array<uint8_t, 16>;

// A library object; destroyed with the handle.
class HardwareInfo {
 public:
  HardwareInfo(HardwareInfo&& other) noexcept : obj(other.obj), api_(other.api_) { other.obj = nullptr; }
  HardwareInfo& operator=(HardwareInfo&& other) noexcept;
  HardwareInfo(const HardwareInfo&) = delete;
  HardwareInfo& operator=(const HardwareInfo&) = delete;
  ~HardwareInfo();

  Result<Uuid> GetUuid() const;
  Result<Uuid> GetHwUuid() const;
  Result<Uuid> GetRobotUuid() const;  // from the robot serial
  Result<Uuid> GetMachineId() const;
  Result<std::string> GetCpuSerialNumber() const;
  Result<std::string> GetVersionStr() const;
  Result<int> GetVersionCode() const;
  Result<std::string> GetBoardTypeStr() const;
  Result<int> GetBoardTypeCode() const;
  Result<std::string> GetRobotStatusStr() const;
  Result<int> GetRobotStatusCode() const;
  Result<std::string> GetHardwareInfo(const std::string& key) const;
  Result<bool> WriteUuid(const std::string& uuid) const;
  Result<bool> WriteSerial(const std::string& serial) const;
  Result<bool> WriteStatus(uint16_t status) const;

  void* obj = nullptr;

 private:
  friend Result<HardwareInfo> NewHardwareInfo();
  HardwareInfo(void* o, const void* api) : obj(o), api_(api) {}
  const void* api_ = nullptr;  // the loaded library that made obj
};

// Creates a library object (loading the library on first use).
Result<HardwareInfo> NewHardwareInfo();

// Hexadecimal text (either case) of exactly 16 bytes.
Result<Uuid> hexToUuid(const std::string& text);

// This robot's UUID as 36-character lower-case canonical text.
Result<std::string> GetRobotID();

// Loads the library from this path instead of by name (tests). Forgets a
// library loaded before.
void SetLibraryPathForTesting(const std::string& path);

}  // namespace tallowin::hardware_info
