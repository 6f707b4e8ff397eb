// wzk_cli devices: lists the compatible instruments on the USB bus.
#include <cstdio>
#include <iostream>

#include <libusb.h>

#include "args.h"
#include "command.h"
#include "libvantrel.h"

namespace {

const char* const summary = "list the torque testers (and other compatible instruments) on the USB bus";

const std::vector<cli::option_spec> options = {
    {"debug", true, "device library debug level: 0 errors only, 1 timings and search, 2 hex dumps"},
};

int run_devices(const std::vector<std::string>& argv) {
  cli::args a(argv, options);
  if (a.help_requested) {
    std::cout << cli::usage_text("devices", summary, options);
    return cli::EXIT_OK;
  }
  if (!a.positionals.empty()) throw cli::usage_error("unexpected argument '" + a.positionals.front() + "'");
  const long level = a.integer("debug", 0);
  if (level < 0 || level > 9) throw cli::usage_error("--debug must be between 0 and 9");
  libvantrel_set_debug_level(int(level));

  libusb_context* ctx = nullptr;
  const int r = libusb_init(&ctx);
  if (r != 0) {
    std::cerr << "ERROR: cannot start USB access: " << libvantrel_error_name(r) << "\n";
    return cli::EXIT_INCOMPLETE;
  }
  libvantrel_print_device_list(stdout, ctx);
  fflush(stdout);
  libusb_exit(ctx);
  return cli::EXIT_OK;
}

const cli::command_registration registration("devices", summary, run_devices);

}  // namespace
