// The class libvantrel: each method runs one command of the function layer
// and throws its failure with a message naming status, place and operation.
#include "libvantrel++.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "i18n.h"
#include "program_log.h"

namespace {

// The name of this source file without its directory, as the messages show it.
const char* this_file_name() {
  // Paths without a slash pass through whole, so "src/device/libvantrel++.cpp" and
  // "libvantrel++.cpp" both come out as "libvantrel++.cpp".
  const char* slash = strrchr(__FILE__, '/');
  return slash ? slash + 1 : __FILE__;
}

constexpr size_t serial_buffer_len = 30;
constexpr size_t variant_buffer_len = 8;
constexpr size_t firmware_buffer_len = 30;
constexpr size_t cal_number_len = 30;
constexpr int packet_samples = 19;
constexpr int read_state_timeout_ms = 2000;
constexpr int rx_drain_timeout_ms = 500;

}  // namespace

// Runs a command; a non-zero status becomes the composed runtime error.
#define LVT_CHECK(call, context)                          \
  do {                                                    \
    const int lvt_status_ = (call);                       \
    if (lvt_status_ != 0) fail(lvt_status_, __LINE__, __func__, context); \
  } while (0)

// Takes libusb codes as they are. Any other status, such as LIBUSB_ERROR_TIMEOUT or a LIBVANTREL
// code, gives an empty text, which fail() can append without a special case.
std::string libvantrel::err_msg(int err) {
  switch (err) {
    case LIBUSB_ERROR_IO:
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
    case LIBUSB_ERROR_PIPE:
      return _("Keine Verbindung zum WZK.\nBitte überprüfen Sie die USB-Leitung zum PC und stellen Sie sicher, "
               "dass\ndas WZK eingeschaltet ist. Drücken Sie die Start/Stop Taste am WZK falls\ndie "
               "USB-Verbindung erst nach der Initialisierung eingesteckt wurde.");
    default:
      return "";
  }
}

// LVT_CHECK fills in line and method at the place of the call, so the message points at the
// failing command and not at this function. A broken pipe in tare() reads "LIBUSB_ERROR_PIPE in
// libvantrel++.cpp:<line>(tare):", then a blank line and the advice. An empty context is enough
// where the method name already says which operation failed.
void libvantrel::fail(int r, int line, const char* method, const std::string& context) {
  std::string msg = libvantrel_error_name(r);
  msg += " in ";
  msg += this_file_name();
  msg += ":" + std::to_string(line) + "(" + method + "):" + context + "\n\n" + err_msg(r);
  throw std::runtime_error(msg);
}

// Gives back what a constructor acquired before it failed.
void libvantrel::release() {
  // The handle must be closed before its context is shut down. Both pointers are cleared, so a
  // second call does nothing.
  if (usb_h) libusb_close(usb_h);
  usb_h = nullptr;
  if (usb_ctx) libusb_exit(usb_ctx);
  usb_ctx = nullptr;
}

// A constructor that throws never gets its destructor run. Each step after libusb_init therefore
// calls release() before fail(), or the context and the handle would leak.
libvantrel::libvantrel() {
  trace("libvantrel c'tor\n");
  LVT_CHECK(libusb_init(&usb_ctx), "c'tor  libusb_init");
  // With no serial number given, discovery skips reading serials and the first device it lists is
  // opened.
  int r = libvantrel_open_device(usb_ctx, nullptr, &usb_h);
  if (r != 0) {
    release();
    fail(r, __LINE__, __func__, "c'tor  libvantrel_open_device");
  }
  // Discovery claims each device only briefly and closes it again. The handle opened here is a new
  // one and needs its own claim before any command can use it.
  r = libusb_claim_interface(usb_h, LIBVANTREL_INTERFACE);
  if (r != 0) {
    release();
    fail(r, __LINE__, __func__, "c'tor libusb_claim_interface");
  }
}

// Discovery reads the serial number of each device it lists and compares it with the one wanted.
// No match yields LIBUSB_ERROR_NOT_FOUND, so the operator gets the connection advice; if two
// entries match, the later one is opened.
libvantrel::libvantrel(std::string serial) {
  trace("libvantrel c'tor with serial = %s\n", serial.c_str());
  LVT_CHECK(libusb_init(&usb_ctx), "c'tor libusb_init");
  int r = libvantrel_open_device(usb_ctx, serial.c_str(), &usb_h);
  if (r != 0) {
    release();
    fail(r, __LINE__, __func__, "c'tor open_device. Couldn't connect to PLQ-S/B device with given serial.");
  }
  r = libusb_claim_interface(usb_h, LIBVANTREL_INTERFACE);
  if (r != 0) {
    release();
    fail(r, __LINE__, __func__, "c'tor libusb_claim_interface");
  }
}

