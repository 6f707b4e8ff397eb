// Command set of libvantrel: one function per device command, each building
// its request, running one exchange and decoding the reply.
#include <cstring>
#include <thread>
#include <chrono>

#include "libvantrel.h"

namespace {

// The send timeout limits the wait for the instrument to accept a request, and the reply timeout
// is the default wait for its answer. Commands that need a different wait pass their own value as
// the last argument.
constexpr unsigned int send_timeout_ms = 50;
constexpr unsigned int reply_timeout_ms = 4000;

// Request families.
constexpr unsigned char CMD_PARAMETER = 0x08;
constexpr unsigned char CMD_VALUE = 0x46;
constexpr unsigned char CMD_FLASH = 0x72;

// Command codes, the first byte of a request.
constexpr unsigned char CMD_CYCLIC = 0x01;
constexpr unsigned char CMD_SET_MODE = 0x04;
constexpr unsigned char CMD_GET_MODE = 0x05;
constexpr unsigned char CMD_READ_MEMORY = 0x06;
constexpr unsigned char CMD_DELETE_MEMORY = 0x07;
constexpr unsigned char CMD_MEMORY_STATISTICS = 0x09;
constexpr unsigned char CMD_POWER_OFF = 0x13;
constexpr unsigned char CMD_SIMULATE_KEYPRESS = 0x14;
constexpr unsigned char CMD_TARE_OR_CLEAR_PEAK = 0x15;
constexpr unsigned char CMD_FACTORY_DEFAULTS = 0x16;
constexpr unsigned char CMD_SET_LIMIT = 0x18;
constexpr unsigned char CMD_GET_LIMIT = 0x19;
constexpr unsigned char CMD_SET_UNIT = 0x1A;
constexpr unsigned char CMD_GET_UNIT = 0x1B;
constexpr unsigned char CMD_MEASUREMENT = 0x1C;
constexpr unsigned char CMD_SET_MEMORY_MODE = 0x1D;
constexpr unsigned char CMD_GET_MEMORY_MODE = 0x1E;
constexpr unsigned char CMD_SET_DIGITAL_OUT = 0x21;
constexpr unsigned char CMD_GET_DIGITAL_OUT = 0x22;
constexpr unsigned char CMD_SET_BUZZER_MOTOR = 0x25;
constexpr unsigned char CMD_GET_BUZZER_MOTOR = 0x26;
constexpr unsigned char CMD_GET_DIGITAL_IN = 0x27;
constexpr unsigned char CMD_SET_DATA_RATIO = 0x30;
constexpr unsigned char CMD_SET_PEAK_LEVEL = 0x31;
constexpr unsigned char CMD_GET_PEAK_LEVEL = 0x32;
constexpr unsigned char CMD_SET_AUTOSTOP = 0x33;
constexpr unsigned char CMD_GET_AUTOSTOP = 0x34;
constexpr unsigned char CMD_MOTOR_REFERENCE_RUN = 0x62;
constexpr unsigned char CMD_MOTOR_DISABLE = 0x63;
constexpr unsigned char CMD_MOTOR_START = 0x66;
constexpr unsigned char CMD_MOTOR_STOP = 0x67;
constexpr unsigned char CMD_KEY_LOCK = 0x68;

// Arguments of CMD_TARE_OR_CLEAR_PEAK and CMD_MEASUREMENT.
constexpr unsigned char TARE = 0x00;
constexpr unsigned char CLEAR_POS_PEAK = 0x01;
constexpr unsigned char CLEAR_NEG_PEAK = 0x02;
constexpr unsigned char MEASUREMENT_STOP = 0x00;
constexpr unsigned char MEASUREMENT_START = 0x01;
// The two cyclic values go into byte 2 of the CMD_CYCLIC request, where byte 3 carries the number
// of samples per packet.
constexpr unsigned char CYCLIC_ON = 0x02;
constexpr unsigned char CYCLIC_OFF = 0x00;
constexpr unsigned char CONFIRM = 0x01;  // the argument that carries out a destructive command
// A reply byte the instrument sends while it is busy with a previous command.
constexpr unsigned char BUSY = 0xFF;

// Parameter identifiers of the parameter query.
constexpr unsigned char PARAM_F_MAX = 2;
// Identifiers 0 and 1 have no constant because libvantrel_get_firmware passes its dev argument
// straight through as the identifier.
constexpr unsigned char PARAM_DIGITS = 3;
constexpr unsigned char PARAM_VARIANT = 4;
constexpr unsigned char PARAM_MEM_COUNT = 5;
constexpr unsigned char PARAM_SERIAL = 6;
constexpr unsigned char PARAM_NEXT_CAL_DATE = 7;
constexpr unsigned char PARAM_MOTOR_ENABLE = 15;
constexpr unsigned char PARAM_RESOLUTION = 16;

// Identifiers of the value query.
constexpr unsigned char VALUE_STATE = 2;
constexpr unsigned char VALUE_CURRENT = 3;
constexpr unsigned char VALUE_POS_PEAK = 4;
constexpr unsigned char VALUE_NEG_PEAK = 5;

// Flash words of the calibration data.
constexpr uint16_t FLASH_CAL_DATE = 0;
constexpr uint16_t FLASH_UNCERTAINTY = 1;  // four words
constexpr uint16_t FLASH_CAL_NUMBER = 5;   // up to twenty words
// Twenty words of two characters each, which occupy flash words 5 to 24.
constexpr size_t cal_number_max_len = 40;

// The longer wait applies to the check after a start or stop, the shorter one to the check that
// precedes a limit command.
constexpr int state_timeout_ms = 3000;
constexpr int limit_state_timeout_ms = 700;

// Byte 1 of a request is its own total length, and that byte is what sets the number of bytes
// sent. A request such as {0x46, 3, 3} therefore goes out as three bytes, and a wrong length byte
// would cut it short or read past the array. The reply array must hold at least reply_len bytes.
int exchange(libusb_device_handle* h, const char* fn, unsigned char* request, unsigned char* reply, int reply_len,
             unsigned int timeout = reply_timeout_ms) {
  return libvantrel_interrupt_transfer(h, fn, request, request[1], send_timeout_ms, reply, reply_len, timeout);
}

// 08 03 id -> 6-byte reply, result in bytes 3..5.
int parameter_query(libusb_device_handle* h, const char* fn, unsigned char id, unsigned char reply[6]) {
  unsigned char request[3] = {CMD_PARAMETER, 3, id};
  return exchange(h, fn, request, reply, 6);
}

// A 24-bit parameter whose value -1 is the busy marker; the marker is
// written to *v before busy is returned.
int parameter_int24(libusb_device_handle* h, const char* fn, unsigned char id, int* v) {
  unsigned char reply[6];
  const int r = parameter_query(h, fn, id, reply);
  // On a failed exchange *v keeps its old value, so a caller can tell this case from busy, where
  // *v is -1.
  if (r != 0) return r;
  *v = char_to_int24(reply + 3);
  // The reply bytes F4 01 00 decode to 500 and give success; FF FF FF decodes to -1 and gives
  // busy.
  return *v == -1 ? LIBVANTREL_DEVICE_BUSY : 0;
}

// 46 03 id -> 6-byte reply, signed 24-bit result in bytes 3..5.
int value_query(libusb_device_handle* h, const char* fn, unsigned char id, int* v) {
  // Unlike parameter_int24, this passes -1 on as an ordinary reading with status 0, because
  // measured values and peaks are signed.
  unsigned char request[3] = {CMD_VALUE, 3, id};
  unsigned char reply[6];
  const int r = exchange(h, fn, request, reply, 6);
  if (r != 0) return r;
  *v = char_to_int24(reply + 3);
  return 0;
}

// code 03 value -> 3-byte reply; the device echoes in byte 2 what it now
// holds, and a different byte means it did not take the setting.
int set_with_echo(libusb_device_handle* h, const char* fn, unsigned char code, unsigned char value,
                  unsigned int timeout = reply_timeout_ms) {
  unsigned char request[3] = {code, 3, value};
  unsigned char reply[3];
  const int r = exchange(h, fn, request, reply, 3, timeout);
  if (r != 0) return r;
  // Any mismatch is reported as busy, whether the device answered with its busy byte or with the
  // setting it kept.
  return reply[2] == value ? 0 : LIBVANTREL_DEVICE_BUSY;
}

// code 03 arg -> 3-byte reply whose content is not examined.
int command3(libusb_device_handle* h, const char* fn, unsigned char code, unsigned char arg,
             unsigned int timeout = reply_timeout_ms) {
  // A result of 0 means that a well-formed reply arrived. It says nothing about whether the
  // instrument carried the command out, so callers that need to know must query the state, as
  // start and stop do.
  unsigned char request[3] = {code, 3, arg};
  unsigned char reply[3];
  return exchange(h, fn, request, reply, 3, timeout);
}

// code 02 -> 3-byte reply, result in byte 2.
int get_byte(libusb_device_handle* h, const char* fn, unsigned char code, unsigned char* v) {
  unsigned char request[2] = {code, 2};
  unsigned char reply[3];
  const int r = exchange(h, fn, request, reply, 3);
  // *v is written only after a good exchange; the callers below hand in a local byte and copy it
  // out on success.
  if (r != 0) return r;
  *v = reply[2];
  return 0;
}

// Writes the low 24 bits in two's complement, low byte first: 1000 (0x3E8) becomes E8 03 00 and -2
// becomes FE FF FF. Values from -8388608 to 8388607 keep their meaning when char_to_int24 reads
// them back.
void put_int24(unsigned char* p, int v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
  p[2] = static_cast<unsigned char>((v >> 16) & 0xFF);
}

// A code without a name is not an error: it yields "unknown", so a model missing from the enum can
// still be described. The strings are literals and need no release.
const char* variant_name(int code) {
  switch (code) {
    case LIBVANTREL_VARIANT_S10: return "PLQ-S10";
    case LIBVANTREL_VARIANT_S20: return "PLQ-S20";
    case LIBVANTREL_VARIANT_S30: return "PLQ-S30";
    case LIBVANTREL_VARIANT_W30: return "QMR-W30";
    case LIBVANTREL_VARIANT_W40: return "QMR-W40";
    case LIBVANTREL_VARIANT_S50: return "PLQ-S50";
    case LIBVANTREL_VARIANT_W20: return "PLQ-W20";
    case LIBVANTREL_VARIANT_W10: return "QMR-W10";
    case LIBVANTREL_VARIANT_B10: return "PLQ-B10";
    case LIBVANTREL_VARIANT_B20: return "PLQ-B20";
    case LIBVANTREL_VARIANT_B30: return "PLQ-B30";
    case LIBVANTREL_VARIANT_B50: return "PLQ-B50";
    case LIBVANTREL_VARIANT_QMR_315: return "QMR-315";
    case LIBVANTREL_VARIANT_HQN_200: return "HQN-200";
    case LIBVANTREL_VARIANT_HQN_300: return "HQN-300";
    case LIBVANTREL_VARIANT_WZK_200: return "WZK-200";
    case LIBVANTREL_VARIANT_WZK_300: return "WZK-300";
    default: return "unknown";
  }
}

// The limit commands are refused while the device measures.
int refuse_while_measuring(libusb_device_handle* h) {
  // The state is left uninitialised here because libvantrel_read_state fills it on success, and it
  // must not be looked at before r has been checked.
  libvantrel_state state;
  const int r = libvantrel_read_state(h, &state, limit_state_timeout_ms);
  if (r != 0) return r;
  // Busy can come from two places: the measuring bit, or a state query that itself answered with
  // the busy marker and returned above.
  return state.measuring ? LIBVANTREL_DEVICE_BUSY : 0;
}

// The selector which is 0 for the upper limit and 1 for the lower one. Each call costs two
// exchanges, the state query first and then the command, and nothing is sent to change the limit
// if the first one fails or finds a measurement running.
int set_limit(libusb_device_handle* h, const char* fn, unsigned char which, int limit) {
  const int busy = refuse_while_measuring(h);
  if (busy != 0) return busy;
  // Byte 2 selects the limit and bytes 3 to 5 hold its value, the same place where get_limit finds
  // it in the reply.
  unsigned char request[6] = {CMD_SET_LIMIT, 6, which, 0, 0, 0};
  put_int24(request + 3, limit);
  unsigned char reply[6];
  // The reply is not compared with the limit sent; a caller that wants confirmation can read the
  // limit back.
  return exchange(h, fn, request, reply, 6);
}

int get_limit(libusb_device_handle* h, const char* fn, unsigned char which, int* limit) {
  const int busy = refuse_while_measuring(h);
  if (busy != 0) return busy;
  unsigned char request[3] = {CMD_GET_LIMIT, 3, which};
  unsigned char reply[6];
  const int r = exchange(h, fn, request, reply, 6);
  if (r != 0) return r;
  *limit = char_to_int24(reply + 3);
  return 0;
}

// Decodes `count` 24-bit samples that start at byte 5 of a sample packet.
void decode_samples(const unsigned char* packet, int* buf, size_t count) {
  // The packet must hold at least 5 + 3 * count valid bytes. Sample 0 occupies bytes 5 to 7 and
  // sample 2 bytes 11 to 13; the bytes before them are the header, with the packet counter in
  // bytes 3 and 4.
  for (size_t k = 0; k < count; ++k) buf[k] = char_to_int24(packet + 5 + 3 * k);
}

}  // namespace

