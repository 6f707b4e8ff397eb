// The controller's torque tester: connecting, registering its record,
// streaming with the run, zeroing on request and taking in its samples.
#include <iostream>
#include <stdexcept>

#include "wzk.h"
#include "wzk_device.h"

void wzk::connect_WZK() {
  if (pwzk) throw std::runtime_error("WZK already connected");
  pwzk = new wzk_device();
  load_torque_tester();
}

void wzk::connect_WZK(std::string serial) {
  if (pwzk) throw std::runtime_error("WZK already connected");
  pwzk = new wzk_device(serial);
  load_torque_tester();
}

void wzk::disconnect_WZK() {
  delete pwzk;
  pwzk = nullptr;
}

double wzk::get_torque_tester_peak_level() const { return pwzk ? pwzk->get_peak_level() : DEFAULT_PEAK_LEVEL; }

void wzk::device_start() { pwzk->start(); }
void wzk::device_stop() { pwzk->stop(); }
void wzk::device_tare() { pwzk->tare(); }
std::string wzk::device_serial() { return pwzk->get_serial(); }
std::string wzk::device_calibration_date() { return pwzk->get_cal_date(); }

void wzk::register_device_torque_tester() {
  const int id = torque_tester::search_serial_and_next_cal_date(db, pwzk->get_serial(), pwzk->get_cal_date(),
                                                                pwzk->get_next_cal_date());
  if (id > 0) {
    std::cout << "wzk::load_torque_tester found torque_tester with id = " << id << std::endl;
    meas.tt.load_with_id(db, id);
    return;
  }
  torque_tester& tt = meas.tt;
  tt.id = -1;
  tt.serial_number = pwzk->get_serial();
  tt.manufacturer = "Vantrel GmbH & Co. KG";
  tt.model = pwzk->get_model();
  tt.next_calibration_date = pwzk->get_next_cal_date();
  tt.calibration_date = pwzk->get_cal_date();
  tt.calibration_number = pwzk->get_cal_number();
  tt.max_torque = pwzk->get_max_torque();
  tt.uncertainty_of_measurement = pwzk->get_uncertainty();
  tt.resolution = pwzk->get_resolution();
  tt.save(db);
  std::cout << "wzk::load_torque_tester created new torque_tester with id = " << tt.id << std::endl;
}

out_cmd wzk::intake_from_device() {
  out_cmd cmd = NO_CMD;
  const std::vector<double> samples = pwzk->poll_measurement();
  // Samples lost before this packet belong to the step that was taking them.
  if (const long lost = pwzk->take_lost_samples()) note_lost_samples(lost);
  for (double torque : samples) {
    // The log line carries the confirmation as it stands for this sample.
    log_sample(torque, confirmation);
    cmd = sequencer_inout(torque, confirmation);
  }
  if (!samples.empty()) print_indicated_torque(samples.back());
  return cmd;
}

void wzk::note_lost_samples(long lost) {
  std::cerr << "ERROR: " << lost << " samples of the torque tester were lost in transfer (step " << current_step + 1
            << " of " << steps.size() << ")" << std::endl;
  if (current_step < lost_samples_per_step.size()) lost_samples_per_step[current_step] += lost;
  lost_in_attempt += lost;
}

long wzk::get_lost_samples() const {
  long total = 0;
  for (long n : lost_samples_per_step) total += n;
  return total;
}