// Runs only for an object whose constructor completed. Nothing here throws: a failed drain or
// release is ignored, so an unplugged instrument does not stop the clean-up. The drain has to come
// first, because reading needs the interface still claimed.
libvantrel::~libvantrel() {
  trace("libvantrel d'tor\n");
  // Stale replies and sample packets are drained so the next owner starts clean.
  libvantrel_clear_RX(usb_h, rx_drain_timeout_ms);
  // Each call makes just one read, so the second picks up what the first left or what arrived
  // meanwhile. With nothing waiting, each takes its full 500 ms, about one second together.
  libvantrel_clear_RX(usb_h, rx_drain_timeout_ms);
  libusb_release_interface(usb_h, LIBVANTREL_INTERFACE);
  release();
}

// The level is one global variable, so it applies to all instruments in the process. From 1 on the
// exchange logs its timings, from 2 on also the bytes.
void libvantrel::set_debug_level(int l) { libvantrel_set_debug_level(l); }

std::string libvantrel::get_serial_number() {
  char buf[serial_buffer_len] = {0};
  LVT_CHECK(libvantrel_get_serial_number(usb_h, buf, sizeof buf), "get_serial_number");
  return buf;
}

// For example 2507 splits into 25 and 7 and gives "2025-07". 2500 leaves month 0 and throws, as
// does any negative value, whose remainder is never positive.
std::string libvantrel::next_calibration_date_text(int v) {
  const int yy = v / 100;
  const int mm = v - 100 * yy;
  if (mm <= 0 || mm > 12) throw std::runtime_error("Invalid month in next_calibration date");
  char buf[32];
  snprintf(buf, sizeof buf, "%04d-%02d", 2000 + yy, mm);
  return buf;
}

std::string libvantrel::calibration_date_text(unsigned int d) {
  if (d == 65535) return "not calibrated";
  // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar);
  // 2000-01-01 is day 10957. Depends on d alone, not on time zones.
  long z = 10957L + long(d) + 719468L;
  // The shift by 719468 counts days from 1 March of year 0, in eras of 400 years or 146097 days.
  // For d = 0, z is 730425, which gives era 4 and day 146037 within it.
  const long era = z / 146097;
  const long doe = z - era * 146097;
  // The divisions take out the leap days before dividing by 365; the last one keeps the final day
  // of an era in year 399 instead of 400. Day 146037 gives year 399.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // Years start in March here, which puts the leap day at the very end. Continuing with d = 0, doy
  // is 306, mp is 10 and day is 1.
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long day = doy - (153 * mp + 2) / 5 + 1;
  const long month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year but belong to the next civil one: 399 + 1600 +
  // 1 = 2000.
  const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buf[64];
  snprintf(buf, sizeof buf, "%04ld-%02ld-%02ld", year, month, day);
  return buf;
}

std::string libvantrel::get_next_calibration_date() {
  int v = 0;
  LVT_CHECK(libvantrel_get_next_calibration_date(usb_h, &v), "");
  // This can throw even though the command succeeded, when the stored value holds no valid month.
  return next_calibration_date_text(v);
}

std::string libvantrel::get_calibration_date() {
  uint16_t d = 0;
  LVT_CHECK(libvantrel_get_calibration_date(usb_h, &d), "");
  return calibration_date_text(d);
}

std::string libvantrel::get_calibration_number() {
  char buf[cal_number_len] = {0};
  LVT_CHECK(libvantrel_get_calibration_number(usb_h, buf, sizeof buf), "");
  trace("%d\n", int(static_cast<signed char>(buf[0])));
  // Where char is signed, the byte 0xFF reads as -1 and would never equal 0xFF without the cast.
  // The trace above shows it as -1.
  if (static_cast<unsigned char>(buf[0]) == 0xFF) return "not calibrated";
  // The length is bounded by the buffer, so a number that fills it without a terminator is not
  // read past its end.
  return std::string(buf, strnlen(buf, sizeof buf));
}