// ---------------------------------------------------------------- identification

int libvantrel_get_serial_number(libusb_device_handle* dev_handle, char* buf, size_t length) {
  unsigned char reply[6];
  const int r = parameter_query(dev_handle, __func__, PARAM_SERIAL, reply);
  if (r != 0) return r;
  // The 24-bit result is split here: a 16-bit number in bytes 3 and 4, and a letter index in byte
  // 5. The bytes D2 04 01 give 1234 and 'B', printed as "B.1234".
  const uint16_t n = char_to_uint16(reply + 3);
  // 65535 is FF FF, the busy marker as seen in the two number bytes, so it can't be used as a
  // serial number.
  if (n == 65535) return LIBVANTREL_DEVICE_BUSY;
  snprintf(buf, length, "%c.%i", 'A' + reply[5], int(n));
  return 0;
}

int libvantrel_get_firmware(libusb_device_handle* dev_handle, int dev, char* buf, size_t length) {
  // dev is sent as the parameter identifier itself, so it must be checked: a value of 2, for
  // example, would query the capacity and format it as a version.
  if (dev != 0 && dev != 1) return LIBVANTREL_OUT_OF_RANGE;
  unsigned char reply[6];
  const int r = parameter_query(dev_handle, __func__, static_cast<unsigned char>(dev), reply);
  if (r != 0) return r;
  // The version is stored with its last part first: the bytes 07 02 01 print as "V1.02.007".
  snprintf(buf, length, "V%i.%02i.%03i", int(reply[5]), int(reply[4]), int(reply[3]));
  return 0;
}

