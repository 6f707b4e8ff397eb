// The six display functions the controller calls during a run, and the
// timeout that ends the highlight of a changed nominal value.
#pragma once

#include <string>

void update_indicated_torque(double t);
void update_nominal_torque(double v);
void update_peak_torque(double p);
void update_instruction(std::string s);
void update_step(std::string s, double f);
void update_result(std::string s);
void reset_nominal_torque_color(void*);
