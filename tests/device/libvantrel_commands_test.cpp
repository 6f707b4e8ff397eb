// The command set of libvantrel against the emulated instrument: the request
// bytes the instrument received, the decoded results, busy markers, echo
// verification, range checks, the capacity rule, measuring and streaming.
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "emulator_fixture.h"

namespace {

using strings = std::vector<std::string>;
using commands_test = emulator_test;

// A command run on a freshly plugged instrument: what it returns, what it
// decoded (as text), what the instrument received and what went to stderr.
struct command_case {
  const char* name;
  const char* profile;
  // Runs one command on the open device and returns its status. The string is left alone when the
  // command has no output.
  std::function<int(libusb_device_handle*, std::string&)> run;
  int status;
  // "untouched" for a command that wrote nothing. A busy read can still write its marker, such as
  // -1, next to the error status.
  std::string value;
  // Request bytes in hex: the command, the length of the whole request, then the parameters. Empty
  // when the command was refused before sending.
  strings sent;
  // The exact stderr text. A row that leaves it out demands silence.
  std::string message = "";
};

// This is no member of the fixture, so what it uses there has to be public. The checks are EXPECTs
// and not ASSERTs: a failing case still disconnects, and the next one starts on a fresh
// instrument.
void run_cases(commands_test& t, const std::vector<command_case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.plug(c.profile);
    t.open_device();
    std::string value = "untouched";
    int status = -99;
    const std::string err = stderr_of([&] { status = c.run(t.h, value); });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(t.requests(), c.sent);
    EXPECT_EQ(err, c.message);
    t.disconnect();
  }
}

// Wraps a command with an int output; the value is shown only when written.
template <class Fn>
std::function<int(libusb_device_handle*, std::string&)> int_out(Fn fn) {
  // fn is captured by value because the returned function is stored in a case table and called
  // later. -12345 stands for "not written": a getter that writes -1 and then reports busy shows as
  // "-1", one that writes nothing leaves "untouched".
  return [fn](libusb_device_handle* h, std::string& value) {
    int v = -12345;
    const int r = fn(h, &v);
    if (v != -12345) value = std::to_string(v);
    return r;
  };
}

template <class Fn>
std::function<int(libusb_device_handle*, std::string&)> text_out(Fn fn) {
  return [fn](libusb_device_handle* h, std::string& value) {
    char buf[64];
    // The buffer starts with a terminated text, so a getter that fails before writing leaves a
    // readable "untouched". What a getter does write must be terminated too, since the buffer is
    // read as a C string.
    strcpy(buf, "untouched");
    const int r = fn(h, buf, sizeof buf);
    value = buf;
    return r;
  };
}

template <class Fn>
std::function<int(libusb_device_handle*, std::string&)> no_out(Fn fn) {
  return [fn](libusb_device_handle* h, std::string&) { return fn(h); };
}