int libvantrel_get_variant(libusb_device_handle* dev_handle, char* buf, size_t length) {
  unsigned char reply[6];
  const int r = parameter_query(dev_handle, __func__, PARAM_VARIANT, reply);
  if (r != 0) return r;
  const int code = char_to_int24(reply + 3);
  // This test has to come before the lookup, which would otherwise turn the busy marker into the
  // name "unknown".
  if (code == -1) return LIBVANTREL_DEVICE_BUSY;
  snprintf(buf, length, "%s", variant_name(code));
  return 0;
}

int libvantrel_get_next_calibration_date(libusb_device_handle* dev_handle, int* v) {
  return parameter_int24(dev_handle, __func__, PARAM_NEXT_CAL_DATE, v);
}

int libvantrel_read_flash(libusb_device_handle* dev_handle, uint16_t adr, uint16_t* v) {
  // The word address travels low byte first.
  unsigned char request[4] = {CMD_FLASH, 4, static_cast<unsigned char>(adr & 0xFF),
                              static_cast<unsigned char>(adr >> 8)};
  // The flash word sits in bytes 4 and 5 of the reply, one byte later than the result of a
  // parameter query.
  unsigned char reply[6];
  const int r = exchange(dev_handle, __func__, request, reply, 6);
  if (r != 0) return r;
  *v = char_to_uint16(reply + 4);
  return 0;
}

