// The binding to the hardware-information library, against the tests'
// stand-in library loaded by path.
#include "hardware_info/hardware_info.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tallowin::hardware_info {
namespace {

// The trailing slash matters, since file names are appended directly. kStandIn is built from this
// constant, so the two must keep this order.
const std::string kStandInDir = std::string(TALLOWIN_BINARY_DIR) + "/tests/stand-ins/hardware/";
const std::string kStandIn = kStandInDir + "liblumarok-hardware.so.3";

// The stand-in's own counters, from the same loaded copy the binding uses.
int LiveObjects() {
  // RTLD_NOLOAD gives a handle only when the library is already resident, so asking for the count
  // cannot load a fresh copy whose counters start over. The handle adds a reference, which dlclose
  // gives back.
  void* h = ::dlopen(kStandIn.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return -1;
  auto fn = reinterpret_cast<int (*)()>(::dlsym(h, "lumarok_test_live_objects"));
  int n = fn != nullptr ? fn() : -1;
  ::dlclose(h);
  return n;
}

std::string LastWrite() {
  void* h = ::dlopen(kStandIn.c_str(), RTLD_NOW | RTLD_NOLOAD);
  auto fn = reinterpret_cast<const char* (*)()>(::dlsym(h, "lumarok_test_last_write"));
  // The text belongs to the library, so it is copied into s before the handle is closed.
  std::string s = fn();
  ::dlclose(h);
  return s;
}

class HardwareInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLibraryPathForTesting(kStandIn); }
  void TearDown() override {
    // The environment belongs to the whole process, so a leftover failure switch would change the
    // outcome of the next test.
    for (const char* v : {"LUMAROK_TEST_UUID", "LUMAROK_TEST_CREATE_FAIL", "LUMAROK_TEST_WRITE_FAIL"}) ::unsetenv(v);
    SetLibraryPathForTesting(kLibraryName);
  }
};

TEST_F(HardwareInfoTest, RobotIdFromLibraryText) {
  struct Case {
    const char* text;  // nullptr: the library gives no text
    std::string want;  // the id, or the start of the error
  } cases[] = {
      {"0123456789abcdef0123456789ABCDEF", "01234567-89ab-cdef-0123-456789abcdef"},
      {"A1B2C3D4E5F60718293A4B5C6D7E8F90", "a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90"},
      {"0123456789abcdef0123456789abcd", "invalid UUID (got 15 bytes)"},
      {"0123456789abcdef0123456789abcdef00", "invalid UUID (got 17 bytes)"},
      {"", "invalid UUID (got 0 bytes)"},
      {nullptr, "invalid UUID (got 0 bytes)"},
      {"0123456789abcdef0123456789abcdeg", "invalid hexadecimal UUID"},
      {"0123456789abcdef0123456789abcde", "invalid hexadecimal UUID"},
  };
  // The length error counts bytes, two digits each: 30 digits give 15 and 34 give 17. An odd count
  // such as 31 digits fails as bad hexadecimal instead, like the letter g within 32 digits. Unset
  // and empty text both count as 0 bytes.
  for (const auto& c : cases) {
    if (c.text != nullptr) {
      ::setenv("LUMAROK_TEST_UUID", c.text, 1);
    } else {
      ::unsetenv("LUMAROK_TEST_UUID");
    }
    auto id = GetRobotID();
    std::string got = id.ok() ? *id : id.error().message();
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << (c.text ? c.text : "(null)");
    // This holds after failures too. A count of -1 would also fail here, so the library must still
    // be resident once GetRobotID has returned.
    EXPECT_EQ(LiveObjects(), 0) << "the library object was not destroyed";
  }
}

