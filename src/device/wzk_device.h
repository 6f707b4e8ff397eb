// The station's view of the connected WZK torque tester: brings the
// instrument into the state the station needs, keeps its identity and
// calibration data, and streams torque samples in Nm.
#pragma once

#include <string>
#include <vector>

#include "libvantrel++.h"

class wzk_device {
public:
  wzk_device();                            // the first compatible instrument
  explicit wzk_device(std::string serial);  // the instrument with this serial number
  ~wzk_device();                           // never throws; failures go to standard error
  wzk_device(const wzk_device&) = delete;
  wzk_device& operator=(const wzk_device&) = delete;

  std::string get_serial() const { return serial; }
  std::string get_next_cal_date() const { return next_cal_date; }
  std::string get_cal_date() const { return cal_date; }
  std::string get_cal_number() const { return cal_number; }
  double get_uncertainty() const { return uncertainty; }
  double get_peak_level() const { return peak_level; }
  double get_resolution() const { return resolution; }
  double get_max_torque() const { return max_M; }
  int get_digits() const { return digits; }
  std::string get_model() const;

  void start();  // measuring and streaming on, each only if not yet on
  void stop();   // streaming and measuring off, each only if on
  void tare();   // zero the instrument, streaming paused around it
  // The samples that arrived since the last poll, in Nm, oldest first;
  // never waits more than about 1 ms.
  std::vector<double> poll_measurement();
  // Samples that the instrument sent but that never arrived (gaps in its
  // packet counter) since the last call. Samples drained on purpose when
  // streaming is paused (start, tare) are not counted.
  long take_lost_samples();

  static constexpr int packet_length = 19;

  libvantrel al;
  double scale = -1;
  int digits = -1;
  double resolution = -1;
  double max_M = -1;
  std::string serial;
  std::string next_cal_date;
  std::string cal_date;
  std::string cal_number;
  double uncertainty = -1;
  double peak_level = -1;
  bool measuring = false;
  bool streaming = false;
  int old_autostop = -1;
  int last_packet_counter = -1;  // -1: no packet since streaming was switched on
  long lost_samples = 0;

private:
  void init();
};

// The model name for a capacity in Nm, "unknown" when none matches exactly.
std::string wzk_model_for_max_torque(double max_M);
