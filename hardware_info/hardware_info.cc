/*
 * Binds the hardware library's C functions at run time and wraps its objects in a handle that
 * reports failures as Result values. GetApi loads the library once under a lock and keeps the
 * outcome, good or bad; NewHardwareInfo then makes an object that remembers the table it came
 * from. A getter looks up its function in that table, calls it on the object and copies the text,
 * or passes it through hexToUuid. A failed load or a missing function therefore surfaces at the
 * call that needs it. The table must outlive its objects, so it is never freed.
 */
#include "hardware_info/hardware_info.h"

#include <dlfcn.h>
#include <uuid/uuid.h>

#include <cstring>
#include <mutex>

#include "robot-libs/utils/dynamic_library.h"

namespace tallowin::hardware_info {
namespace {

// The library's C interface.
using CreateFn = void* (*)();
using DestroyFn = void (*)(void*);
using TextFn = const char* (*)(void*);
using CodeFn = int (*)(void*);
using KeyTextFn = const char* (*)(void*, const char*);
using WriteTextFn = uint8_t (*)(void*, const char*);
using WriteStatusFn = uint8_t (*)(void*, uint16_t);

// One load attempt: either load_error is set and the functions stay null, or handle is set and a
// function left null is caught in Function.
struct Api {
  void* handle = nullptr;
  Error load_error;
  CreateFn create = nullptr;
  DestroyFn destroy = nullptr;
  TextFn get_uuid = nullptr, get_hw_uuid = nullptr, get_robot_sn = nullptr, get_machine_id = nullptr,
         get_cpu_serial_number = nullptr, get_robot_version = nullptr, get_board_type = nullptr,
         get_robot_status = nullptr;
  CodeFn get_robot_version_code = nullptr, get_board_type_code = nullptr, get_robot_status_code = nullptr;
  KeyTextFn get_hardware_info = nullptr;
  // The library's own spellings (HW_FUNCTION names the symbol after the field).
  WriteTextFn writeUuid = nullptr, writeSerial = nullptr;  // NOLINT(readability-identifier-naming)
  WriteStatusFn writeRobotStatus = nullptr;                // NOLINT(readability-identifier-naming)
};

// Guards library_path and loaded, not the table behind loaded: that is filled before it is
// published and not changed afterwards, so callers read it without the lock.
std::mutex mu;
std::string library_path = kLibraryName;
Api* loaded = nullptr;  // kept for the whole process once loaded

const Api& GetApi() {
  std::lock_guard<std::mutex> lock(mu);
  if (loaded != nullptr) return *loaded;
  auto* api = new Api;
  ::dlerror();
  // RTLD_NOW resolves the library's undefined symbols here, so an unmet one fails the load rather
  // than a later call; RTLD_LOCAL keeps its symbols out of the lookup of libraries loaded
  // afterwards.
  api->handle = ::dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (api->handle == nullptr) {
    const char* why = ::dlerror();
    api->load_error = Errorf("the hardware-information library %s is not available on this machine: %s", kLibraryName,
                             why != nullptr ? why : "cannot be loaded");
  } else {
    void* h = api->handle;
    Bind(h, "LumarokHardwareInformation_create", api->create);
    Bind(h, "LumarokHardwareInformation_destroy", api->destroy);
    Bind(h, "LumarokHardwareInformation_get_uuid", api->get_uuid);
    Bind(h, "LumarokHardwareInformation_get_hw_uuid", api->get_hw_uuid);
    Bind(h, "LumarokHardwareInformation_get_robot_sn", api->get_robot_sn);
    Bind(h, "LumarokHardwareInformation_get_machine_id", api->get_machine_id);
    Bind(h, "LumarokHardwareInformation_get_cpu_serial_number", api->get_cpu_serial_number);
    Bind(h, "LumarokHardwareInformation_get_robot_version", api->get_robot_version);
    Bind(h, "LumarokHardwareInformation_get_robot_version_code", api->get_robot_version_code);
    Bind(h, "LumarokHardwareInformation_get_board_type", api->get_board_type);
    Bind(h, "LumarokHardwareInformation_get_board_type_code", api->get_board_type_code);
    Bind(h, "LumarokHardwareInformation_get_robot_status", api->get_robot_status);
    Bind(h, "LumarokHardwareInformation_get_robot_status_code", api->get_robot_status_code);
    Bind(h, "LumarokHardwareInformation_get_hardware_info", api->get_hardware_info);
    Bind(h, "LumarokHardwareInformation_writeUuid", api->writeUuid);
    Bind(h, "LumarokHardwareInformation_writeSerial", api->writeSerial);
    Bind(h, "LumarokHardwareInformation_writeRobotStatus", api->writeRobotStatus);
  }
  // A failed load is stored too: later calls get the same error without another attempt until the
  // path is set again.
  loaded = api;
  return *api;
}

// A function of the library, or why it cannot be used.
template <typename F>
Result<F> Function(const Api& api, F Api::*member, const char* name) {
  // Checked first, since after a failed load the pointers are all null and the missing-function
  // message would hide the real cause.
  if (api.load_error) return api.load_error;
  F fn = api.*member;
  if (fn == nullptr) {
    return Errorf("the hardware-information library %s has no function %s", kLibraryName, name);
  }
  return fn;
}

// The field name doubles as the symbol's ending in error messages: create reads
// LumarokHardwareInformation_create. Fields in Api must keep the library's spelling for this to
// hold.
#define HW_FUNCTION(api, field) Function(api, &Api::field, "LumarokHardwareInformation_" #field)

// Returned texts are copied at once; an absent text reads as empty.
std::string Copy(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// A C copy for the library, which may keep it: never released here.
const char* CCopy(const std::string& text) { return ::strdup(text.c_str()); }

Result<std::string> Text(const Api& api, TextFn Api::*member, const char* name, void* obj) {
  auto fn = Function(api, member, name);
  if (!fn.ok()) return fn.error();
  return Copy((*fn)(obj));
}

Result<int> Code(const Api& api, CodeFn Api::*member, const char* name, void* obj) {
  auto fn = Function(api, member, name);
  if (!fn.ok()) return fn.error();
  return (*fn)(obj);
}

// An absent text becomes empty in Text and then fails in hexToUuid with 0 bytes, so a missing UUID
// is an error where a missing plain text is just empty.
Result<Uuid> UuidOf(const Api& api, TextFn Api::*member, const char* name, void* obj) {
  auto text = Text(api, member, name, obj);
  if (!text.ok()) return text.error();
  return hexToUuid(*text);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

#define HW_API (*static_cast<const Api*>(api_))
#define HW_TEXT(field) Text(HW_API, &Api::field, "LumarokHardwareInformation_" #field, obj)
#define HW_CODE(field) Code(HW_API, &Api::field, "LumarokHardwareInformation_" #field, obj)
#define HW_UUID(field) UuidOf(HW_API, &Api::field, "LumarokHardwareInformation_" #field, obj)

HardwareInfo& HardwareInfo::operator=(HardwareInfo&& other) noexcept {
  if (this != &other) {
    // Takes over the current object so that it is destroyed, through its own table, when this
    // block ends; the two handles may come from different loads of the library.
    HardwareInfo old(obj, api_);
    obj = other.obj;
    api_ = other.api_;
    // Only one handle may own the object, or it would be destroyed twice.
    other.obj = nullptr;
  }
  return *this;
}

HardwareInfo::~HardwareInfo() {
  if (obj != nullptr) HW_API.destroy(obj);  // bound: checked when obj was made
}

Result<HardwareInfo> NewHardwareInfo() {
  const Api& api = GetApi();
  auto create = HW_FUNCTION(api, create);
  if (!create.ok()) return create.error();
  // An object that could not be destroyed again is not made at all.
  auto destroy = HW_FUNCTION(api, destroy);
  if (!destroy.ok()) return destroy.error();
  void* obj = (*create)();
  if (obj == nullptr) return Error("LumarokHardwareInformation_create returned no object");
  return HardwareInfo(obj, &api);
}

Result<Uuid> HardwareInfo::GetUuid() const { return HW_UUID(get_uuid); }
Result<Uuid> HardwareInfo::GetHwUuid() const { return HW_UUID(get_hw_uuid); }
Result<Uuid> HardwareInfo::GetRobotUuid() const { return HW_UUID(get_robot_sn); }
Result<Uuid> HardwareInfo::GetMachineId() const { return HW_UUID(get_machine_id); }
Result<std::string> HardwareInfo::GetCpuSerialNumber() const { return HW_TEXT(get_cpu_serial_number); }
Result<std::string> HardwareInfo::GetVersionStr() const { return HW_TEXT(get_robot_version); }
Result<int> HardwareInfo::GetVersionCode() const { return HW_CODE(get_robot_version_code); }
Result<std::string> HardwareInfo::GetBoardTypeStr() const { return HW_TEXT(get_board_type); }
Result<int> HardwareInfo::GetBoardTypeCode() const { return HW_CODE(get_board_type_code); }
Result<std::string> HardwareInfo::GetRobotStatusStr() const { return HW_TEXT(get_robot_status); }
Result<int> HardwareInfo::GetRobotStatusCode() const { return HW_CODE(get_robot_status_code); }

Result<std::string> HardwareInfo::GetHardwareInfo(const std::string& key) const {
  auto fn = HW_FUNCTION(HW_API, get_hardware_info);
  if (!fn.ok()) return fn.error();
  return Copy((*fn)(obj, CCopy(key)));
}

// Two kinds of failure stay apart: an error means the function could not be called, false means
// the library was called and answered 0.
Result<bool> HardwareInfo::WriteUuid(const std::string& uuid) const {
  auto fn = HW_FUNCTION(HW_API, writeUuid);
  if (!fn.ok()) return fn.error();
  return (*fn)(obj, CCopy(uuid)) != 0;
}

Result<bool> HardwareInfo::WriteSerial(const std::string& serial) const {
  auto fn = HW_FUNCTION(HW_API, writeSerial);
  if (!fn.ok()) return fn.error();
  return (*fn)(obj, CCopy(serial)) != 0;
}

Result<bool> HardwareInfo::WriteStatus(uint16_t status) const {
  auto fn = HW_FUNCTION(HW_API, writeRobotStatus);
  if (!fn.ok()) return fn.error();
  return (*fn)(obj, status) != 0;
}

// Dashes are not accepted: canonical 36-character text has an even length but fails with byte 0x2d
// at offset 8. Digits are checked before the total length, so 30 good digits report 15 bytes and
// empty text reports 0.
Result<Uuid> hexToUuid(const std::string& text) {
  if (text.size() % 2 != 0) return Errorf("invalid hexadecimal UUID: odd length %zu", text.size());
  std::string bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) {
      size_t at = hi < 0 ? i : i + 1;
      return Errorf("invalid hexadecimal UUID: byte 0x%02x at offset %zu", static_cast<unsigned char>(text[at]), at);
    }
    // The first digit is the high half: 3f gives 3 * 16 + 15 = 63.
    bytes += static_cast<char>(hi * 16 + lo);
  }
  if (bytes.size() != 16) return Errorf("invalid UUID (got %d bytes)", static_cast<int>(bytes.size()));
  Uuid u;
  std::memcpy(u.data(), bytes.data(), 16);
  return u;
}

Result<std::string> GetRobotID() {
  auto info = NewHardwareInfo();
  if (!info.ok()) return info.error();
  auto uuid = info->GetUuid();
  if (!uuid.ok()) return uuid.error();
  // Room for 36 characters and the terminating null that uuid_unparse_lower writes.
  char text[37];
  uuid_unparse_lower(uuid->data(), text);
  return std::string(text);
}

void SetLibraryPathForTesting(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu);
  library_path = path;
  // The old table is dropped without being freed, because HardwareInfo objects made from it still
  // call destroy through it.
  loaded = nullptr;  // the old handle stays open: objects of it may live on
}

}  // namespace tallowin::hardware_info