TEST_F(commands_test, identification_and_calibration_data) {
  using namespace std::placeholders;
  // bind fixes the firmware index so that the getter fits text_out; index 2 is refused with
  // nothing sent. Firmware 1.2.7 is padded to V1.02.007. Flash address 258, hex 0102, goes out low
  // byte first as 02 01, and the calibration date is the flash word at address 0. Torque is read
  // in hundredths, -12.34 as -1234. In the busy rows the int getters leave -1 and the text getters
  // write nothing.
  const std::vector<command_case> cases = {
      {"serial", "serial = C.1234\n", text_out(libvantrel_get_serial_number), 0, "C.1234", {"08 03 06"}},
      {"serial A.0", "serial = A.0\n", text_out(libvantrel_get_serial_number), 0, "A.0", {"08 03 06"}},
      {"serial busy", "fault = busy 0x08/6\n", text_out(libvantrel_get_serial_number), LIBVANTREL_DEVICE_BUSY,
       "untouched", {"08 03 06"}},
      {"serial cut to the buffer", "serial = C.1234\n",
       [](libusb_device_handle* h, std::string& v) {
         // Room for four characters and the terminator: C.1234 is cut to C.12, and the status is
         // still 0.
         char buf[5] = "xxxx";
         const int r = libvantrel_get_serial_number(h, buf, sizeof buf);
         v = buf;
         return r;
       },
       0, "C.12", {"08 03 06"}},
      {"firmware 0", "firmware = 1.2.7\n", text_out(std::bind(libvantrel_get_firmware, _1, 0, _2, _3)), 0,
       "V1.02.007", {"08 03 00"}},
      {"firmware 1", "firmware1 = 3.14.255\n", text_out(std::bind(libvantrel_get_firmware, _1, 1, _2, _3)), 0,
       "V3.14.255", {"08 03 01"}},
      {"firmware 2", "", text_out(std::bind(libvantrel_get_firmware, _1, 2, _2, _3)), LIBVANTREL_OUT_OF_RANGE,
       "untouched", {}},
      {"variant WZK-300", "variant = 512\n", text_out(libvantrel_get_variant), 0, "WZK-300", {"08 03 04"}},
      {"variant PLQ-B10", "variant = 16\n", text_out(libvantrel_get_variant), 0, "PLQ-B10", {"08 03 04"}},
      {"variant unknown", "variant = 8\n", text_out(libvantrel_get_variant), 0, "unknown", {"08 03 04"}},
      {"variant busy", "variant = -1\n", text_out(libvantrel_get_variant), LIBVANTREL_DEVICE_BUSY, "untouched",
       {"08 03 04"}},
      {"next calibration", "next_cal = 2506\n", int_out(libvantrel_get_next_calibration_date), 0, "2506",
       {"08 03 07"}},
      {"next calibration busy", "fault = busy 0x08/7\n", int_out(libvantrel_get_next_calibration_date),
       LIBVANTREL_DEVICE_BUSY, "-1", {"08 03 07"}},
      {"digits", "digits = 3\n", int_out(libvantrel_get_digits), 0, "3", {"08 03 03"}},
      {"digits busy", "fault = busy 0x08/3\n", int_out(libvantrel_get_digits), LIBVANTREL_DEVICE_BUSY, "-1",
       {"08 03 03"}},
      {"resolution", "resolution = 5\n", int_out(libvantrel_get_resolution), 0, "5", {"08 03 10"}},
      {"F_max", "f_max = 300000\n", int_out(libvantrel_get_F_max), 0, "300000", {"08 03 02"}},
      {"F_max busy", "fault = busy 0x08/2\n", int_out(libvantrel_get_F_max), LIBVANTREL_DEVICE_BUSY, "-1",
       {"08 03 02"}},
      {"flash word", "flash.258 = 0xBEEF\n",
       [](libusb_device_handle* h, std::string& v) {
         uint16_t w = 0;
         const int r = libvantrel_read_flash(h, 0x0102, &w);
         v = std::to_string(w);
         return r;
       },
       0, "48879", {"72 04 02 01"}},
      {"calibration date", "cal_date_days = 9000\n",
       [](libusb_device_handle* h, std::string& v) {
         uint16_t d = 0;
         const int r = libvantrel_get_calibration_date(h, &d);
         v = std::to_string(d);
         return r;
       },
       0, "9000", {"72 04 00 00"}},
      {"current value, negative", "torque = -12.34\n", int_out(libvantrel_get_value), 0, "-1234", {"46 03 03"}},
      {"positive peak", "", int_out(libvantrel_get_pos_peak), 0, "0", {"46 03 04"}},
      {"negative peak", "", int_out(libvantrel_get_neg_peak), 0, "0", {"46 03 05"}},
  };
  run_cases(*this, cases);
}

TEST_F(commands_test, calibration_number_lengths) {
  plug("cal_number = DKD-K-12345 2024-08\n");
  open_device();
  char buf[40];
  // Filled with x, so the zeros found after the text must have been written by the library.
  memset(buf, 'x', sizeof buf);
  ASSERT_EQ(libvantrel_get_calibration_number(h, buf, 30), 0);
  // The number has 19 characters, so 11 zeros fill the 30 bytes asked for.
  EXPECT_EQ(std::string(buf, 30), std::string("DKD-K-12345 2024-08") + std::string(11, '\0'));
  strings expected;
  // A flash word holds two characters: 30 bytes take 15 words, at addresses 5 to 19.
  for (int w = 5; w < 20; ++w) {
    char line[16];
    snprintf(line, sizeof line, "72 04 %02X 00", w);
    expected.push_back(line);
  }
  EXPECT_EQ(requests(), expected);

  clear_requests();
  // 31 is refused although 50 is accepted below: the length has to be made up of whole two-byte
  // words.
  EXPECT_EQ(libvantrel_get_calibration_number(h, buf, 31), LIBVANTREL_OUT_OF_RANGE);
  EXPECT_TRUE(requests().empty());

  char big[50];
  EXPECT_EQ(libvantrel_get_calibration_number(h, big, 50), 0);
  // 50 bytes would take 25 words, yet reading ends after 20, at address 24 (hex 18). So at most 40
  // bytes come from the device.
  EXPECT_EQ(requests().size(), 20u);
  EXPECT_EQ(requests().back(), "72 04 18 00");
}

TEST_F(commands_test, calibration_number_stops_at_the_first_failing_read) {
  // The fault hits address 7, the third of the 15 words. The failing request still shows in the
  // list, and no further word is asked for.
  plug("fault = timeout 0x72/7\n");
  open_device();
  char buf[30];
  int r = 0;
  stderr_of([&] { r = libvantrel_get_calibration_number(h, buf, 30); });
  EXPECT_EQ(r, LIBUSB_ERROR_TIMEOUT);
  EXPECT_EQ(requests(), (strings{"72 04 05 00", "72 04 06 00", "72 04 07 00"}));
}

