// The controller's torque tester: connecting, registering its record,
// streaming with the run, zeroing on request and taking in its samples.
#include <cstdio>
#include <stdexcept>

#include "program_log.h"

#include "wzk.h"
#include "wzk_device.h"

namespace {

// The torque tester as the run cycle's torque source: the samples of its
// stream in Nm, its transfer losses and its zeroing.
class device_torque_source final : public torque_source {
public:
  // Keeps only a reference, so the wzk_device must outlive this object; attach_device and
  // disconnect_WZK order their steps accordingly.
  explicit device_torque_source(wzk_device& device) : device(device) {}
  bool take_samples(std::vector<torque_sample>& samples) override {
    for (double torque : device.poll_measurement()) samples.push_back({torque, std::nullopt});
    // True also when the poll brought no value and samples stays as it was.
    return true;
  }
  long take_lost_samples() override { return device.take_lost_samples(); }
  bool tare() override {
    device.tare();
    return true;
  }

private:
  wzk_device& device;
};

}  // namespace

void wzk::connect_WZK() {
  // Checked before a new wzk_device is built, so a refused call leaves the present connection and
  // its source as they are.
  if (pwzk) throw std::runtime_error("WZK already connected");
  attach_device(std::make_unique<wzk_device>());
}

void wzk::connect_WZK(std::string serial) {
  if (pwzk) throw std::runtime_error("WZK already connected");
  attach_device(std::make_unique<wzk_device>(serial));
}

void wzk::attach_device(std::unique_ptr<wzk_device> device) {
  pwzk = std::move(device);
  // pwzk is filled first because the source takes a reference to the device it owns.
  device_source = std::make_unique<device_torque_source>(*pwzk);
  if (torque_tester_on_connect) load_torque_tester();
}

void wzk::disconnect_WZK() {
  // The source goes first, since it refers to the device that pwzk destroys.
  device_source.reset();
  pwzk.reset();
}

double wzk::get_torque_tester_peak_level() const { return pwzk ? pwzk->get_peak_level() : DEFAULT_PEAK_LEVEL; }

// These five forwards dereference pwzk unchecked, so a device must be connected; start_sequencer,
// stop_sequencer and open_raw_log test pwzk before they call.
void wzk::device_start() { pwzk->start(); }
void wzk::device_stop() { pwzk->stop(); }
void wzk::device_tare() { pwzk->tare(); }
std::string wzk::device_serial() { return pwzk->get_serial(); }
std::string wzk::device_calibration_date() { return pwzk->get_cal_date(); }

torque_tester_identity wzk::torque_tester_wanted() const {
  torque_tester_identity wanted;
  if (!pwzk) return wanted;
  torque_tester tt;
  tt.serial_number = pwzk->get_serial();
  tt.manufacturer = "Vantrel GmbH & Co. KG";
  tt.model = pwzk->get_model();
  tt.next_calibration_date = pwzk->get_next_cal_date();
  tt.calibration_date = pwzk->get_cal_date();
  tt.calibration_number = pwzk->get_cal_number();
  tt.max_torque = pwzk->get_max_torque();
  tt.uncertainty_of_measurement = pwzk->get_uncertainty();
  tt.resolution = pwzk->get_resolution();
  wanted.device = tt;
  return wanted;
}

void wzk::note_lost_samples(long lost) {
  std::fprintf(stderr, "ERROR: %ld samples of the torque tester were lost in transfer (step %u of %zu)\n", lost,
               current_step + 1, steps.size());
  // current_step counts from 0, and start_sequencer gives the vector one entry per step. With 12
  // steps and current_step at 12 there is no entry to add to, so the loss goes into
  // lost_in_attempt alone.
  if (current_step < lost_samples_per_step.size()) lost_samples_per_step[current_step] += lost;
  lost_in_attempt += lost;
}

long wzk::get_lost_samples() const {
  long total = 0;
  for (long n : lost_samples_per_step) total += n;
  return total;
}
