// libvantrel: the request/reply protocol of Vantrel's measuring instruments
// (PLQ and QMR force gauges, HQN instruments, WZK torque testers) over USB
// interrupt transfers, as plain functions on top of libusb-1.0.
//
// Every function that can fail returns an int status: 0 is success, a
// negative value is a libusb error code passed through unchanged, a positive
// value is a libvantrel_error. Nothing here throws or allocates on the heap;
// diagnostics go to standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <libusb.h>

#include "libvantrel_ids.h"

enum libvantrel_error : int {
  LIBVANTREL_SUCCESS = 0,
  LIBVANTREL_MALFORMED_REPLY = 1,  // reply did not echo the command or had the wrong length
  LIBVANTREL_DEVICE_BUSY = 2,      // busy marker, or a setting that was not echoed
  LIBVANTREL_TIMEOUT = 3,          // measuring state not reached in time
  LIBVANTREL_OUT_OF_RANGE = 4,     // argument outside what the command accepts
  LIBVANTREL_PARSE_ERROR = 5,      // "bus,address" text that cannot be parsed
};

enum libvantrel_unit : int {
  LIBVANTREL_UNIT_N = 0,
  LIBVANTREL_UNIT_cN = 1,
  LIBVANTREL_UNIT_kg = 2,
  LIBVANTREL_UNIT_g = 3,
  LIBVANTREL_UNIT_lb = 4,
  LIBVANTREL_UNIT_oz = 5,
};

enum libvantrel_measurement_mode : int {
  LIBVANTREL_MODE_STANDARD = 0,
  LIBVANTREL_MODE_PEAK = 1,
  LIBVANTREL_MODE_PEAK_MAX = 2,
  LIBVANTREL_MODE_PEAK_MIN = 3,
};

enum libvantrel_memory_mode : int {
  LIBVANTREL_MEM_MODE_DISABLED = 0,
  LIBVANTREL_MEM_MODE_SINGLE = 1,
  LIBVANTREL_MEM_MODE_CONTINUOUS = 2,
  LIBVANTREL_MEM_MODE_QUICK_CHECK = 3,
};

enum libvantrel_variant : int {
  LIBVANTREL_VARIANT_S10 = 0,
  LIBVANTREL_VARIANT_S20 = 1,
  LIBVANTREL_VARIANT_S30 = 2,
  LIBVANTREL_VARIANT_W30 = 3,
  LIBVANTREL_VARIANT_W40 = 4,
  LIBVANTREL_VARIANT_S50 = 5,
  LIBVANTREL_VARIANT_W20 = 6,
  LIBVANTREL_VARIANT_W10 = 7,
  LIBVANTREL_VARIANT_B10 = 16,
  LIBVANTREL_VARIANT_B20 = 17,
  LIBVANTREL_VARIANT_B30 = 18,
  LIBVANTREL_VARIANT_B50 = 21,
  LIBVANTREL_VARIANT_QMR_315 = 32,
  LIBVANTREL_VARIANT_HQN_200 = 64,
  LIBVANTREL_VARIANT_HQN_300 = 128,
  LIBVANTREL_VARIANT_WZK_200 = 256,
  LIBVANTREL_VARIANT_WZK_300 = 512,
};

// Device state: reply bytes 3, 4 and 5 of the state query, bit 0 of byte 3
// being the first field.
struct libvantrel_state {
  unsigned int dummy0 : 1;
  unsigned int upper_limit_exceeded : 1;
  unsigned int lower_limit_underrun : 1;
  unsigned int some_peak_mode_active : 1;
  unsigned int peak_plus_active : 1;
  unsigned int peak_minus_active : 1;
  unsigned int mem_running : 1;
  unsigned int dummy7 : 1;
  unsigned int dummy8 : 1;
  unsigned int dummy9 : 1;
  unsigned int overload : 1;
  unsigned int fracture : 1;
  unsigned int dummy12 : 1;
  unsigned int mem_active : 1;
  unsigned int mem_conti : 1;
  unsigned int dummy15 : 1;
  unsigned int grenz_option : 1;
  unsigned int dummy17 : 1;
  unsigned int dummy18 : 1;
  unsigned int dummy19 : 1;
  unsigned int dummy20 : 1;
  unsigned int dummy21 : 1;
  unsigned int dummy22 : 1;
  unsigned int measuring : 1;
};

union __libvantrel_state__ {
  libvantrel_state bits;
  unsigned int _int;
};

// The state as a 24-bit integer (byte 3 of the reply in the low byte), and back.
libvantrel_state libvantrel_state_from_int(unsigned int v);
unsigned int libvantrel_state_to_int(libvantrel_state s);

// One entry of a device list; dev == nullptr marks an empty slot.
struct vantrel_device_description {
  libusb_device* dev;
  char product[35];
  char serial_number[30];
};

