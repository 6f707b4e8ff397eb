// The station's configuration file "wzk_gui.conf": five options in
// libconfuse syntax, read at start-up and written back after a normal exit.
#pragma once

#include <string>

struct gui_config {
  std::string database = "kalvimo.db";
  double start_peak_torque_factor = 0.6;
  double stop_peak_torque_factor = 0.1;
  long initial_test_person_id = 1;
  long initial_test_object_id = 1;
};

// Reads the options from the file into cfg. A missing file, junk, a wrong
// type or an unknown option is not reported: the defaults, and the values
// read before the fault, stay in force. Numbers are read with a decimal
// point whatever the process locale. Returns whether the whole file was read.
bool read_gui_config(const std::string& path, gui_config& cfg);

// Writes all five options in libconfuse's output form, numbers with a
// decimal point whatever the process locale. The file is replaced only once
// the new content is complete. Returns false when it could not be written.
bool write_gui_config(const std::string& path, const gui_config& cfg);

// The "name: value" echo lines of the options in force.
void print_gui_config(const gui_config& cfg);
