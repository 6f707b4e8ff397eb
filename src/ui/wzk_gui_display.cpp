// The displays show what the controller reports, as it reports it.
#include "wzk_gui_display.h"

#include "wzk_gui.h"

void update_indicated_torque(double v) { dial_torque->value(v); }

void update_nominal_torque(double v) { vo_nominal_value->value(v); }

void update_peak_torque(double v) { vo_peak_torque->value(v); }

void update_instruction(std::string s) {
  if (instruction_buff) instruction_buff->text(s.c_str());
}

void update_step(std::string s, double progress) {
  to_step->value(s.c_str());
  step_progress->value(static_cast<float>(progress));
  vo_step_progress->value(progress);
}

void update_result(std::string s) { btn_result->copy_label(s.c_str()); }