// Transport constants.
constexpr int LIBVANTREL_INTERFACE = 0;
constexpr unsigned char LIBVANTREL_EP_OUT = 0x01;
constexpr unsigned char LIBVANTREL_EP_IN = 0x81;
constexpr int LIBVANTREL_RX_BUFFER_LEN = 256;
constexpr int LIBVANTREL_CLEAR_RX_LEN = 64;
constexpr int LIBVANTREL_LIST_LEN = 8;
constexpr int LIBVANTREL_MAX_STRAY_PACKETS = 3;
constexpr unsigned char LIBVANTREL_SAMPLE_PACKET = 0x02;
constexpr size_t LIBVANTREL_MAX_PACKET_SAMPLES = 19;   // largest packet streaming accepts
constexpr size_t LIBVANTREL_MAX_POLL_SAMPLES = 83;     // (256 - 5) / 3: what one receive buffer holds

extern int libvantrel_debug_level;

// ---- wire field decoders (little-endian)
uint16_t char_to_uint16(const unsigned char* p);
uint32_t char_to_uint24(const unsigned char* p);
int32_t char_to_int24(const unsigned char* p);

// ---- transport
int libvantrel_interrupt_transfer(libusb_device_handle* dev_handle, const char* funcname, unsigned char* out_buf,
                                  int send_len, unsigned int send_timeout, unsigned char* in_buf, int reply_len,
                                  unsigned int receive_timeout);
void libvantrel_clear_RX(libusb_device_handle* dev_handle, unsigned int timeout);
void print_buffer(const unsigned char* buf, int len);

// A device that discovery left out, or listed without its serial number
// ("*ERROR*"), and why.
struct libvantrel_discovery_problem {
  int bus, address;       // 0 when the problem concerns no one device
  const char* operation;  // "open", "claim interface", "get the device descriptor", "get the device list",
                          // "read the serial number"
  int error_code;         // libusb error code; a libvantrel one for the serial number
};
struct libvantrel_discovery_problems {
  libvantrel_discovery_problem entries[LIBVANTREL_LIST_LEN];
  int count;  // all problems met; only the first LIBVANTREL_LIST_LEN are in entries
};

// ---- discovery and opening
int libvantrel_get_device_list(libusb_context* ctx, vantrel_device_description* vantrel_devs, int length,
                               char read_serial);
// The same discovery; every device it leaves out for an error (descriptor,
// open, claim, also a claim refused because another program holds the
// device), every device it lists as "*ERROR*" because its serial number
// could not be read (a malformed or missing reply), and a failed device list
// are entered in problems.
int libvantrel_get_device_list_with_problems(libusb_context* ctx, vantrel_device_description* vantrel_devs,
                                             int length, char read_serial, libvantrel_discovery_problems* problems);
// The device list's header and one line per entry, as libvantrel_print_device_list prints them.
void libvantrel_print_device_entries(FILE* sink, const vantrel_device_description* devs, int n);
void libvantrel_free_device_list(vantrel_device_description* vantrel_devs, int length);
void libvantrel_print_device_list(FILE* sink, libusb_context* ctx);
int libvantrel_open_device(libusb_context* ctx, const char* serial_number, libusb_device_handle** h);
int libvantrel_open_device_with_id(libusb_context* ctx, int bus, int device, libusb_device_handle** h);
int libvantrel_open_if_not_opened(libusb_context* ctx, const char* serial_or_bus_id, libusb_device_handle** h);

// ---- names and debug output
const char* libvantrel_error_name(int error_code);
const char* libvantrel_unit_enum2str(libvantrel_unit unit);
int libvantrel_unit_str2enum(const char* str);  // a libvantrel_unit, or -1
void libvantrel_set_debug_level(int l);

// ---- identification and calibration data
int libvantrel_get_serial_number(libusb_device_handle* dev_handle, char* buf, size_t length);
int libvantrel_get_firmware(libusb_device_handle* dev_handle, int dev, char* buf, size_t length);
int libvantrel_get_variant(libusb_device_handle* dev_handle, char* buf, size_t length);
int libvantrel_get_next_calibration_date(libusb_device_handle* dev_handle, int* v);
int libvantrel_read_flash(libusb_device_handle* dev_handle, uint16_t adr, uint16_t* v);
int libvantrel_get_calibration_date(libusb_device_handle* dev_handle, uint16_t* v);
int libvantrel_get_calibration_number(libusb_device_handle* dev_handle, char* buf, size_t length);
int libvantrel_get_uncertainty(libusb_device_handle* dev_handle, double* v);
int libvantrel_get_digits(libusb_device_handle* dev_handle, int* v);
int libvantrel_get_resolution(libusb_device_handle* dev_handle, int* v);
int libvantrel_get_F_max(libusb_device_handle* dev_handle, int* fmax);

