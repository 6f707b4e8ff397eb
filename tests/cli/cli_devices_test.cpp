// wzk_cli devices, run as shipped with the emulated instrument preloaded in
// place of libusb-1.0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program.h"
#include "scratch_dir.h"

namespace {

using test_support::program_result;

// Each test describes the bus in small profile files, one per emulated device, and passes their
// paths to run as a colon-separated list. The emulator is preloaded, so the dynamic loader finds
// its USB functions before those of the real library and no hardware is touched.
class cli_devices_test : public ::testing::Test {
protected:
  test_support::scratch_dir dir{"wzk_cli_devices"};

  // Returns the path of the written file, ready to be joined into the profile list. Writing the
  // same name again replaces the profile, which the tables of cases below rely on.
  std::string write_file(const std::string& name, const std::string& text) { return dir.write(name, text); }

  // Runs wzk_cli with the emulator preloaded and the given profile list.
  program_result run(const std::vector<std::string>& args, const std::string& profiles) {
    // The subcommand goes in front, so args holds only what follows "devices".
    std::vector<std::string> argv = {WZK_CLI, "devices"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::run_program(
        argv, {"", {std::string("LD_PRELOAD=") + WZK_USB_EMULATOR, "WZK_EMULATOR_PROFILE=" + profiles}});
  }
};

// The foreign device comes first in the list but takes no number: counting starts at 001 with the
// first instrument. Keys left out of a profile fall back to defaults, which show in the output:
// a.prof gets the product WZK-300, and b.prof gets bus 1 and address 12.
TEST_F(cli_devices_test, lists_the_attached_instruments) {
  const std::string mouse = write_file("mouse.prof", "vendor_id = 0x046d\nproduct_id = 0xc077\n");
  const std::string a = write_file("a.prof", "serial = C.1234\nbus = 3\naddress = 12\n");
  const std::string b = write_file("b.prof", "serial = D.77\nproduct = PLQ-S20\nproduct_id = 0xF5C9\n");
  const program_result r = run({}, mouse + ":" + a + ":" + b);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "#Num; Bus; Dev; Product;                   Serial\n"
            " 001; 003; 012; WZK-300                  ; C.1234\n"
            " 002; 001; 012; PLQ-S20                  ; D.77\n");
  EXPECT_EQ(r.err, "");
}

// An empty bus is a valid answer and ends with status 0. The heading still goes to standard
// output, so a script reads an empty table, while the notice goes to standard error.
TEST_F(cli_devices_test, nothing_attached) {
  const program_result r = run({}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "#Num; Bus; Dev; Product;                   Serial\n");
  EXPECT_EQ(r.err, "Error: No accessible device found\n");
}

// An instrument that cannot be examined is named with its error, and the
// incomplete list ends with status 2, also when another instrument is listed.
TEST_F(cli_devices_test, errors_are_named_and_end_with_status_two) {
  const std::string good = write_file("good.prof", "serial = C.9\naddress = 20\n");
  // Each profile fails at a different stage: opening, claiming the interface or reading the
  // descriptor. The bus is left at its default, hence bus 001 in the messages. Only the busy error
  // gets an added hint, since another program holding the interface is something the user can
  // change.
  const struct {
    const char* profile;
    const char* error;
  } cases[] = {
      {"open_error = LIBUSB_ERROR_ACCESS\naddress = 5\n",
       "Error: device on bus 001 address 005: cannot open: LIBUSB_ERROR_ACCESS\n"},
      {"claim_error = LIBUSB_ERROR_IO\naddress = 5\n",
       "Error: device on bus 001 address 005: cannot claim interface: LIBUSB_ERROR_IO\n"},
      {"claim_error = LIBUSB_ERROR_BUSY\naddress = 5\n",
       "Error: device on bus 001 address 005: cannot claim interface: LIBUSB_ERROR_BUSY (another program uses it)\n"},
      {"descriptor_error = LIBUSB_ERROR_IO\naddress = 5\n",
       "Error: device on bus 001 address 005: cannot get the device descriptor: LIBUSB_ERROR_IO\n"},
  };
  for (const auto& c : cases) {
    const std::string faulty = write_file("faulty.prof", c.profile);
    SCOPED_TRACE(c.profile);
    program_result r = run({}, faulty);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "#Num; Bus; Dev; Product;                   Serial\n");
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    // An instrument is there but cannot be examined, so the notice for an empty bus would mislead.
    EXPECT_EQ(r.err.find("No accessible device found"), std::string::npos) << r.err;

    // The faulty instrument comes first, so this shows that the search goes on after a failure and
    // that the later success does not reset the status to 0.
    r = run({}, faulty + ":" + good);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("; C.9\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
}

// An instrument whose serial number query gets no proper reply is listed as
// *ERROR*, named on standard error with its place on the bus and the fault,
// and the listing ends with status 2. A busy answer is an answer: listed as
// *BUSY*, status 0.
TEST_F(cli_devices_test, a_failed_serial_number_query_is_named_and_ends_with_status_two) {
  const std::string good = write_file("good.prof", "serial = C.9\naddress = 20\n");
  // The 0x08/6 in the faults matches the first and third byte of the serial number query, which
  // the debug test below shows as 0x08, 0x03, 0x06. Three kinds of damaged reply lead to the same
  // error, while a timeout keeps the name of the USB error.
  const struct {
    const char* fault;
    const char* listed;
    const char* error;  // "" for none
    int status;
  } cases[] = {
      {"wrong_echo 0x08/6", "*ERROR*", "cannot read the serial number: LIBVANTREL_MALFORMED_REPLY\n", 2},
      {"wrong_length 0x08/6", "*ERROR*", "cannot read the serial number: LIBVANTREL_MALFORMED_REPLY\n", 2},
      {"garbage 0x08/6", "*ERROR*", "cannot read the serial number: LIBVANTREL_MALFORMED_REPLY\n", 2},
      {"timeout 0x08/6", "*ERROR*", "cannot read the serial number: LIBUSB_ERROR_TIMEOUT\n", 2},
      {"busy 0x08/6", "*BUSY*", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const std::string faulty =
        write_file("faulty.prof", std::string("serial = C.5\nbus = 2\naddress = 7\nmax_wait_ms = 5\nfault = ") + c.fault + "\n");
    const program_result r = run({}, faulty + ":" + good);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Unlike an instrument that cannot be opened, this one keeps its numbered row, with the marker
    // in place of the serial C.5, and the good one follows as 002.
    EXPECT_EQ(r.out, std::string("#Num; Bus; Dev; Product;                   Serial\n"
                                 " 001; 002; 007; WZK-300                  ; ") +
                         c.listed + "\n 002; 001; 020; WZK-300                  ; C.9\n");
    // An empty text would be found in any output, so a case without an error needs the opposite
    // check: no error line at all.
    if (*c.error)
      EXPECT_NE(r.err.find(std::string("Error: device on bus 002 address 007: ") + c.error), std::string::npos)
          << r.err;
    else
      EXPECT_EQ(r.err.find("Error:"), std::string::npos) << r.err;
  }
}

// The trace goes to standard error, and the status stays 0. The second line checked shows the raw
// bytes of the serial number query.
TEST_F(cli_devices_test, debug_level_shows_the_search) {
  const std::string a = write_file("a.prof", "serial = C.1234\n");
  const program_result r = run({"--debug", "2"}, a);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("DEBUG-INFO: Searching for compatible USB devices...\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("DEBUG-INFO: libvantrel_get_serial_number sent  3/ 3 bytes: 0x08, 0x03, 0x06\n"),
            std::string::npos)
      << r.err;
}

// A profile the emulator rejects makes the start of USB access fail, so the program stops before
// any device is looked at. Standard error is compared whole: the emulator's own message with file
// and line, then the program's.
TEST_F(cli_devices_test, broken_profile_and_bad_options) {
  const std::string bad = write_file("bad.prof", "bogus = 1\n");
  program_result r = run({}, bad);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "wzk_usb_emulator: " + bad + ":1: unknown key 'bogus'\nERROR: cannot start USB access: "
                   "LIBUSB_ERROR_OTHER\n");
  // The profile list is empty here and below. An empty bus ends with status 0, so the 2 can only
  // come from the arguments.
  r = run({"--debug", "x"}, "");
  EXPECT_EQ(r.status, 2);
  r = run({"extra"}, "");
  EXPECT_EQ(r.status, 2);
}

}  // namespace