int libvantrel_get_calibration_date(libusb_device_handle* dev_handle, uint16_t* v) {
  return libvantrel_read_flash(dev_handle, FLASH_CAL_DATE, v);
}

int libvantrel_get_calibration_number(libusb_device_handle* dev_handle, char* buf, size_t length) {
  // The length is capped before the parity check, so 41 is reduced to 40 and accepted, while 39 is
  // refused. Each flash word yields two characters, hence the need for an even length.
  if (length > cal_number_max_len) length = cal_number_max_len;
  if (length % 2 != 0) return LIBVANTREL_OUT_OF_RANGE;
  // One exchange is made per word, up to twenty. If one fails, the characters read so far remain
  // in buf. No terminating zero is added, so a caller that wants a C string must supply it.
  for (size_t k = 0; k < length / 2; ++k) {
    uint16_t word = 0;
    const int r = libvantrel_read_flash(dev_handle, static_cast<uint16_t>(FLASH_CAL_NUMBER + k), &word);
    if (r != 0) return r;
    // The low byte is the first character: the word 0x4241 is stored as "AB".
    buf[2 * k] = static_cast<char>(word & 0xFF);
    buf[2 * k + 1] = static_cast<char>(word >> 8);
  }
  return 0;
}

int libvantrel_get_uncertainty(libusb_device_handle* dev_handle, double* v) {
  uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    uint16_t word = 0;
    const int r = libvantrel_read_flash(dev_handle, static_cast<uint16_t>(FLASH_UNCERTAINTY + k), &word);
    if (r != 0) return r;
    // The first word holds the lowest 16 bits. The value 0.5, for instance, is stored as the words
    // 0, 0, 0, 0x3FE0. The word is widened before the shift because shifting an int by 32 or 48
    // bits would be undefined.
    bits |= uint64_t(word) << (16 * k);
  }
  static_assert(sizeof(double) == sizeof(uint64_t), "the device stores an IEEE 754 double");
  // Copying the bytes reinterprets the bit pattern without breaking the aliasing rules. It happens
  // after all four reads have succeeded, so *v is never half updated.
  memcpy(v, &bits, sizeof bits);
  return 0;
}

int libvantrel_get_digits(libusb_device_handle* dev_handle, int* v) {
  return parameter_int24(dev_handle, __func__, PARAM_DIGITS, v);
}

int libvantrel_get_resolution(libusb_device_handle* dev_handle, int* v) {
  return parameter_int24(dev_handle, __func__, PARAM_RESOLUTION, v);
}

// The unit functions depend on this value, since the meaning of some unit codes changes with the
// capacity.
int libvantrel_get_F_max(libusb_device_handle* dev_handle, int* fmax) {
  return parameter_int24(dev_handle, __func__, PARAM_F_MAX, fmax);
}

// ---------------------------------------------------------------- measured values and state

int libvantrel_get_value(libusb_device_handle* dev_handle, int* value) {
  // The reading is handed over as the integer the instrument sent; no unit or decimal scaling is
  // applied here.
  return value_query(dev_handle, __func__, VALUE_CURRENT, value);
}

int libvantrel_get_pos_peak(libusb_device_handle* dev_handle, int* peak) {
  return value_query(dev_handle, __func__, VALUE_POS_PEAK, peak);
}

int libvantrel_get_neg_peak(libusb_device_handle* dev_handle, int* peak) {
  return value_query(dev_handle, __func__, VALUE_NEG_PEAK, peak);
}

int libvantrel_read_state(libusb_device_handle* dev_handle, libvantrel_state* state, unsigned int timeout) {
  unsigned char request[3] = {CMD_VALUE, 3, VALUE_STATE};
  unsigned char reply[6];
  const int r = exchange(dev_handle, __func__, request, reply, 6, timeout);
  if (r != 0) return r;
  // All three bytes must be FF to count as busy, since a single FF byte could be a genuine set of
  // flags. A plain running measurement arrives as 00 00 80, that is 0x800000, whose top bit is the
  // measuring field. On busy or failure *state is not touched.
  if (reply[3] == BUSY && reply[4] == BUSY && reply[5] == BUSY) return LIBVANTREL_DEVICE_BUSY;
  *state = libvantrel_state_from_int(char_to_uint24(reply + 3));
  return 0;
}

