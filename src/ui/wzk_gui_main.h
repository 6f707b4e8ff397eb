// Start-up and shutdown of the station's window program.
#pragma once

// The whole program: arguments, language, configuration, window,
// controller, torque tester or simulation input, event loop, and the
// configuration written back after a normal exit. Returns the exit code
// (0, or -1 after the usage text or an error shown in an alert).
int wzk_gui_main(int argc, char** argv);

struct gui_config;

// The pieces of start-up, in their order, for the program and its tests.
// After create_widgets(): the icon, the search tables' select callbacks, the
// instruction buffer and the tooltip delay.
void set_up_window();
// The controller, the search tables' connections, the torque tester (or the
// simulation input sim_fn with the tool sim_test_object_id), the hidden
// widgets and the first records. Throws std::runtime_error.
void set_up_station(const gui_config& cfg, const char* sim_fn, int sim_test_object_id);
// Deletes the controller and the windows.
void tear_down_station();