// ---- measured values and state
int libvantrel_get_value(libusb_device_handle* dev_handle, int* value);
int libvantrel_get_pos_peak(libusb_device_handle* dev_handle, int* peak);
int libvantrel_get_neg_peak(libusb_device_handle* dev_handle, int* peak);
int libvantrel_read_state(libusb_device_handle* dev_handle, libvantrel_state* state, unsigned int timeout);
void libvantrel_print_state(libvantrel_state state);

// ---- measuring control
int libvantrel_tare(libusb_device_handle* dev_handle);
int libvantrel_clear_pos_peak(libusb_device_handle* dev_handle);
int libvantrel_clear_neg_peak(libusb_device_handle* dev_handle);
int libvantrel_start_measurement(libusb_device_handle* dev_handle);
int libvantrel_stop_measurement(libusb_device_handle* dev_handle);
int libvantrel_set_mode(libusb_device_handle* dev_handle, libvantrel_measurement_mode mode);
int libvantrel_get_mode(libusb_device_handle* dev_handle, libvantrel_measurement_mode* mode);
int libvantrel_set_unit(libusb_device_handle* dev_handle, libvantrel_unit unit);
int libvantrel_get_unit(libusb_device_handle* dev_handle, libvantrel_unit* unit);
int libvantrel_set_upper_limit(libusb_device_handle* dev_handle, int limit);
int libvantrel_set_lower_limit(libusb_device_handle* dev_handle, int limit);
int libvantrel_get_upper_limit(libusb_device_handle* dev_handle, int* limit);
int libvantrel_get_lower_limit(libusb_device_handle* dev_handle, int* limit);
int libvantrel_set_peak_level(libusb_device_handle* dev_handle, int v);
int libvantrel_get_peak_level(libusb_device_handle* dev_handle, int* v);
int libvantrel_set_autostop(libusb_device_handle* dev_handle, int v);
int libvantrel_get_autostop(libusb_device_handle* dev_handle, int* v);
int libvantrel_set_key_lock(libusb_device_handle* dev_handle, char active);
int libvantrel_set_data_ratio(libusb_device_handle* dev_handle, int v);

// ---- streaming
int libvantrel_cyclic_measurement(libusb_device_handle* dev_handle, char enable, size_t length);
int libvantrel_poll_measurement(libusb_device_handle* dev_handle, int* buf, size_t length);
int libvantrel_poll_measurement_no_wait(libusb_device_handle* dev_handle, int* buf, size_t length,
                                        int* actual_num_values);
// The same, and the packet's counter (bytes 3 and 4, little-endian, counting
// the sample packets the instrument sent) in *packet_counter, or -1 when no
// packet was read. A gap in the counter means packets were lost on the way.
int libvantrel_poll_measurement_counted(libusb_device_handle* dev_handle, int* buf, size_t length,
                                        int* actual_num_values, int* packet_counter);

// ---- value memory
int libvantrel_set_mem_mode(libusb_device_handle* dev_handle, libvantrel_memory_mode mode);
int libvantrel_get_mem_mode(libusb_device_handle* dev_handle, libvantrel_memory_mode* mode);
int libvantrel_get_mem_count(libusb_device_handle* dev_handle, int* v);
int libvantrel_read_memory(libusb_device_handle* dev_handle, int adr, int* mem_value);
int libvantrel_delete_memory(libusb_device_handle* dev_handle);
int libvantrel_get_mem_statistics(libusb_device_handle* dev_handle, int* stats, size_t length);

// ---- motor, buzzer, inputs and outputs, device
int libvantrel_start_motor_reference_run(libusb_device_handle* dev_handle, char start);
int libvantrel_set_motor_disable(libusb_device_handle* dev_handle, char disable);
int libvantrel_get_motor_enable(libusb_device_handle* dev_handle, char* v);
int libvantrel_set_buzzer_motor(libusb_device_handle* dev_handle, char state);
int libvantrel_get_buzzer_motor(libusb_device_handle* dev_handle, char* v);
int libvantrel_set_motor_start(libusb_device_handle* dev_handle, char start);
int libvantrel_set_motor_stopp(libusb_device_handle* dev_handle, char state);
int libvantrel_set_digout(libusb_device_handle* dev_handle, int v);
int libvantrel_get_digout(libusb_device_handle* dev_handle, int* v);
int libvantrel_get_digin(libusb_device_handle* dev_handle, int* v);
int libvantrel_sim_keypress(libusb_device_handle* dev_handle, unsigned char mask);
int libvantrel_restore_factory_defaults(libusb_device_handle* dev_handle);
int libvantrel_power_off(libusb_device_handle* dev_handle);