void libvantrel_print_state(libvantrel_state state) {
  // Bits named dummy in the struct are left out of the listing, which goes to standard output.
  auto mark = [](unsigned int bit) { return bit ? 'X' : ' '; };
  printf("[%c] upper limit exceeded\n", mark(state.upper_limit_exceeded));
  printf("[%c] lower limit underrun\n", mark(state.lower_limit_underrun));
  printf("[%c] peak  mode active\n", mark(state.some_peak_mode_active));
  printf("[%c] peak+ mode active\n", mark(state.peak_plus_active));
  printf("[%c] peak- mode active\n", mark(state.peak_minus_active));
  printf("[%c] Store to memory in progress\n", mark(state.mem_running));
  printf("[%c] overload (abs(F) > 150%%)\n", mark(state.overload));
  printf("[%c] fracture detected (only W20/W40)\n", mark(state.fracture));
  printf("[%c] mem active (P21=1 or P21=2)\n", mark(state.mem_active));
  printf("[%c] mem-conti (store with displayrate)\n", mark(state.mem_conti));
  printf("[%c] grenz_option\n", mark(state.grenz_option));
  printf("[%c] measurement running\n", mark(state.measuring));
}

// ---------------------------------------------------------------- measuring control

int libvantrel_tare(libusb_device_handle* dev_handle) { return command3(dev_handle, __func__, CMD_TARE_OR_CLEAR_PEAK, TARE); }

int libvantrel_clear_pos_peak(libusb_device_handle* dev_handle) { return command3(dev_handle, __func__, CMD_TARE_OR_CLEAR_PEAK, CLEAR_POS_PEAK); }

int libvantrel_clear_neg_peak(libusb_device_handle* dev_handle) { return command3(dev_handle, __func__, CMD_TARE_OR_CLEAR_PEAK, CLEAR_NEG_PEAK); }

int libvantrel_start_measurement(libusb_device_handle* dev_handle) {
  int r = command3(dev_handle, __func__, CMD_MEASUREMENT, MEASUREMENT_START);
  if (r != 0) return r;
  // The device needs this long to report the measuring state.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  libvantrel_state state;
  r = libvantrel_read_state(dev_handle, &state, state_timeout_ms);
  if (r != 0) return r;
  // The state is read once and not polled, so a device that does not yet report measuring after
  // the pause gives the timeout status even though the start command was answered.
  return state.measuring ? 0 : LIBVANTREL_TIMEOUT;
}

int libvantrel_stop_measurement(libusb_device_handle* dev_handle) {
  int r = command3(dev_handle, __func__, CMD_MEASUREMENT, MEASUREMENT_STOP);
  if (r != 0) return r;
  libvantrel_state state;
  // No pause precedes this query, in contrast to the start; a device that still reports measuring
  // at this moment yields the timeout status.
  r = libvantrel_read_state(dev_handle, &state, state_timeout_ms);
  if (r != 0) return r;
  return state.measuring ? LIBVANTREL_TIMEOUT : 0;
}

int libvantrel_set_mode(libusb_device_handle* dev_handle, libvantrel_measurement_mode mode) {
  // An enum parameter can carry any number cast to it, so the range is tested before the value is
  // cut down to one byte.
  if (mode < 0 || mode > 3) {
    fprintf(stderr, "Error: mode %i out of range 0..3\n", int(mode));
    return LIBVANTREL_OUT_OF_RANGE;
  }
  return set_with_echo(dev_handle, __func__, CMD_SET_MODE, static_cast<unsigned char>(mode));
}

int libvantrel_get_mode(libusb_device_handle* dev_handle, libvantrel_measurement_mode* mode) {
  unsigned char b = 0;
  const int r = get_byte(dev_handle, __func__, CMD_GET_MODE, &b);
  if (r == 0) *mode = static_cast<libvantrel_measurement_mode>(b);
  return r;
}

int libvantrel_set_unit(libusb_device_handle* dev_handle, libvantrel_unit unit) {
  if (unit < 0 || unit > 5) {
    fprintf(stderr, "Error: unit %i out of range 0..5\n", int(unit));
    return LIBVANTREL_OUT_OF_RANGE;
  }
  // The capacity has to be known first, because it decides both which units are available and
  // which code stands for them.
  int fmax = 0;
  const int r = libvantrel_get_F_max(dev_handle, &fmax);
  if (r != 0) return r;
  // Codes 2 and 4 mean kg and lb above a capacity of 10, g and oz up to it.
  int code = -1;
  // With a capacity of 500, kg gives code 2, and g leaves code at -1. With a capacity of 5 it is
  // the reverse: g gives code 2 and kg is refused.
  if (fmax > 10) {
    if (unit == LIBVANTREL_UNIT_N) code = 0;
    if (unit == LIBVANTREL_UNIT_kg) code = 2;
    if (unit == LIBVANTREL_UNIT_lb) code = 4;
  } else {
    if (unit == LIBVANTREL_UNIT_N) code = 0;
    if (unit == LIBVANTREL_UNIT_cN) code = 1;
    if (unit == LIBVANTREL_UNIT_g) code = 2;
    if (unit == LIBVANTREL_UNIT_oz) code = 4;
  }
  // Units that do not suit the capacity stop here, before the cast below would turn -1 into 255
  // and send it.
  if (code < 0) return LIBVANTREL_OUT_OF_RANGE;
  return set_with_echo(dev_handle, __func__, CMD_SET_UNIT, static_cast<unsigned char>(code));
}

