// Start-up and shutdown of the station's window program.
#pragma once

// The whole program: arguments, language, configuration, window,
// controller, torque tester or simulation input, event loop, and the
// configuration written back after a normal exit. Returns the exit code
// (0, or -1 after the usage text or an error shown in an alert).
int wzk_gui_main(int argc, char** argv);