TEST_F(commands_test, uncertainty_is_a_little_endian_double_in_four_words) {
  // to_string writes six decimals, so the emulator is given -0.001250 or 12345.678000. The
  // expected value goes through the same text and is therefore what the instrument holds.
  for (double stored : {0.002, -1.25e-3, 12345.678}) {
    plug("uncertainty = " + std::to_string(stored) + "\n");
    open_device();
    double v = 0;
    ASSERT_EQ(libvantrel_get_uncertainty(h, &v), 0);
    EXPECT_DOUBLE_EQ(v, std::stod(std::to_string(stored)));
    EXPECT_EQ(requests(), (strings{"72 04 01 00", "72 04 02 00", "72 04 03 00", "72 04 04 00"}));
    disconnect();
  }
}

TEST_F(commands_test, settings_range_checks_and_echo) {
  // A setter checks the range first, then whether the answer confirms the value sent: if not, it
  // reports LIBVANTREL_DEVICE_BUSY although the request went out. Rows stand next to the limits:
  // key press 15 passes and 16 is refused, peak levels 0 and 100 are both refused. A refused mode
  // or memory mode prints an error, while the other setters here refuse silently. Tare and the two
  // peak clears share command 15 with parameters 0, 1 and 2.
  const std::vector<command_case> cases = {
      {"mode 3", "", no_out([](auto h) { return libvantrel_set_mode(h, LIBVANTREL_MODE_PEAK_MIN); }), 0, "untouched",
       {"04 03 03"}},
      {"mode 4", "", no_out([](auto h) { return libvantrel_set_mode(h, static_cast<libvantrel_measurement_mode>(4)); }),
       LIBVANTREL_OUT_OF_RANGE, "untouched", {}, "Error: mode 4 out of range 0..3\n"},
      {"mode not taken", "mode = 0\nfault = busy 0x04\n",
       no_out([](auto h) { return libvantrel_set_mode(h, LIBVANTREL_MODE_PEAK); }), LIBVANTREL_DEVICE_BUSY,
       "untouched", {"04 03 01"}},
      {"memory mode 2", "", no_out([](auto h) { return libvantrel_set_mem_mode(h, LIBVANTREL_MEM_MODE_CONTINUOUS); }),
       0, "untouched", {"1D 03 02"}},
      {"memory mode -1", "",
       no_out([](auto h) { return libvantrel_set_mem_mode(h, static_cast<libvantrel_memory_mode>(-1)); }),
       LIBVANTREL_OUT_OF_RANGE, "untouched", {}, "Error: memory mode -1 out of range 0..3\n"},
      {"peak level 50", "", no_out([](auto h) { return libvantrel_set_peak_level(h, 50); }), 0, "untouched",
       {"31 03 32"}},
      {"peak level 0", "", no_out([](auto h) { return libvantrel_set_peak_level(h, 0); }), LIBVANTREL_OUT_OF_RANGE,
       "untouched", {}},
      {"peak level 100", "", no_out([](auto h) { return libvantrel_set_peak_level(h, 100); }),
       LIBVANTREL_OUT_OF_RANGE, "untouched", {}},
      {"autostop 0", "", no_out([](auto h) { return libvantrel_set_autostop(h, 0); }), 0, "untouched", {"33 03 00"}},
      {"autostop 31", "", no_out([](auto h) { return libvantrel_set_autostop(h, 31); }), LIBVANTREL_OUT_OF_RANGE,
       "untouched", {}},
      {"key lock", "", no_out([](auto h) { return libvantrel_set_key_lock(h, 1); }), 0, "untouched", {"68 03 01"}},
      {"key lock not taken", "fault = busy 0x68\n", no_out([](auto h) { return libvantrel_set_key_lock(h, 1); }),
       LIBVANTREL_DEVICE_BUSY, "untouched", {"68 03 01"}},
      {"data ratio 255", "", no_out([](auto h) { return libvantrel_set_data_ratio(h, 255); }), 0, "untouched",
       {"30 03 FF"}},
      {"data ratio 256", "", no_out([](auto h) { return libvantrel_set_data_ratio(h, 256); }),
       LIBVANTREL_OUT_OF_RANGE, "untouched", {}},
      {"digital out 7", "", no_out([](auto h) { return libvantrel_set_digout(h, 7); }), 0, "untouched", {"21 03 07"}},
      {"digital out 8", "", no_out([](auto h) { return libvantrel_set_digout(h, 8); }), LIBVANTREL_OUT_OF_RANGE,
       "untouched", {}},
      {"key press 15", "", no_out([](auto h) { return libvantrel_sim_keypress(h, 15); }), 0, "untouched",
       {"14 03 0F"}},
      {"key press 16", "", no_out([](auto h) { return libvantrel_sim_keypress(h, 16); }), LIBVANTREL_OUT_OF_RANGE,
       "untouched", {}},
      {"tare", "", no_out(libvantrel_tare), 0, "untouched", {"15 03 00"}},
      {"clear positive peak", "", no_out(libvantrel_clear_pos_peak), 0, "untouched", {"15 03 01"}},
      {"clear negative peak", "", no_out(libvantrel_clear_neg_peak), 0, "untouched", {"15 03 02"}},
      {"peak level read", "peak_level = 73\n", int_out(libvantrel_get_peak_level), 0, "73", {"32 02"}},
      {"autostop read", "autostop = 10\n", int_out(libvantrel_get_autostop), 0, "10", {"34 02"}},
      {"mode read", "mode = 2\n",
       [](libusb_device_handle* h, std::string& v) {
         // Starts at a mode other than the expected 2, so the value must come from the getter.
         libvantrel_measurement_mode m = LIBVANTREL_MODE_STANDARD;
         const int r = libvantrel_get_mode(h, &m);
         v = std::to_string(int(m));
         return r;
       },
       0, "2", {"05 02"}},
  };
  run_cases(*this, cases);
}