int libvantrel_get_unit(libusb_device_handle* dev_handle, libvantrel_unit* unit) {
  int fmax = 0;
  int r = libvantrel_get_F_max(dev_handle, &fmax);
  if (r != 0) return r;
  unsigned char code = 0;
  r = get_byte(dev_handle, __func__, CMD_GET_UNIT, &code);
  if (r != 0) return r;
  // This reverses the mapping in libvantrel_set_unit. At a capacity of 5, code 2 becomes
  // LIBVANTREL_UNIT_g (3) and code 4 becomes LIBVANTREL_UNIT_oz (5). The other codes that function
  // sends already equal their enum values and pass unchanged.
  if (fmax <= 10 && code == 2) code = LIBVANTREL_UNIT_g;
  else if (fmax <= 10 && code == 4) code = LIBVANTREL_UNIT_oz;
  *unit = static_cast<libvantrel_unit>(code);
  return 0;
}

int libvantrel_set_upper_limit(libusb_device_handle* dev_handle, int limit) {
  return set_limit(dev_handle, __func__, 0, limit);
}

int libvantrel_set_lower_limit(libusb_device_handle* dev_handle, int limit) {
  return set_limit(dev_handle, __func__, 1, limit);
}

int libvantrel_get_upper_limit(libusb_device_handle* dev_handle, int* limit) {
  return get_limit(dev_handle, __func__, 0, limit);
}

int libvantrel_get_lower_limit(libusb_device_handle* dev_handle, int* limit) {
  return get_limit(dev_handle, __func__, 1, limit);
}

int libvantrel_set_peak_level(libusb_device_handle* dev_handle, int v) {
  if (v < 1 || v > 99) return LIBVANTREL_OUT_OF_RANGE;
  return set_with_echo(dev_handle, __func__, CMD_SET_PEAK_LEVEL, static_cast<unsigned char>(v));
}

int libvantrel_get_peak_level(libusb_device_handle* dev_handle, int* v) {
  unsigned char b = 0;
  const int r = get_byte(dev_handle, __func__, CMD_GET_PEAK_LEVEL, &b);
  if (r == 0) *v = b;
  return r;
}

int libvantrel_set_autostop(libusb_device_handle* dev_handle, int v) {
  if (v < 0 || v > 30) return LIBVANTREL_OUT_OF_RANGE;
  // Waits one second for the echo in place of the default four.
  return set_with_echo(dev_handle, __func__, CMD_SET_AUTOSTOP, static_cast<unsigned char>(v), 1000);
}

int libvantrel_get_autostop(libusb_device_handle* dev_handle, int* v) {
  unsigned char b = 0;
  const int r = get_byte(dev_handle, __func__, CMD_GET_AUTOSTOP, &b);
  if (r == 0) *v = b;
  return r;
}

int libvantrel_set_key_lock(libusb_device_handle* dev_handle, char active) {
  // The byte is sent as given, and the same byte must come back, so active is not reduced to 0 or
  // 1 as it is in libvantrel_set_motor_disable.
  return set_with_echo(dev_handle, __func__, CMD_KEY_LOCK, static_cast<unsigned char>(active));
}

int libvantrel_set_data_ratio(libusb_device_handle* dev_handle, int v) {
  if (v < 0 || v > 255) return LIBVANTREL_OUT_OF_RANGE;
  return set_with_echo(dev_handle, __func__, CMD_SET_DATA_RATIO, static_cast<unsigned char>(v));
}

// ---------------------------------------------------------------- streaming

int libvantrel_cyclic_measurement(libusb_device_handle* dev_handle, char enable, size_t length) {
  // Nineteen samples make a packet of 3 * 19 + 5 = 62 bytes; twenty would need 65 and exceed 64.
  // The length is checked when switching off too, so a valid one must be passed even then.
  if (length < 1 || length > LIBVANTREL_MAX_PACKET_SAMPLES) {
    fprintf(stderr, "Error: packetlen %zu out of range 1..19.\n", length);
    return LIBVANTREL_OUT_OF_RANGE;
  }
  // The sample count set here fixes the packet size. The poll functions compute the expected size
  // from their own length argument, so they must be called with the same number.
  unsigned char request[4] = {CMD_CYCLIC, 4, enable ? CYCLIC_ON : CYCLIC_OFF,
                              static_cast<unsigned char>(length)};
  if (enable) {
    unsigned char reply[4];
    return exchange(dev_handle, __func__, request, reply, 4);
  }
  // Off is not awaited: its reply and the sample packets still queued are
  // drained by the flushes.
  const int r = libvantrel_interrupt_transfer(dev_handle, __func__, request, 4, send_timeout_ms, nullptr, 0, 0);
  // The flushes run even if the send failed, and r reports the send alone. Without them, leftover
  // sample packets could be read in place of the reply to the next command.
  for (int i = 0; i < 3; ++i) libvantrel_clear_RX(dev_handle, 100);
  return r;
}

