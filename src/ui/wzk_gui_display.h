// The six display functions the controller calls during a run.
#pragma once

#include <string>

void update_indicated_torque(double v);
void update_nominal_torque(double v);
void update_peak_torque(double v);
void update_instruction(std::string s);
void update_step(std::string s, double progress);
void update_result(std::string s);