TEST_F(commands_test, motor_buzzer_io_and_device) {
  // The counterpart of int_out for getters that write a single char, with 'u' for "not written".
  // The value goes through unsigned char because char may be signed, and the marker 255 would then
  // show as -1.
  const auto char_out = [](int (*fn)(libusb_device_handle*, char*)) {
    return [fn](libusb_device_handle* h, std::string& v) {
      char c = 'u';
      const int r = fn(h, &c);
      if (c != 'u') v = std::to_string(int(static_cast<unsigned char>(c)));
      return r;
    };
  };
  // Flags are reduced to 0 or 1 before sending: 5 for motor disable and 9 for the buzzer both go
  // out as 01. The motor enable byte is handed on as read, here 2, and the busy marker 255 is
  // written as well, next to the error status.
  const std::vector<command_case> cases = {
      {"reference run", "", no_out([](auto h) { return libvantrel_start_motor_reference_run(h, 1); }), 0, "untouched",
       {"62 03 01"}},
      {"motor disable", "", no_out([](auto h) { return libvantrel_set_motor_disable(h, 5); }), 0, "untouched",
       {"63 03 01"}},
      {"motor enable 2", "motor_enable = 2\n", char_out(libvantrel_get_motor_enable), 0, "2", {"08 03 0F"}},
      {"motor enable busy", "motor_enable = 255\n", char_out(libvantrel_get_motor_enable), LIBVANTREL_DEVICE_BUSY,
       "255", {"08 03 0F"}},
      {"buzzer on", "", no_out([](auto h) { return libvantrel_set_buzzer_motor(h, 9); }), 0, "untouched", {"25 03 01"}},
      {"buzzer read", "", char_out(libvantrel_get_buzzer_motor), 0, "0", {"26 02"}},
      {"motor start", "", no_out([](auto h) { return libvantrel_set_motor_start(h, 1); }), 0, "untouched",
       {"66 03 01"}},
      {"motor stop", "", no_out([](auto h) { return libvantrel_set_motor_stopp(h, 0); }), 0, "untouched",
       {"67 03 00"}},
      {"digital out read", "", int_out(libvantrel_get_digout), 0, "0", {"22 02"}},
      {"digital in read", "digin = 5\n", int_out(libvantrel_get_digin), 0, "5", {"27 02"}},
      {"factory defaults", "", no_out(libvantrel_restore_factory_defaults), 0, "untouched", {"16 03 01"}},
      {"factory defaults busy", "fault = busy 0x16\n", no_out(libvantrel_restore_factory_defaults),
       LIBVANTREL_DEVICE_BUSY, "untouched", {"16 03 01"}},
      {"power off", "", no_out(libvantrel_power_off), 0, "untouched", {"13 02"}},
  };
  run_cases(*this, cases);
}

TEST_F(commands_test, power_off_takes_the_device_away) {
  plug();
  open_device();
  ASSERT_EQ(libvantrel_power_off(h), 0);
  int v = 0;
  // The handle is still open, but the instrument behind it is gone. The EXPECT sits inside the
  // capture to keep the failing exchange's diagnostics out of the test output.
  stderr_of([&] { EXPECT_EQ(libvantrel_get_digits(h, &v), LIBUSB_ERROR_NO_DEVICE); });
}

struct unit_case {
  int f_max;
  libvantrel_unit unit;
  int status;
  const char* sent;  // the unit request, nullptr when refused
};