int libvantrel_poll_measurement(libusb_device_handle* dev_handle, int* buf, size_t length) {
  if (length < 1 || length > LIBVANTREL_MAX_POLL_SAMPLES) return LIBVANTREL_OUT_OF_RANGE;
  unsigned char packet[LIBVANTREL_RX_BUFFER_LEN];
  // Ten samples mean 35 bytes. The upper bound of 83 gives 254 bytes, which still fits the
  // 256-byte packet buffer.
  const int len = int(3 * length + 5);
  // Nothing is sent: the null request of length 0 makes this a pure receive, which waits up to
  // 3600 ms for the next packet.
  const int r = libvantrel_interrupt_transfer(dev_handle, __func__, nullptr, 0, 0, packet, len, 3600);
  if (r != 0) return r;
  decode_samples(packet, buf, length);
  return 0;
}

int libvantrel_poll_measurement_no_wait(libusb_device_handle* dev_handle, int* buf, size_t length,
                                        int* actual_num_values) {
  // The counter is discarded, but the variable is needed because the called function writes
  // through the pointer unconditionally.
  int packet_counter = -1;
  return libvantrel_poll_measurement_counted(dev_handle, buf, length, actual_num_values, &packet_counter);
}

// Both outputs are set before the length check, so they are defined on each return path. The
// counter has 16 bits, so a caller looking for gaps must allow for the step from 65535 to 0.
int libvantrel_poll_measurement_counted(libusb_device_handle* dev_handle, int* buf, size_t length,
                                        int* actual_num_values, int* packet_counter) {
  *actual_num_values = 0;
  *packet_counter = -1;
  if (length < 1 || length > LIBVANTREL_MAX_POLL_SAMPLES) return LIBVANTREL_OUT_OF_RANGE;
  const size_t len = 3 * length + 5;
  unsigned char packet[LIBVANTREL_RX_BUFFER_LEN];
  int actual = 0;
  // The timeout is 1 ms because libusb takes 0 to mean waiting without limit.
  const int r = libusb_interrupt_transfer(dev_handle, LIBVANTREL_EP_IN, packet, int(len), &actual, 1);
  // libusb can report a timeout although the data arrived in full, so such a packet is accepted.
  // The function then still returns LIBUSB_ERROR_TIMEOUT, which means callers should go by
  // *actual_num_values and not by the status alone.
  if ((r == 0 || r == LIBUSB_ERROR_TIMEOUT) && actual == int(len)) {
    decode_samples(packet, buf, length);
    *actual_num_values = int((len - 5) / 3);
    *packet_counter = char_to_uint16(packet + 3);
  } else if (r == LIBUSB_ERROR_TIMEOUT && actual > 0 && actual < int(len)) {
    fprintf(stderr, "Error in libvantrel_poll_measurement_no_wait: LIBUSB_ERROR_TIMEOUT and actual = %i, len = %zu\n",
            actual, len);
    fprintf(stderr, "It isn't expected that this could happen. Please file a bug report.\n");
  }
  // An ordinary poll with nothing waiting also ends here, with LIBUSB_ERROR_TIMEOUT and zero
  // values.
  return r;
}

// ---------------------------------------------------------------- value memory

int libvantrel_set_mem_mode(libusb_device_handle* dev_handle, libvantrel_memory_mode mode) {
  if (mode < 0 || mode > 3) {
    fprintf(stderr, "Error: memory mode %i out of range 0..3\n", int(mode));
    return LIBVANTREL_OUT_OF_RANGE;
  }
  return set_with_echo(dev_handle, __func__, CMD_SET_MEMORY_MODE, static_cast<unsigned char>(mode));
}

int libvantrel_get_mem_mode(libusb_device_handle* dev_handle, libvantrel_memory_mode* mode) {
  unsigned char b = 0;
  const int r = get_byte(dev_handle, __func__, CMD_GET_MEMORY_MODE, &b);
  if (r != 0) return r;
  *mode = static_cast<libvantrel_memory_mode>(b);
  // Some firmware sends the answer a second time; when it does, the second
  // one counts. Its absence is no error.
  unsigned char extra[3] = {0, 0, 0};
  int got = 0;
  // When no second answer comes, the call takes up to 100 ms longer. Reading it here also keeps it
  // from being queued ahead of the reply to the next command.
  if (libusb_interrupt_transfer(dev_handle, LIBVANTREL_EP_IN, extra, 3, &got, 100) == 0 && got >= 3)
    *mode = static_cast<libvantrel_memory_mode>(extra[2]);
  return r;
}

int libvantrel_get_mem_count(libusb_device_handle* dev_handle, int* v) {
  return parameter_int24(dev_handle, __func__, PARAM_MEM_COUNT, v);
}

int libvantrel_read_memory(libusb_device_handle* dev_handle, int adr, int* mem_value) {
  if (adr < 0 || adr > 999) return LIBVANTREL_OUT_OF_RANGE;
  // The address goes low byte first: 999 (0x3E7) is sent as E7 03.
  unsigned char request[4] = {CMD_READ_MEMORY, 4, static_cast<unsigned char>(adr & 0xFF),
                              static_cast<unsigned char>(adr >> 8)};
  // The stored value begins at byte 2 of this shorter reply, directly after the two leading bytes.
  unsigned char reply[5];
  const int r = exchange(dev_handle, __func__, request, reply, 5);
  if (r != 0) return r;
  *mem_value = char_to_int24(reply + 2);
  return 0;
}

