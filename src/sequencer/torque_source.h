// Where the run cycle takes its torque samples from: the connected torque
// tester or a recorded run (a simulation input). The cycle asks whichever
// source is connected for the samples that arrived since the previous cycle
// and does not know which it is.
#pragma once

#include <optional>
#include <vector>

struct torque_sample {
  double torque = 0;  // Nm
  // The operator's confirmation recorded with the sample (a simulation
  // input). Empty for live samples: they take the controller's confirmation
  // flag as it stands when each one is fed to the step.
  std::optional<bool> confirmation;
};

class torque_source {
public:
  virtual ~torque_source() = default;

  // Appends the samples that arrived since the previous call, in order.
  // Returns false when the source ended in this call (its end, or a record
  // it could not read): no more samples will come. Errors of the device
  // layer are thrown.
  virtual bool take_samples(std::vector<torque_sample>& samples) = 0;

  // Samples lost in transfer since the previous call.
  virtual long take_lost_samples() { return 0; }

  // Zeroes the source when a step asks for it. Returns false for a source
  // that cannot be zeroed (a recording carries its own zero).
  virtual bool tare() { return false; }
};