TEST_F(commands_test, capacity_rule_for_setting_units) {
  // On the wire g and kg share parameter 02, and oz and lb share 04; the capacity decides which is
  // meant. So kg at capacity 10 has to be refused: its byte would select g. The rows stand on both
  // sides of the limit: 10 takes N, cN, g and oz, 11 takes N, kg and lb.
  const unit_case cases[] = {
      {10, LIBVANTREL_UNIT_N, 0, "1A 03 00"},   {10, LIBVANTREL_UNIT_cN, 0, "1A 03 01"},
      {10, LIBVANTREL_UNIT_g, 0, "1A 03 02"},   {10, LIBVANTREL_UNIT_oz, 0, "1A 03 04"},
      {10, LIBVANTREL_UNIT_kg, LIBVANTREL_OUT_OF_RANGE, nullptr},
      {10, LIBVANTREL_UNIT_lb, LIBVANTREL_OUT_OF_RANGE, nullptr},
      {11, LIBVANTREL_UNIT_N, 0, "1A 03 00"},   {11, LIBVANTREL_UNIT_kg, 0, "1A 03 02"},
      {11, LIBVANTREL_UNIT_lb, 0, "1A 03 04"},
      {11, LIBVANTREL_UNIT_g, LIBVANTREL_OUT_OF_RANGE, nullptr},
      {11, LIBVANTREL_UNIT_cN, LIBVANTREL_OUT_OF_RANGE, nullptr},
      {11, LIBVANTREL_UNIT_oz, LIBVANTREL_OUT_OF_RANGE, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.f_max) + " " + libvantrel_unit_enum2str(c.unit));
    plug("f_max = " + std::to_string(c.f_max) + "\n");
    open_device();
    // Two checks in one: the inner one on the status, the outer one that a refusal because of the
    // capacity prints nothing.
    EXPECT_EQ(stderr_of([&] { EXPECT_EQ(libvantrel_set_unit(h, c.unit), c.status); }), "");
    // The capacity is asked for first whatever the outcome; the unit request follows just for an
    // accepted unit.
    strings expected = {"08 03 02"};
    if (c.sent) expected.push_back(c.sent);
    EXPECT_EQ(requests(), expected);
    disconnect();
  }
}

TEST_F(commands_test, unit_out_of_range_and_capacity_query_failure) {
  plug("fault = busy 0x08/2\n");
  open_device();
  // The enum range is checked before the capacity is asked for, so the fault set up above is not
  // reached and nothing is sent.
  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(libvantrel_set_unit(h, static_cast<libvantrel_unit>(6)), LIBVANTREL_OUT_OF_RANGE); }),
            "Error: unit 6 out of range 0..5\n");
  EXPECT_TRUE(requests().empty());
  // A valid unit gets as far as the capacity request. Its error is passed on, and no unit request
  // follows, since the rule cannot be applied without the capacity.
  EXPECT_EQ(libvantrel_set_unit(h, LIBVANTREL_UNIT_N), LIBVANTREL_DEVICE_BUSY);
  EXPECT_EQ(requests(), strings{"08 03 02"});
}

TEST_F(commands_test, reading_the_unit_maps_back_by_capacity) {
  // One code has two meanings: 4 is oz at capacity 10 and lb at 25, 2 is g or kg. Reading the unit
  // therefore takes two requests, the capacity first.
  const std::tuple<int, int, libvantrel_unit> cases[] = {
      {10, 4, LIBVANTREL_UNIT_oz}, {10, 2, LIBVANTREL_UNIT_g},   {10, 1, LIBVANTREL_UNIT_cN},
      {25, 4, LIBVANTREL_UNIT_lb}, {25, 2, LIBVANTREL_UNIT_kg}, {25, 0, LIBVANTREL_UNIT_N},
  };
  for (const auto& [f_max, code, unit] : cases) {
    plug("f_max = " + std::to_string(f_max) + "\nunit = " + std::to_string(code) + "\n");
    open_device();
    libvantrel_unit u = LIBVANTREL_UNIT_N;
    EXPECT_EQ(libvantrel_get_unit(h, &u), 0);
    EXPECT_EQ(u, unit) << f_max << " " << code;
    EXPECT_EQ(requests(), (strings{"08 03 02", "1B 02"}));
    disconnect();
  }
}

TEST_F(commands_test, state_bits_and_busy_marker) {
  plug("state_bits = 0x800000\n");  // measuring only
  open_device();
  libvantrel_state s = libvantrel_state_from_int(0);
  ASSERT_EQ(libvantrel_read_state(h, &s, 100), 0);
  EXPECT_EQ(libvantrel_state_to_int(s), 0x800000u);
  EXPECT_TRUE(s.measuring);
  EXPECT_FALSE(s.upper_limit_exceeded);
  EXPECT_EQ(requests(), strings{"46 03 02"});
  disconnect();

  plug("fault = busy 0x46/2\n");
  open_device();
  // Preset to a state that is not empty, so a busy marker decoded as a state, or a cleared result,
  // would be noticed.
  s = libvantrel_state_from_int(0x000002);
  EXPECT_EQ(libvantrel_read_state(h, &s, 100), LIBVANTREL_DEVICE_BUSY);
  EXPECT_EQ(libvantrel_state_to_int(s), 0x000002u) << "a busy answer leaves the state untouched";
}