int libvantrel_delete_memory(libusb_device_handle* dev_handle) {
  return command3(dev_handle, __func__, CMD_DELETE_MEMORY, CONFIRM);
}

int libvantrel_get_mem_statistics(libusb_device_handle* dev_handle, int* stats, size_t length) {
  // Six values of three bytes after a two-byte header make up the 20-byte reply.
  if (length > 6) return LIBVANTREL_OUT_OF_RANGE;  // the reply holds six values
  unsigned char request[2] = {CMD_MEMORY_STATISTICS, 2};
  unsigned char reply[20];
  const int r = exchange(dev_handle, __func__, request, reply, 20);
  if (r != 0) return r;
  // The whole reply is fetched whatever the length; length merely limits how many values are
  // copied, and 0 copies none.
  for (size_t k = 0; k < length; ++k) stats[k] = char_to_int24(reply + 2 + 3 * k);
  return 0;
}

// ---------------------------------------------------------------- motor, buzzer, I/O, device

int libvantrel_start_motor_reference_run(libusb_device_handle* dev_handle, char start) {
  return command3(dev_handle, __func__, CMD_MOTOR_REFERENCE_RUN, static_cast<unsigned char>(start));
}

int libvantrel_set_motor_disable(libusb_device_handle* dev_handle, char disable) {
  // Any nonzero argument is sent as 1, whereas the motor start, stop and reference run commands
  // pass their byte on unchanged.
  return command3(dev_handle, __func__, CMD_MOTOR_DISABLE, disable ? 1 : 0);
}

int libvantrel_get_motor_enable(libusb_device_handle* dev_handle, char* v) {
  unsigned char reply[6];
  const int r = parameter_query(dev_handle, __func__, PARAM_MOTOR_ENABLE, reply);
  if (r != 0) return r;
  *v = static_cast<char>(reply[3]);
  // *v has already been written at this point, so on busy it holds the marker byte and must not be
  // taken as the enable state.
  return reply[3] == BUSY ? LIBVANTREL_DEVICE_BUSY : 0;
}

int libvantrel_set_buzzer_motor(libusb_device_handle* dev_handle, char state) {
  return command3(dev_handle, __func__, CMD_SET_BUZZER_MOTOR, state ? 1 : 0);
}

int libvantrel_get_buzzer_motor(libusb_device_handle* dev_handle, char* v) {
  unsigned char b = 0;
  const int r = get_byte(dev_handle, __func__, CMD_GET_BUZZER_MOTOR, &b);
  if (r == 0) *v = static_cast<char>(b);
  return r;
}

int libvantrel_set_motor_start(libusb_device_handle* dev_handle, char start) {
  return command3(dev_handle, __func__, CMD_MOTOR_START, static_cast<unsigned char>(start));
}

int libvantrel_set_motor_stopp(libusb_device_handle* dev_handle, char state) {
  return command3(dev_handle, __func__, CMD_MOTOR_STOP, static_cast<unsigned char>(state));
}

int libvantrel_set_digout(libusb_device_handle* dev_handle, int v) {
  // The value must fit in three bits.
  if (v < 0 || v > 7) return LIBVANTREL_OUT_OF_RANGE;
  return set_with_echo(dev_handle, __func__, CMD_SET_DIGITAL_OUT, static_cast<unsigned char>(v));
}

int libvantrel_get_digout(libusb_device_handle* dev_handle, int* v) {
  unsigned char b = 0;
  const int r = get_byte(dev_handle, __func__, CMD_GET_DIGITAL_OUT, &b);
  if (r == 0) *v = b;
  return r;
}

int libvantrel_get_digin(libusb_device_handle* dev_handle, int* v) {
  unsigned char b = 0;
  const int r = get_byte(dev_handle, __func__, CMD_GET_DIGITAL_IN, &b);
  if (r == 0) *v = b;
  return r;
}

int libvantrel_sim_keypress(libusb_device_handle* dev_handle, unsigned char mask) {
  // The mask has four usable bits, and larger values are refused instead of being trimmed.
  if (mask > 15) return LIBVANTREL_OUT_OF_RANGE;
  return command3(dev_handle, __func__, CMD_SIMULATE_KEYPRESS, mask & 0x0F);
}

int libvantrel_restore_factory_defaults(libusb_device_handle* dev_handle) {
  unsigned char request[3] = {CMD_FACTORY_DEFAULTS, 3, CONFIRM};
  unsigned char reply[3];
  // The exchange is done here and not through command3 because byte 2 of the reply is needed to
  // detect busy, and command3 discards it.
  const int r = exchange(dev_handle, __func__, request, reply, 3, 3500);
  if (r != 0) return r;
  return reply[2] == BUSY ? LIBVANTREL_DEVICE_BUSY : 0;
}

int libvantrel_power_off(libusb_device_handle* dev_handle) {
  unsigned char request[2] = {CMD_POWER_OFF, 2};
  // No reply is requested, so success means that the request was sent, not that the instrument has
  // switched off.
  return libvantrel_interrupt_transfer(dev_handle, __func__, request, 2, send_timeout_ms, nullptr, 0, 0);
}
