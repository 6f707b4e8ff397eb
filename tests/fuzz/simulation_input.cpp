// Fuzz target: a simulation input (wzk_cli calibrate/replay --sim, the
// window's simulation file) as a run reads it: a second's records at a time
// on the controller's clock until the input ends or a record is malformed,
// then from its start again, as the next Start replays it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "clock.h"
#include "records.h"
#include "scratch_dir.h"
#include "simulation_input.h"

namespace {

// The demo station's torque tester: records beyond ten times its range are refused.
torque_tester demo_torque_tester() {
  torque_tester tt;
  tt.max_torque = 100;
  tt.resolution = 0.01;
  return tt;
}

void read_to_the_end(simulation_input& input, virtual_clock& clock) {
  std::vector<torque_sample> samples;
  input.take_samples(samples);  // starts the pacing
  // Every cycle takes at least one record, so the input ends within its lines.
  while (true) {
    clock.advance_us(1000000);
    samples.clear();
    if (!input.take_samples(samples)) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::scratch_dir& dir = fuzz::scratch_dir::get();
  const std::string file = dir.write("input.sim", data, size);
  const torque_tester tt = demo_torque_tester();
  virtual_clock clock;
  {
    simulation_input input(clock, tt);
    input.open(file);
    if (!input.is_open()) std::abort();  // the file was just written
    read_to_the_end(input, clock);
    const std::string first_error = input.error();
    input.rewind();
    read_to_the_end(input, clock);
    // A replay reads the same records and stops at the same fault.
    if (input.error() != first_error) std::abort();
  }
  dir.empty();
  return 0;
}
