// The class libvantrel: one opened and claimed instrument with its own libusb
// context, offering the device commands as methods. Every failing command is
// thrown as std::runtime_error whose message names the status, the place and
// the operation; when the connection is gone the message ends with advice
// for the operator.
#pragma once

#include <libusb.h>
#include <string>
#include <vector>

#include "libvantrel.h"

class libvantrel {
public:
  libusb_context* usb_ctx = nullptr;
  libusb_device_handle* usb_h = nullptr;

  // Advice for the operator after a failure with status err; empty unless
  // the status means the instrument is unreachable.
  static std::string err_msg(int err);

  libvantrel();                            // the first compatible instrument
  explicit libvantrel(std::string serial);  // the instrument with this serial number
  ~libvantrel();
  libvantrel(const libvantrel&) = delete;
  libvantrel& operator=(const libvantrel&) = delete;

  void set_debug_level(int l);
  std::string get_serial_number();
  std::string get_next_calibration_date();  // "%Y-%m"
  std::string get_calibration_date();       // "%Y-%m-%d" or "not calibrated"
  std::string get_calibration_number();     // text or "not calibrated"
  double get_uncertainty();                 // expanded (k = 2), a stored NaN reads as 1.0
  int get_digits();
  int get_resolution();
  int get_F_max();
  void set_cyclic_measurement(bool enable, int packet_length);
  std::vector<int> poll_measurement_no_wait();  // empty, or the 19 samples of one packet
  // The same; *packet_counter is the packet's counter, -1 when none was read.
  std::vector<int> poll_measurement_no_wait(int* packet_counter);
  void tare();
  void start_measurement();
  void stop_measurement();
  void set_upper_limit(int limit);
  int get_upper_limit();
  void set_lower_limit(int limit);
  int get_lower_limit();
  void set_mode(libvantrel_measurement_mode mode);
  void set_unit(libvantrel_unit unit);
  void clear_RX(int timeout);
  void set_peak_level(double level);  // a fraction, 0.5 for 50 %
  double get_peak_level();
  void set_autostop(int t);
  int get_autostop();
  void set_key_lock(bool active);
  void set_memory_mode(libvantrel_memory_mode mode);
  std::vector<int> read_memory();
  void clear_memory();
  void set_data_ratio(int decimate);
  int get_pos_peak();
  int get_neg_peak();
  void clear_pos_peak();
  void clear_neg_peak();
  std::string get_variant();
  std::string get_firmware();
  libvantrel_state read_state();
  void start_motor_reference_run(char start);
  void set_motor_disable(bool state);
  bool get_motor_enable();
  void set_buzzer_motor(bool state);
  bool get_buzzer_motor();
  void set_motor_start(uint8_t start);
  void set_motor_stopp(uint8_t state);

  // Date conversions of the calibration data, exposed for their own sake.
  static std::string next_calibration_date_text(int v);      // year-in-century * 100 + month
  static std::string calibration_date_text(unsigned int d);  // days after 2000-01-01

private:
  [[noreturn]] void fail(int r, int line, const char* method, const std::string& context);
  void release();
};