double libvantrel::get_uncertainty() {
  double v = 0;
  LVT_CHECK(libvantrel_get_uncertainty(usb_h, &v), "");
  return std::isnan(v) ? 1.0 : v;
}

int libvantrel::get_digits() {
  int v = 0;
  LVT_CHECK(libvantrel_get_digits(usb_h, &v), "");
  return v;
}

int libvantrel::get_resolution() {
  int v = 0;
  LVT_CHECK(libvantrel_get_resolution(usb_h, &v), "");
  return v;
}

int libvantrel::get_F_max() {
  int v = 0;
  LVT_CHECK(libvantrel_get_F_max(usb_h, &v), "");
  return v;
}

void libvantrel::set_cyclic_measurement(bool enable, int packet_length) {
  // A negative length must not wrap round into an accepted one.
  const size_t length = packet_length < 0 ? 0 : size_t(packet_length);
  LVT_CHECK(libvantrel_cyclic_measurement(usb_h, enable ? 1 : 0, length), "");
}

std::vector<int> libvantrel::poll_measurement_no_wait() {
  int packet_counter = -1;
  return poll_measurement_no_wait(&packet_counter);
}

// Only LIBUSB_ERROR_TIMEOUT counts as "nothing there"; other failures throw.
std::vector<int> libvantrel::poll_measurement_no_wait(int* packet_counter) {
  int buf[packet_samples];
  int n = 0;
  const int r = libvantrel_poll_measurement_counted(usb_h, buf, packet_samples, &n, packet_counter);
  // A timeout only means that no complete packet was waiting.
  if (r != 0 && r != LIBUSB_ERROR_TIMEOUT) fail(r, __LINE__, __func__, "");
  // After a timeout that delivered nothing, n is still 0 and the result is empty.
  return std::vector<int>(buf, buf + n);
}

void libvantrel::tare() { LVT_CHECK(libvantrel_tare(usb_h), ""); }
void libvantrel::start_measurement() { LVT_CHECK(libvantrel_start_measurement(usb_h), ""); }
void libvantrel::stop_measurement() { LVT_CHECK(libvantrel_stop_measurement(usb_h), ""); }
void libvantrel::set_upper_limit(int limit) { LVT_CHECK(libvantrel_set_upper_limit(usb_h, limit), ""); }

int libvantrel::get_upper_limit() {
  int v = 0;
  LVT_CHECK(libvantrel_get_upper_limit(usb_h, &v), "");
  return v;
}

void libvantrel::set_lower_limit(int limit) { LVT_CHECK(libvantrel_set_lower_limit(usb_h, limit), ""); }

int libvantrel::get_lower_limit() {
  int v = 0;
  LVT_CHECK(libvantrel_get_lower_limit(usb_h, &v), "");
  return v;
}

void libvantrel::set_mode(libvantrel_measurement_mode mode) { LVT_CHECK(libvantrel_set_mode(usb_h, mode), ""); }
void libvantrel::set_unit(libvantrel_unit unit) { LVT_CHECK(libvantrel_set_unit(usb_h, unit), ""); }
// Reports no failure to the caller. libusb takes a timeout of 0 as no limit, so zero or a negative
// value waits until something arrives or the read fails.
void libvantrel::clear_RX(int timeout) { libvantrel_clear_RX(usb_h, timeout < 0 ? 0u : unsigned(timeout)); }

void libvantrel::set_peak_level(double level) {
  const double percent = level * 100.0;
  // Checked before rounding so that no fraction (NaN, huge) can turn into an
  // accepted percentage on its way to an int.
  if (!(percent >= 0.5 && percent < 99.5)) fail(LIBVANTREL_OUT_OF_RANGE, __LINE__, __func__, "");
  // Rounded, not cut: 0.29 * 100 is slightly below 29 in binary and would otherwise be sent as 28.
  LVT_CHECK(libvantrel_set_peak_level(usb_h, int(std::lround(percent))), "");
}

double libvantrel::get_peak_level() {
  int v = 0;
  LVT_CHECK(libvantrel_get_peak_level(usb_h, &v), "");
  return v / 100.0;
}

void libvantrel::set_autostop(int t) { LVT_CHECK(libvantrel_set_autostop(usb_h, t), ""); }

