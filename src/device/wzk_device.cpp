// The WZK torque tester: initialisation, run control and the sample poll.
#include "wzk_device.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "number_text.h"
#include "program_log.h"

namespace {

// Runs one clean-up step of the destructor; a failure is reported and the
// remaining steps still run.
template <class Step>
void cleanup_step(const char* what, Step step) {
  // An exception that leaves a destructor ends the program, so both handlers swallow what the step
  // throws and only print it.
  try {
    step();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ERROR: wzk_device d'tor: %s: %s\n", what, e.what());
  } catch (...) {
    std::fprintf(stderr, "ERROR: wzk_device d'tor: %s: unknown error\n", what);
  }
}

}  // namespace

wzk_device::wzk_device() : al() {
  trace("wzk_device c'tor\n");
  init();
}

wzk_device::wzk_device(std::string serial_number) : al(serial_number) {
  trace("wzk_device c'tor serial = %s\n", serial_number.c_str());
  init();
}

// Both constructors end here, after al has been constructed. Old input is cleared and running
// output stopped before the settings are written and the identity and calibration data are read.
void wzk_device::init() {
  trace("wzk_device::init clear_RX\n");
  al.clear_RX(500);

  trace("wzk_device::init stop streaming and measurement\n");
  // Sent unconditionally, unlike in stop(): the flags streaming and measuring start as false and
  // say nothing about what the instrument was doing before this object existed.
  al.set_cyclic_measurement(false, packet_length);
  al.stop_measurement();

  trace("wzk_device::init set defaults (900Hz, no upper and no lower limit)\n");
  al.set_key_lock(true);
  // Must be read before the next line overwrites it with 0, because the destructor writes this
  // value back.
  old_autostop = al.get_autostop();
  al.set_autostop(0);
  al.set_memory_mode(LIBVANTREL_MEM_MODE_DISABLED);
  al.set_mode(LIBVANTREL_MODE_PEAK);
  al.set_unit(LIBVANTREL_UNIT_N);
  al.set_upper_limit(0);
  al.set_lower_limit(0);

  serial = al.get_serial_number();
  digits = al.get_digits();
  // Raw samples are integers without a decimal point. With digits = 3 the scale is 0.001, so
  // poll_measurement() turns a raw 12345 into 12.345.
  scale = 1.0 / std::pow(10.0, digits);
  next_cal_date = al.get_next_calibration_date();
  cal_date = al.get_calibration_date();
  cal_number = al.get_calibration_number();
  max_M = al.get_F_max();
  uncertainty = al.get_uncertainty();
  peak_level = al.get_peak_level();
  // The reported resolution counts steps of the last digit: 5 with digits = 3 becomes 0.005.
  resolution = al.get_resolution() * std::pow(10.0, -digits);

  trace("wzk_device::init\n");
  trace("  serial            = %s\n", serial.c_str());
  trace("  next_cal_date     = %s\n", next_cal_date.c_str());
  trace("  cal_date          = %s\n", cal_date.c_str());
  trace("  cal_number        = %s\n", cal_number.c_str());
  trace("  scale             = %s\n", number_text(scale).c_str());
  trace("  resolution        = %s\n", number_text(resolution).c_str());
  trace("  max_M             = %s\n", number_text(max_M).c_str());
  trace("  uncertainty (k=2) = %s\n", number_text(uncertainty).c_str());
  trace("  peak_level        = %s\n", number_text(peak_level).c_str());
  trace("  old_autostop      = %d\n", old_autostop);
}

wzk_device::~wzk_device() {
  // The two halves of stop() run as separate steps, so a failed stream-off
  // still lets the measuring stop be tried.
  cleanup_step("stop streaming", [this] {
    // The body runs before the member al is destroyed, so the instrument can still be reached in
    // each step.
    if (streaming) {
      al.set_cyclic_measurement(false, packet_length);
      streaming = false;
    }
  });
  cleanup_step("stop measurement", [this] {
    if (measuring) {
      al.stop_measurement();
      measuring = false;
    }
  });
  // Undoes the key lock that init() switched on.
  cleanup_step("unlock keys", [this] { al.set_key_lock(false); });
  // An instrument that had autostop off is left with 3 rather than off.
  cleanup_step("restore autostop", [this] { al.set_autostop(old_autostop == 0 ? 3 : old_autostop); });
  trace("wzk_device d'tor finished\n");
}

std::string wzk_model_for_max_torque(double max_M) {
  // The comparisons are exact, which works because these whole numbers have exact double values.
  // The initial max_M of -1 gives "unknown".
  if (max_M == 2) return "WZK-300B2";
  if (max_M == 5) return "WZK-300B5";
  if (max_M == 10) return "WZK-300C1";
  if (max_M == 25) return "WZK-300C2";
  if (max_M == 50) return "WZK-300C5";
  return "unknown";
}

std::string wzk_device::get_model() const { return wzk_model_for_max_torque(max_M); }

void wzk_device::start() {
  if (!measuring) {
    trace("wzk_device::start: start measurement\n");
    // Each flag changes only after its call has returned, so if the call throws, the next start()
    // tries that half again.
    al.start_measurement();
    measuring = true;
  }
  if (!streaming) {
    trace("wzk_device::start: start streaming\n");
    al.set_cyclic_measurement(true, packet_length);
    streaming = true;
    // A new stream must not be compared with the last packet of the previous one, or the pause
    // would be counted as lost samples.
    last_packet_counter = -1;
  }
}

// Switches off in the reverse order of start(). If the first call throws, both flags stay set and
// stop() can be repeated.
void wzk_device::stop() {
  if (streaming) {
    al.set_cyclic_measurement(false, packet_length);
    streaming = false;
  }
  if (measuring) {
    al.stop_measurement();
    measuring = false;
  }
}

void wzk_device::tare() {
  trace("wzk_device::tare ()\n");
  // Remembered because streaming is cleared below. If the tare throws, streaming stays false,
  // matching the instrument, and a later start() switches it on again.
  const bool was_streaming = streaming;
  if (was_streaming) {
    trace("wzk_device::tare stop streaming ()\n");
    al.set_cyclic_measurement(false, packet_length);
    streaming = false;
  }
  al.tare();
  if (was_streaming) {
    trace("wzk_device::tare start streaming ()\n");
    al.set_cyclic_measurement(true, packet_length);
    streaming = true;
    last_packet_counter = -1;  // the packets drained around the tare are lost on purpose
  }
}

std::vector<double> wzk_device::poll_measurement() {
  int counter = -1;
  const std::vector<int> raw = al.poll_measurement_no_wait(&counter);
  if (counter >= 0) {
    // The counter has 16 bits and wraps; a gap counts whole packets. A
    // repeated or older counter (a stray packet) loses nothing.
    if (last_packet_counter >= 0) {
      // The mask makes the difference survive the wrap: from 65535 to 1 the step is 2, so one
      // packet or 19 samples are missing. A counter one behind gives 65535, which the upper bound
      // rejects.
      const int step = (counter - last_packet_counter) & 0xFFFF;
      if (step >= 1 && step < 0x8000) lost_samples += long(step - 1) * packet_length;
    }
    last_packet_counter = counter;
  }
  std::vector<double> torque;
  torque.reserve(raw.size());
  for (int v : raw) torque.push_back(v * scale);
  return torque;
}

long wzk_device::take_lost_samples() {
  // Reading also resets the count, so a gap is handed out once and callers can add up the results.
  const long lost = lost_samples;
  lost_samples = 0;
  return lost;
}
