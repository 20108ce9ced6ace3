/* Stand-in for the robot platform's hardware-information library
 * (liblumarok-hardware.so.3), for the tests only. Its answers come from
 * environment variables that the test sets:
 *   LUMAROK_TEST_UUID, LUMAROK_TEST_HW_UUID, LUMAROK_TEST_ROBOT_SN,
 *   LUMAROK_TEST_MACHINE_ID, LUMAROK_TEST_CPU_SERIAL, LUMAROK_TEST_VERSION,
 *   LUMAROK_TEST_BOARD_TYPE, LUMAROK_TEST_STATUS (texts; unset gives NULL),
 *   LUMAROK_TEST_VERSION_CODE, LUMAROK_TEST_BOARD_TYPE_CODE,
 *   LUMAROK_TEST_STATUS_CODE (integers), LUMAROK_TEST_INFO_<key> (the answer
 *   of get_hardware_info for key), LUMAROK_TEST_CREATE_FAIL (create returns
 *   NULL when set), LUMAROK_TEST_WRITE_FAIL (the writes report failure).
 * lumarok_test_live_objects() counts objects created and not yet destroyed;
 * lumarok_test_last_write() gives the last text or status written.
 * Built with LUMAROK_TEST_WITHOUT_GET_UUID it lacks get_uuid. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct object {
  int magic;
};

static int live_objects;
static char last_write[256];

static const char* answer(const char* name) { return getenv(name); }

static int code(const char* name) {
  const char* v = getenv(name);
  return v ? atoi(v) : 0;
}

static uint8_t wrote(const char* text) {
  snprintf(last_write, sizeof last_write, "%s", text ? text : "");
  return getenv("LUMAROK_TEST_WRITE_FAIL") ? 0 : 1;
}

void* LumarokHardwareInformation_create(void) {
  if (getenv("LUMAROK_TEST_CREATE_FAIL")) return NULL;
  struct object* o = malloc(sizeof *o);
  o->magic = 0x4c554d;
  live_objects++;
  return o;
}

void LumarokHardwareInformation_destroy(void* obj) {
  struct object* o = obj;
  if (o && o->magic == 0x4c554d) {
    o->magic = 0;
    live_objects--;
    free(o);
  }
}

#ifndef LUMAROK_TEST_WITHOUT_GET_UUID
const char* LumarokHardwareInformation_get_uuid(void* obj) {
  (void)obj;
  return answer("LUMAROK_TEST_UUID");
}
#endif
const char* LumarokHardwareInformation_get_hw_uuid(void* obj) {
  (void)obj;
  return answer("LUMAROK_TEST_HW_UUID");
}
const char* LumarokHardwareInformation_get_robot_sn(void* obj) {
  (void)obj;
  return answer("LUMAROK_TEST_ROBOT_SN");
}
const char* LumarokHardwareInformation_get_machine_id(void* obj) {
  (void)obj;
  return answer("LUMAROK_TEST_MACHINE_ID");
}
const char* LumarokHardwareInformation_get_cpu_serial_number(void* obj) {
  (void)obj;
  return answer("LUMAROK_TEST_CPU_SERIAL");
}
const char* LumarokHardwareInformation_get_robot_version(void* obj) {
  (void)obj;
  return answer("LUMAROK_TEST_VERSION");
}
int LumarokHardwareInformation_get_robot_version_code(void* obj) {
  (void)obj;
  return code("LUMAROK_TEST_VERSION_CODE");
}
const char* LumarokHardwareInformation_get_board_type(void* obj) {
  (void)obj;
  return answer("LUMAROK_TEST_BOARD_TYPE");
}
int LumarokHardwareInformation_get_board_type_code(void* obj) {
  (void)obj;
  return code("LUMAROK_TEST_BOARD_TYPE_CODE");
}
const char* LumarokHardwareInformation_get_robot_status(void* obj) {
  (void)obj;
  return answer("LUMAROK_TEST_STATUS");
}
int LumarokHardwareInformation_get_robot_status_code(void* obj) {
  (void)obj;
  return code("LUMAROK_TEST_STATUS_CODE");
}

const char* LumarokHardwareInformation_get_hardware_info(void* obj, const char* key) {
  char name[128];
  (void)obj;
  snprintf(name, sizeof name, "LUMAROK_TEST_INFO_%s", key ? key : "");
  return getenv(name);
}

uint8_t LumarokHardwareInformation_writeUuid(void* obj, const char* uuid) {
  (void)obj;
  return wrote(uuid);
}
uint8_t LumarokHardwareInformation_writeSerial(void* obj, const char* serial) {
  (void)obj;
  return wrote(serial);
}
uint8_t LumarokHardwareInformation_writeRobotStatus(void* obj, uint16_t status) {
  char text[16];
  (void)obj;
  snprintf(text, sizeof text, "%u", (unsigned)status);
  return wrote(text);
}

int lumarok_test_live_objects(void) { return live_objects; }
const char* lumarok_test_last_write(void) { return last_write; }