int libvantrel::get_autostop() {
  int v = 0;
  LVT_CHECK(libvantrel_get_autostop(usb_h, &v), "");
  return v;
}

void libvantrel::set_key_lock(bool active) { LVT_CHECK(libvantrel_set_key_lock(usb_h, active ? 1 : 0), ""); }
void libvantrel::set_memory_mode(libvantrel_memory_mode mode) { LVT_CHECK(libvantrel_set_mem_mode(usb_h, mode), ""); }

// The count is read once, then each value takes its own command, at addresses 0 to count - 1. An
// empty memory gives an empty vector; a failure midway throws and the values read so far are lost.
std::vector<int> libvantrel::read_memory() {
  std::vector<int> values;
  int count = 0;
  LVT_CHECK(libvantrel_get_mem_count(usb_h, &count), "libvantrel::read_memory get_mem_count");
  for (int adr = 0; adr < count; ++adr) {
    int v = 0;
    LVT_CHECK(libvantrel_read_memory(usb_h, adr, &v), "libvantrel::read_memory");
    values.push_back(v);
  }
  return values;
}

void libvantrel::clear_memory() { LVT_CHECK(libvantrel_delete_memory(usb_h), "clear_memory"); }
void libvantrel::set_data_ratio(int decimate) { LVT_CHECK(libvantrel_set_data_ratio(usb_h, decimate), "set_data_ratio"); }

int libvantrel::get_pos_peak() {
  int v = 0;
  LVT_CHECK(libvantrel_get_pos_peak(usb_h, &v), "get_pos_peak");
  return v;
}

int libvantrel::get_neg_peak() {
  int v = 0;
  LVT_CHECK(libvantrel_get_neg_peak(usb_h, &v), "get_neg_peak");
  return v;
}

void libvantrel::clear_pos_peak() { LVT_CHECK(libvantrel_clear_pos_peak(usb_h), "clear_pos_peak"); }
void libvantrel::clear_neg_peak() { LVT_CHECK(libvantrel_clear_neg_peak(usb_h), "clear_neg_peak"); }

std::string libvantrel::get_variant() {
  char buf[variant_buffer_len] = {0};
  LVT_CHECK(libvantrel_get_variant(usb_h, buf, sizeof buf), "get_variant");
  return buf;
}

std::string libvantrel::get_firmware() {
  char buf[firmware_buffer_len] = {0};
  LVT_CHECK(libvantrel_get_firmware(usb_h, 0, buf, sizeof buf), "get_firmware");
  return buf;
}

libvantrel_state libvantrel::read_state() {
  libvantrel_state s = libvantrel_state_from_int(0);
  LVT_CHECK(libvantrel_read_state(usb_h, &s, read_state_timeout_ms), "read_state");
  return s;
}

void libvantrel::start_motor_reference_run(char start) {
  LVT_CHECK(libvantrel_start_motor_reference_run(usb_h, start), "start_motor_reference_run");
}

void libvantrel::set_motor_disable(bool state) {
  LVT_CHECK(libvantrel_set_motor_disable(usb_h, state ? 1 : 0), "set_motor_disable");
}

bool libvantrel::get_motor_enable() {
  char v = 0;
  LVT_CHECK(libvantrel_get_motor_enable(usb_h, &v), "get_motor_enable");
  // Only exactly 1 counts as enabled, while get_buzzer_motor() takes any non-zero byte as true: a
  // reply of 2 is false here and true there.
  return v == 1;
}

void libvantrel::set_buzzer_motor(bool state) {
  LVT_CHECK(libvantrel_set_buzzer_motor(usb_h, state ? 1 : 0), "set_buzzer_motor");
}

bool libvantrel::get_buzzer_motor() {
  char v = 0;
  LVT_CHECK(libvantrel_get_buzzer_motor(usb_h, &v), "get_buzzer_motor");
  return v != 0;
}

void libvantrel::set_motor_start(uint8_t start) {
  // The cast keeps the bits of the byte, even where a value above 127 becomes negative as a signed
  // char.
  LVT_CHECK(libvantrel_set_motor_start(usb_h, static_cast<char>(start)), "set_motor_start");
}

void libvantrel::set_motor_stopp(uint8_t state) {
  LVT_CHECK(libvantrel_set_motor_stopp(usb_h, static_cast<char>(state)), "set_motor_stopp");
}
