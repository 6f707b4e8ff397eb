// wzk_cli devices: lists the compatible instruments on the USB bus.
#include <cstdio>
#include <iostream>

#include <libusb.h>

#include "args.h"
#include "cli_text.h"
#include "command.h"
#include "libvantrel.h"

namespace {

const char* const summary = CN_("list the torque testers (and other compatible instruments) on the USB bus");

const std::vector<cli::option_spec> options = {
    {"debug", true, CN_("device library debug level: 0 errors only, 1 timings and search, 2 hex dumps")},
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
    return cli::EXIT_USAGE;
  }
  vantrel_device_description devs[LIBVANTREL_LIST_LEN];
  libvantrel_discovery_problems problems;
  const int n = libvantrel_get_device_list_with_problems(ctx, devs, LIBVANTREL_LIST_LEN, 1, &problems);
  libvantrel_print_device_entries(stdout, devs, n);
  fflush(stdout);
  // A device that could not be examined, or whose serial number query got no
  // proper reply (listed as *ERROR*), is named with its error; the list is
  // then incomplete, which is a failure even when others were listed.
  for (int i = 0; i < problems.count && i < LIBVANTREL_LIST_LEN; ++i) {
    const libvantrel_discovery_problem& p = problems.entries[i];
    if (p.bus == 0 && p.address == 0)
      std::fprintf(stderr, "Error: cannot %s: %s\n", p.operation, libvantrel_error_name(p.error_code));
    else
      std::fprintf(stderr, "Error: device on bus %03d address %03d: cannot %s: %s%s\n", p.bus, p.address,
                   p.operation, libvantrel_error_name(p.error_code),
                   p.error_code == LIBUSB_ERROR_BUSY ? " (another program uses it)" : "");
  }
  if (problems.count > LIBVANTREL_LIST_LEN)
    std::fprintf(stderr, "Error: %d more devices could not be examined\n", problems.count - LIBVANTREL_LIST_LEN);
  if (n == 0 && problems.count == 0) std::fprintf(stderr, "Error: No accessible device found\n");
  libvantrel_free_device_list(devs, LIBVANTREL_LIST_LEN);
  libusb_exit(ctx);
  return problems.count > 0 ? cli::EXIT_USAGE : cli::EXIT_OK;
}

const cli::command_registration registration("devices", summary, run_devices);

}  // namespace