// The values set here differ from getter to getter, so a method bound to the wrong function
// returns something that does not match.
TEST_F(HardwareInfoTest, EachMethodCallsItsFunction) {
  ::setenv("LUMAROK_TEST_HW_UUID", "11111111111111111111111111111111", 1);
  ::setenv("LUMAROK_TEST_ROBOT_SN", "22222222222222222222222222222222", 1);
  ::setenv("LUMAROK_TEST_MACHINE_ID", "33333333333333333333333333333333", 1);
  ::setenv("LUMAROK_TEST_CPU_SERIAL", "cpu-7", 1);
  ::setenv("LUMAROK_TEST_VERSION", "v4.2", 1);
  ::setenv("LUMAROK_TEST_VERSION_CODE", "42", 1);
  ::setenv("LUMAROK_TEST_BOARD_TYPE", "board-b", 1);
  ::setenv("LUMAROK_TEST_BOARD_TYPE_CODE", "7", 1);
  ::setenv("LUMAROK_TEST_STATUS", "ready", 1);
  ::setenv("LUMAROK_TEST_STATUS_CODE", "3", 1);
  ::setenv("LUMAROK_TEST_INFO_lidar", "lidar-x", 1);
  {
    auto info = NewHardwareInfo();
    ASSERT_TRUE(info.ok()) << info.error().message();
    EXPECT_EQ(LiveObjects(), 1);
    EXPECT_EQ((*info->GetHwUuid())[0], 0x11);
    EXPECT_EQ((*info->GetRobotUuid())[0], 0x22);
    EXPECT_EQ((*info->GetMachineId())[15], 0x33);
    EXPECT_EQ(*info->GetCpuSerialNumber(), "cpu-7");
    EXPECT_EQ(*info->GetVersionStr(), "v4.2");
    EXPECT_EQ(*info->GetVersionCode(), 42);
    EXPECT_EQ(*info->GetBoardTypeStr(), "board-b");
    EXPECT_EQ(*info->GetBoardTypeCode(), 7);
    EXPECT_EQ(*info->GetRobotStatusStr(), "ready");
    EXPECT_EQ(*info->GetRobotStatusCode(), 3);
    EXPECT_EQ(*info->GetHardwareInfo("lidar"), "lidar-x");
    EXPECT_EQ(*info->GetHardwareInfo("absent"), "");

    EXPECT_TRUE(*info->WriteUuid("u-1"));
    EXPECT_EQ(LastWrite(), "u-1");
    EXPECT_TRUE(*info->WriteSerial("s-2"));
    EXPECT_EQ(LastWrite(), "s-2");
    ::setenv("LUMAROK_TEST_WRITE_FAIL", "1", 1);
    // A refused write is a successful call holding false, not an error result. LastWrite still
    // shows 65535, so the value reached the library before it was refused.
    EXPECT_FALSE(*info->WriteStatus(65535));
    EXPECT_EQ(LastWrite(), "65535");

    // Moving hands over the library object: the count stays 1 while both wrappers exist, and is 0
    // once the scope ends.
    HardwareInfo moved = std::move(*info);
    EXPECT_EQ(LiveObjects(), 1);
  }
  EXPECT_EQ(LiveObjects(), 0);
}

TEST_F(HardwareInfoTest, LibraryMissingBrokenOrRefusing) {
  ::setenv("LUMAROK_TEST_CREATE_FAIL", "1", 1);
  EXPECT_EQ(GetRobotID().error().message(), "LumarokHardwareInformation_create returned no object");
  ::unsetenv("LUMAROK_TEST_CREATE_FAIL");

  // This library loads but lacks a needed function, and the error has to name that function.
  SetLibraryPathForTesting(kStandInDir + "liblumarok-hardware-partial.so");
  auto partial = GetRobotID();
  ASSERT_FALSE(partial.ok());
  EXPECT_NE(partial.error().message().find("has no function LumarokHardwareInformation_get_uuid"), std::string::npos);

  SetLibraryPathForTesting(kStandInDir + "absent/liblumarok-hardware.so.3");
  auto missing = NewHardwareInfo();
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message().find("liblumarok-hardware.so.3 is not available on this machine"),
            std::string::npos);
}

}  // namespace
}  // namespace tallowin::hardware_info