TEST_F(commands_test, printed_state) {
  // Hex 802402 has bits 1, 10, 13 and 23 set, matching the four marked lines. The other eight
  // flags must be printed too, with an empty box.
  const std::string out = stdout_of([] { libvantrel_print_state(libvantrel_state_from_int(0x802402)); });
  EXPECT_EQ(out,
            "[X] upper limit exceeded\n"
            "[ ] lower limit underrun\n"
            "[ ] peak  mode active\n"
            "[ ] peak+ mode active\n"
            "[ ] peak- mode active\n"
            "[ ] Store to memory in progress\n"
            "[X] overload (abs(F) > 150%)\n"
            "[ ] fracture detected (only W20/W40)\n"
            "[X] mem active (P21=1 or P21=2)\n"
            "[ ] mem-conti (store with displayrate)\n"
            "[ ] grenz_option\n"
            "[X] measurement running\n");
}

TEST_F(commands_test, start_and_stop_confirm_the_measuring_state) {
  plug();
  open_device();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(libvantrel_start_measurement(h), 0);
  // Starting includes a wait of at least 600 ms. The time is taken from steady_clock, so a change
  // of the system time cannot falsify it.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(600));
  EXPECT_EQ(libvantrel_stop_measurement(h), 0);
  // The state is read once after either command; that answer decides whether measuring counts as
  // begun or ended.
  EXPECT_EQ(requests(), (strings{"1C 03 01", "46 03 02", "1C 03 00", "46 03 02"}));
}

TEST_F(commands_test, start_times_out_when_the_device_does_not_measure) {
  // A delay of 1000 ms outlasts the wait in start, so the state still says "not measuring". If
  // that wait grew beyond a second, this value would have to grow with it.
  plug("measuring_delay_ms = 1000\n");
  open_device();
  EXPECT_EQ(libvantrel_start_measurement(h), LIBVANTREL_TIMEOUT);
}

TEST_F(commands_test, stop_times_out_when_the_device_keeps_measuring) {
  plug("stop_keeps_measuring = yes\n");
  open_device();
  // An ASSERT, because a failing stop proves something just when the instrument was measuring
  // before.
  ASSERT_EQ(libvantrel_start_measurement(h), 0);
  EXPECT_EQ(libvantrel_stop_measurement(h), LIBVANTREL_TIMEOUT);
}

TEST_F(commands_test, limits_when_idle) {
  plug();
  open_device();
  EXPECT_EQ(libvantrel_set_upper_limit(h, -2), 0);
  EXPECT_EQ(libvantrel_set_lower_limit(h, 300), 0);
  int upper = 0, lower = 0;
  EXPECT_EQ(libvantrel_get_upper_limit(h, &upper), 0);
  EXPECT_EQ(libvantrel_get_lower_limit(h, &lower), 0);
  // The value travels as three bytes, so reading -2 back needs its sign extended to the full int.
  EXPECT_EQ(upper, -2);
  EXPECT_EQ(lower, 300);
  // A state query comes before each of the four limit requests. Parameter 00 is the upper and 01
  // the lower limit, and the value follows low byte first in two's complement: -2 is FE FF FF and
  // 300, hex 12C, is 2C 01 00.
  EXPECT_EQ(requests(), (strings{"46 03 02", "18 06 00 FE FF FF", "46 03 02", "18 06 01 2C 01 00", "46 03 02",
                                 "19 03 00", "46 03 02", "19 03 01"}));
}

TEST_F(commands_test, limits_are_refused_while_measuring) {
  plug();
  open_device();
  ASSERT_EQ(libvantrel_start_measurement(h), 0);
  // Drops the requests made by start, so the list below holds just those of the two limit calls.
  clear_requests();
  int v = 7;
  EXPECT_EQ(libvantrel_set_upper_limit(h, 0), LIBVANTREL_DEVICE_BUSY);
  EXPECT_EQ(libvantrel_get_lower_limit(h, &v), LIBVANTREL_DEVICE_BUSY);
  EXPECT_EQ(v, 7);
  // One state query per call and no limit request: the refusal rests on the state just read, and
  // the caller's variable keeps its 7.
  EXPECT_EQ(requests(), (strings{"46 03 02", "46 03 02"}));
}

TEST_F(commands_test, limits_fail_when_the_state_cannot_be_read) {
  // Without a parameter the fault applies to command 46 as such, here the state query. Its timeout
  // is passed on unchanged and the limit is not sent.
  plug("fault = timeout 0x46\n");
  open_device();
  stderr_of([&] { EXPECT_EQ(libvantrel_set_lower_limit(h, 1), LIBUSB_ERROR_TIMEOUT); });
  EXPECT_EQ(requests(), strings{"46 03 02"});
}

// ---------------------------------------------------------------- streaming

std::string ramp_profile(commands_test& t) {
  // Sample i is (i - 10) / 100 Nm, so in digits i - 10: negatives first.
  std::string torque;
  // One sample per line, the second column 0 throughout. 200 samples fill ten packets of 19 with
  // some to spare.
  for (int i = 0; i < 200; ++i) torque += std::to_string((i - 10) / 100.0) + "\t0\n";
  t.write_file("ramp.txt", torque);
  return "torque_file = ramp.txt\n";
}

