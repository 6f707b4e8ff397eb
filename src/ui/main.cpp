/*
 * Passes the command line to wzk_gui_main and returns its exit status.
 */
#include "wzk_gui_main.h"

int main(int argc, char** argv) { return wzk_gui_main(argc, argv); }