TEST_F(commands_test, streaming_packet_length_range) {
  plug();
  open_device();
  for (size_t bad : {size_t(0), size_t(20)}) {
    EXPECT_EQ(stderr_of([&] { EXPECT_EQ(libvantrel_cyclic_measurement(h, 1, bad), LIBVANTREL_OUT_OF_RANGE); }),
              "Error: packetlen " + std::to_string(bad) + " out of range 1..19.\n");
  }
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(libvantrel_cyclic_measurement(h, 1, 1), 0);
  EXPECT_EQ(libvantrel_cyclic_measurement(h, 0, 1), 0);
  EXPECT_EQ(libvantrel_cyclic_measurement(h, 1, 19), 0);
  EXPECT_EQ(libvantrel_cyclic_measurement(h, 0, 19), 0);
  // The third byte switches streaming, 02 on and 00 off; the fourth is the packet length, 19 being
  // hex 13. The refused lengths 0 and 20 left no request.
  EXPECT_EQ(requests(), (strings{"01 04 02 01", "01 04 00 01", "01 04 02 13", "01 04 00 13"}));
}

TEST_F(commands_test, streamed_samples_are_decoded_in_order) {
  plug(ramp_profile(*this));
  open_device();
  ASSERT_EQ(libvantrel_cyclic_measurement(h, 1, 19), 0);
  int buf[19];
  ASSERT_EQ(libvantrel_poll_measurement(h, buf, 19), 0);  // waits for the first packet
  // The first packet holds samples 0 to 18, so the digits run from -10 to 8.
  for (int k = 0; k < 19; ++k) EXPECT_EQ(buf[k], k - 10);
  int n = 0;
  int status = 0;
  // This poll does not wait for a packet, so it is repeated with short pauses, and at most 200
  // times so that a stalled stream fails the test instead of hanging it.
  for (int tries = 0; tries < 200 && n == 0; ++tries) {
    status = libvantrel_poll_measurement_no_wait(h, buf, 19, &n);
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(n, 19);
  EXPECT_EQ(status, 0);
  // The second packet goes on at sample 19, so the digits run from 9 to 27. A lost or repeated
  // packet would shift them.
  for (int k = 0; k < 19; ++k) EXPECT_EQ(buf[k], 19 + k - 10);
  ASSERT_EQ(libvantrel_cyclic_measurement(h, 0, 19), 0);
}

TEST_F(commands_test, exchange_while_streaming_skips_up_to_three_sample_packets) {
  // Samples queued before a request come out ahead of its reply, so the exchange has to read past
  // them. With three packets queued it still finds the reply; 2 is the emulator's default for the
  // digits.
  plug("fifo_packets = 3\n");
  open_device();
  ASSERT_EQ(libvantrel_cyclic_measurement(h, 1, 19), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // more than three packets' time
  int digits = 0;
  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(libvantrel_get_digits(h, &digits), 0); }), "");
  EXPECT_EQ(digits, 2);
  disconnect();

  // With four queued, the fourth sample packet is taken for the reply. Its command byte 02 and
  // length 62 do not match the expected 08 and 6, which gives the malformed reply.
  plug("fifo_packets = 4\n");
  open_device();
  ASSERT_EQ(libvantrel_cyclic_measurement(h, 1, 19), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(libvantrel_get_digits(h, &digits), LIBVANTREL_MALFORMED_REPLY); }),
            "Error: Malformed reply. Check physical connection and EMI.\n"
            "(send_cmd=0x08 != recv_cmd=0x02) || (recv_len=62 != reply_len=6),\n");
}

TEST_F(commands_test, switching_streaming_off_drains_what_is_queued) {
  plug("fifo_packets = 2\n");
  open_device();
  ASSERT_EQ(libvantrel_cyclic_measurement(h, 1, 19), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(libvantrel_cyclic_measurement(h, 0, 19), 0);
  int buf[19], n = -1;
  // Samples queued before streaming was switched off must not turn up as new ones. n was preset to
  // -1 to show that the poll sets it to 0.
  EXPECT_EQ(libvantrel_poll_measurement_no_wait(h, buf, 19, &n), LIBUSB_ERROR_TIMEOUT);
  EXPECT_EQ(n, 0);
  int digits = 0;
  // With no samples left in the queue, the next exchange gets its own reply at once.
  EXPECT_EQ(libvantrel_get_digits(h, &digits), 0);
}

TEST_F(commands_test, non_blocking_poll_when_idle_prints_nothing) {
  plug();
  open_device();
  int buf[19], n = -1;
  // Having no data is normal for this poll, so the status alone tells it and stderr stays empty.
  // Polling just reads, which is why no request is recorded either.
  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(libvantrel_poll_measurement_no_wait(h, buf, 19, &n), LIBUSB_ERROR_TIMEOUT); }),
            "");
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(requests().empty());
}

TEST_F(commands_test, non_blocking_poll_drops_a_packet_of_another_size) {
  plug();
  open_device();
  unsigned char digits[3] = {0x08, 3, 3};
  // Sent without a receive buffer, so the reply to the digits command stays queued for the poll to
  // find.
  ASSERT_EQ(libvantrel_interrupt_transfer(h, "t", digits, 3, 50, nullptr, 0, 0), 0);  // reply left queued
  int buf[19], n = -1;
  // The reply is not as long as a packet of 19 samples and is dropped with status 0. A caller
  // therefore has to look at n and not at the status alone.
  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(libvantrel_poll_measurement_no_wait(h, buf, 19, &n), 0); }), "");
  EXPECT_EQ(n, 0);
}

TEST_F(commands_test, non_blocking_poll_reports_a_cut_off_packet) {
  plug(ramp_profile(*this) + "partial_packet = 1 20\n");
  open_device();
  ASSERT_EQ(libvantrel_cyclic_measurement(h, 1, 19), 0);
  // Gives the cut packet time to be queued, so that the single poll below meets it.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  int buf[19], n = -1, status = 0;
  const std::string err = stderr_of([&] { status = libvantrel_poll_measurement_no_wait(h, buf, 19, &n); });
  EXPECT_EQ(status, LIBUSB_ERROR_TIMEOUT);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(err,
            "Error in libvantrel_poll_measurement_no_wait: LIBUSB_ERROR_TIMEOUT and actual = 20, len = 62\n"
            "It isn't expected that this could happen. Please file a bug report.\n");
  // The next packet arrives whole and goes on with the samples after the lost ones.
  for (int tries = 0; tries < 200 && n == 0; ++tries) {
    libvantrel_poll_measurement_no_wait(h, buf, 19, &n);
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(n, 19);
  // Sample 19 has the value 9 and opens the second packet. The 19 samples of the cut packet are
  // lost together; none of them is handed out.
  EXPECT_EQ(buf[0], 19 - 10);
}

TEST_F(commands_test, poll_length_is_limited_by_the_receive_buffer) {
  plug();
  open_device();
  int buf[84], n = -1;
  // 84 samples are too many for one poll and 0 are too few. The non-blocking poll sets n to 0 even
  // when it refuses, so a caller looping over n samples reads nothing from buf.
  EXPECT_EQ(libvantrel_poll_measurement(h, buf, 84), LIBVANTREL_OUT_OF_RANGE);
  EXPECT_EQ(libvantrel_poll_measurement_no_wait(h, buf, 0, &n), LIBVANTREL_OUT_OF_RANGE);
  EXPECT_EQ(n, 0);
}

// ---------------------------------------------------------------- value memory

TEST_F(commands_test, value_memory) {
  // 8388607 is 2^23 - 1, the largest value that fits three signed bytes.
  plug("memory = 5, -1234, 8388607\nmem_mode = 1\n");
  open_device();
  int count = 0;
  ASSERT_EQ(libvantrel_get_mem_count(h, &count), 0);
  EXPECT_EQ(count, 3);
  int v = 0;
  ASSERT_EQ(libvantrel_read_memory(h, 1, &v), 0);
  EXPECT_EQ(v, -1234);
  // Three values are stored, yet index 999 is accepted: the index is checked against the fixed
  // range 0 to 999 and not against the count.
  ASSERT_EQ(libvantrel_read_memory(h, 999, &v), 0);
  EXPECT_EQ(libvantrel_read_memory(h, 1000, &v), LIBVANTREL_OUT_OF_RANGE);
  EXPECT_EQ(libvantrel_read_memory(h, -1, &v), LIBVANTREL_OUT_OF_RANGE);
  int stats[7] = {0};
  EXPECT_EQ(libvantrel_get_mem_statistics(h, stats, 7), LIBVANTREL_OUT_OF_RANGE);
  // The first three entries are the count, the smallest and the largest value. Asking for seven
  // was refused just before.
  ASSERT_EQ(libvantrel_get_mem_statistics(h, stats, 3), 0);
  EXPECT_EQ(stats[0], 3);
  EXPECT_EQ(stats[1], -1234);
  EXPECT_EQ(stats[2], 8388607);
  libvantrel_memory_mode mode = LIBVANTREL_MEM_MODE_DISABLED;
  ASSERT_EQ(libvantrel_get_mem_mode(h, &mode), 0);
  EXPECT_EQ(mode, LIBVANTREL_MEM_MODE_SINGLE);
  ASSERT_EQ(libvantrel_delete_memory(h), 0);
  ASSERT_EQ(libvantrel_get_mem_count(h, &count), 0);
  EXPECT_EQ(count, 0);
  // Index 999, hex 3E7, goes out low byte first as E7 03. The refused calls, for indexes 1000 and
  // -1 and for seven statistics, left no request.
  EXPECT_EQ(requests(), (strings{"08 03 05", "06 04 01 00", "06 04 E7 03", "09 02", "1E 02", "07 03 01",
                                 "08 03 05"}));
}

}  // namespace
