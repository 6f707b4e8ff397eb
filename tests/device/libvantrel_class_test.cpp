// The class libvantrel against the emulated instrument: the composed error
// messages, the operator advice, the date and text conversions and the
// methods with their own rules.
#include <cmath>
#include <cctype>
#include <stdexcept>
#include <thread>

#include "emulator_fixture.h"
#include "libvantrel++.h"

namespace {

using strings = std::vector<std::string>;
using class_test = emulator_test;

// err_msg must give this text for a lost connection. The comparison is byte for byte, so the
// umlauts need the same encoding here as in the library.
const std::string advice =
    "Keine Verbindung zum WZK.\nBitte überprüfen Sie die USB-Leitung zum PC und stellen Sie sicher, dass\n"
    "das WZK eingeschaltet ist. Drücken Sie die Start/Stop Taste am WZK falls\n"
    "die USB-Verbindung erst nach der Initialisierung eingesteckt wurde.";

// The message with its source line number replaced by N, after checking
// that a line number stood there.
std::string with_line_as_n(const std::string& message) {
  const std::string place = " in libvantrel++.cpp:";
  const size_t at = message.find(place);
  // npos is carried along as it is: adding to it would wrap round to a small index and send the
  // digit loop over unrelated text.
  const size_t digits = at == std::string::npos ? at : at + place.size();
  size_t end = digits;
  while (end != std::string::npos && end < message.size() && isdigit(static_cast<unsigned char>(message[end]))) ++end;
  // An upper-case code name must end exactly at the marker, followed by at least one digit and a
  // '('. For "LIBUSB_ERROR_IO in libvantrel++.cpp:412(tare):" at is 15, digits 36 and end 39, so
  // 412 becomes N.
  const bool well_formed = at != std::string::npos && at > 0 && end > digits && end < message.size() &&
                           message[end] == '(' &&
                           message.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_", 0) == at;
  // A badly formed message comes back with a prefix instead of failing here, so the caller's
  // comparison shows its text. The last row of composed_messages expects this for an error thrown
  // without a place.
  if (!well_formed) return "no file and line in: " + message;
  return message.substr(0, digits) + "N" + message.substr(end);
}

// Gives the text of the exception f throws, or a fixed text that then fails the comparison. An
// exception not derived from std::runtime_error passes through.
template <class F>
std::string thrown_by(F f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "nothing thrown";
}

TEST_F(class_test, constructing_without_a_device) {
  unplug_all();
  std::string message;
  // The trace line is printed before the constructor throws. The object was never completed, so
  // its destructor does not run and no d'tor line may follow.
  const std::string out = stdout_of([&] { message = thrown_by([] { libvantrel al; }); });
  EXPECT_EQ(out, "libvantrel c'tor\n");
  EXPECT_EQ(with_line_as_n(message),
            "LIBUSB_ERROR_NOT_FOUND in libvantrel++.cpp:N(libvantrel):c'tor  libvantrel_open_device\n\n" + advice);
}

TEST_F(class_test, constructing_with_an_unknown_serial) {
  plug("serial = C.1234\n");
  std::string message;
  const std::string out = stdout_of([&] { message = thrown_by([] { libvantrel al("C.9999"); }); });
  EXPECT_EQ(out, "libvantrel c'tor with serial = C.9999\n");
  EXPECT_EQ(with_line_as_n(message),
            "LIBUSB_ERROR_NOT_FOUND in libvantrel++.cpp:N(libvantrel):c'tor open_device. Couldn't connect to PLQ-S/B "
            "device with given serial.\n\n" +
                advice);
}

TEST_F(class_test, constructing_opens_and_claims_destroying_releases) {
  plug_instruments({"serial = C.1\n", "serial = C.2\n"});
  {
    std::unique_ptr<libvantrel> al;
    stdout_of([&] { al = std::make_unique<libvantrel>("C.2"); });
    EXPECT_EQ(al->get_serial_number(), "C.2");
    EXPECT_EQ(wzk_emulator_open_handles(), 1);
    // Claimed: discovery elsewhere skips the device.
    libusb_context* other = nullptr;
    ASSERT_EQ(libusb_init(&other), 0);
    vantrel_device_description devs[8];
    EXPECT_EQ(libvantrel_get_device_list(other, devs, 8, 1), 1);
    EXPECT_STREQ(devs[0].serial_number, "C.1");
    libvantrel_free_device_list(devs, 8);
    libusb_exit(other);
    // reset runs the destructor inside the capture, so its trace can be compared before the open
    // handles are counted again.
    EXPECT_EQ(stdout_of([&] { al.reset(); }), "libvantrel d'tor\n");
  }
  EXPECT_EQ(wzk_emulator_open_handles(), 0);
}

// The profile sets up the emulated instrument, the call provokes the error on an object already
// constructed, and the message is what with_line_as_n must return.
struct failure_case {
  const char* profile;
  std::function<void(libvantrel&)> call;
  std::string message;  // with the line number as N
};

TEST_F(class_test, composed_messages) {
  // A fault names a command byte and, after the slash, its parameter: busy 0x08/6 hits the serial
  // number request 08 03 06. With timeout 0x06/2 the third value fails, and read_memory throws
  // rather than returning a shorter list. The advice follows the empty line just for codes that
  // mean a lost connection.
  const std::vector<failure_case> cases = {
      {"fault = timeout 0x15\n", [](libvantrel& a) { a.tare(); },
       "LIBUSB_ERROR_TIMEOUT in libvantrel++.cpp:N(tare):\n\n"},
      {"unplug_after = 0\n", [](libvantrel& a) { a.tare(); },
       "LIBUSB_ERROR_NO_DEVICE in libvantrel++.cpp:N(tare):\n\n" + advice},
      {"fault = stall 0x15\n", [](libvantrel& a) { a.tare(); },
       "LIBUSB_ERROR_PIPE in libvantrel++.cpp:N(tare):\n\n" + advice},
      {"fault = short_write 0x15\n", [](libvantrel& a) { a.tare(); },
       "LIBUSB_ERROR_IO in libvantrel++.cpp:N(tare):\n\n" + advice},
      {"fault = busy 0x08/6\n", [](libvantrel& a) { a.get_serial_number(); },
       "LIBVANTREL_DEVICE_BUSY in libvantrel++.cpp:N(get_serial_number):get_serial_number\n\n"},
      {"fault = wrong_echo 0x07\n", [](libvantrel& a) { a.clear_memory(); },
       "LIBVANTREL_MALFORMED_REPLY in libvantrel++.cpp:N(clear_memory):clear_memory\n\n"},
      {"fault = busy 0x08/5\n", [](libvantrel& a) { a.read_memory(); },
       "LIBVANTREL_DEVICE_BUSY in libvantrel++.cpp:N(read_memory):libvantrel::read_memory get_mem_count\n\n"},
      {"memory = 1,2,3\nfault = timeout 0x06/2\n", [](libvantrel& a) { a.read_memory(); },
       "LIBUSB_ERROR_TIMEOUT in libvantrel++.cpp:N(read_memory):libvantrel::read_memory\n\n"},
      {"fault = timeout 0x46/4\n", [](libvantrel& a) { a.get_pos_peak(); },
       "LIBUSB_ERROR_TIMEOUT in libvantrel++.cpp:N(get_pos_peak):get_pos_peak\n\n"},
      {"fault = busy 0x08/4\n", [](libvantrel& a) { a.get_variant(); },
       "LIBVANTREL_DEVICE_BUSY in libvantrel++.cpp:N(get_variant):get_variant\n\n"},
      {"fault = busy 0x46/2\n", [](libvantrel& a) { a.read_state(); },
       "LIBVANTREL_DEVICE_BUSY in libvantrel++.cpp:N(read_state):read_state\n\n"},
      {"motor_enable = 255\n", [](libvantrel& a) { a.get_motor_enable(); },
       "LIBVANTREL_DEVICE_BUSY in libvantrel++.cpp:N(get_motor_enable):get_motor_enable\n\n"},
      {"", [](libvantrel& a) { a.set_cyclic_measurement(true, -1); },
       "LIBVANTREL_OUT_OF_RANGE in libvantrel++.cpp:N(set_cyclic_measurement):\n\n"},
      {"measuring_delay_ms = -1\n", [](libvantrel& a) { a.start_measurement(); },
       "LIBVANTREL_TIMEOUT in libvantrel++.cpp:N(start_measurement):\n\n"},
      {"next_cal = 2513\n", [](libvantrel& a) { a.get_next_calibration_date(); },
       "no file and line in: Invalid month in next_calibration date"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    plug(c.profile);
    {
      std::unique_ptr<libvantrel> al;
      // Built outside thrown_by: a profile has to let the constructor succeed, even unplug_after =
      // 0, or the exception ends the whole test.
      stdout_of([&] { al = std::make_unique<libvantrel>(); });
      std::string message;
      stdout_of([&] { stderr_of([&] { message = thrown_by([&] { c.call(*al); }); }); });
      EXPECT_EQ(with_line_as_n(message), c.message);
      stdout_of([&] { al.reset(); });
    }
  }
}

TEST(class_conversions, advice_only_for_lost_connections) {
  // 25 is the length of the advice's first sentence. An empty message would compare as unequal
  // without substr throwing, since position 0 is valid in an empty string.
  for (int code : std::vector<int>{LIBUSB_ERROR_IO, LIBUSB_ERROR_NO_DEVICE, LIBUSB_ERROR_NOT_FOUND, LIBUSB_ERROR_PIPE})
    EXPECT_EQ(libvantrel::err_msg(code).substr(0, 25), "Keine Verbindung zum WZK.") << code;
  // libusb's error codes are negative, so 1 to 5 lie outside them. These codes and 0 must give an
  // empty text.
  for (int code : std::vector<int>{0, LIBUSB_ERROR_TIMEOUT, LIBUSB_ERROR_BUSY, LIBUSB_ERROR_OVERFLOW, 1, 2, 3, 4, 5})
    EXPECT_EQ(libvantrel::err_msg(code), "") << code;
}

TEST(class_conversions, next_calibration_date) {
  // The number is year and month as YYMM, counted from 2000: 2506 splits into 25 and 6, 912 into 9
  // and 12, and both parts are padded with zeros.
  const std::pair<int, const char*> valid[] = {{2506, "2025-06"}, {912, "2009-12"}, {2512, "2025-12"}, {1, "2000-01"}};
  for (const auto& [v, text] : valid) EXPECT_EQ(libvantrel::next_calibration_date_text(v), text) << v;
  // The last two decimal digits must be 1 to 12: 2513 has 13, 2500 and 0 have 0, 99 has 99. C++
  // remainders take the sign of the dividend, so -1 and -101 both leave -1.
  for (int v : {2513, 2500, 0, -1, -101, 99}) {
    try {
      libvantrel::next_calibration_date_text(v);
      ADD_FAILURE() << v << " accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Invalid month in next_calibration date") << v;
    }
  }
}

TEST(class_conversions, calibration_date_counts_days_from_2000) {
  // Day 0 is 1 January 2000, so 59 (31 + 28) is 29 February of that leap year. The first four
  // years have 1461 days, which makes 1460 the last day of 2003. 65535 marks a missing
  // calibration, so 65534 is the latest date.
  const std::pair<unsigned, const char*> cases[] = {
      {65535, "not calibrated"}, {0, "2000-01-01"},    {59, "2000-02-29"},    {365, "2000-12-31"},
      {366, "2001-01-01"},       {1460, "2003-12-31"}, {9000, "2024-08-22"}, {36524, "2099-12-31"},
      {65534, "2179-06-05"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(libvantrel::calibration_date_text(d), text) << d;
}

TEST_F(class_test, calibration_data_from_the_device) {
  struct data_case {
    std::string profile;
    std::string next_cal, cal_date, cal_number, trace;
    double uncertainty;
  };
  // Settings a profile leaves out keep the emulator's defaults, such as 2026-12 in the last two
  // rows. The 36 characters of the last number are cut to 30. The trace is the code of the first
  // character, 68 for D and 65 for A, or -1 for an erased number. A stored NaN reads as 1.0.
  const data_case cases[] = {
      {"next_cal = 2512\ncal_date_days = 0\ncal_number = DKD-K-1\nuncertainty = 0.0025\n", "2025-12", "2000-01-01",
       "DKD-K-1", "68\n", 0.0025},
      {"cal_date_days = 65535\ncal_number_erased = yes\nuncertainty = nan\n", "2026-12", "not calibrated",
       "not calibrated", "-1\n", 1.0},
      {"cal_number = ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\n", "2026-12", "2024-08-22",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "65\n", 0.002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    plug(c.profile);
    std::unique_ptr<libvantrel> al;
    stdout_of([&] { al = std::make_unique<libvantrel>(); });
    EXPECT_EQ(al->get_next_calibration_date(), c.next_cal);
    EXPECT_EQ(al->get_calibration_date(), c.cal_date);
    std::string number;
    EXPECT_EQ(stdout_of([&] { number = al->get_calibration_number(); }), c.trace);
    EXPECT_EQ(number, c.cal_number);
    EXPECT_DOUBLE_EQ(al->get_uncertainty(), c.uncertainty);
    stdout_of([&] { al.reset(); });
  }
}

TEST_F(class_test, peak_level_as_a_fraction) {
  plug("peak_level = 20\n");
  std::unique_ptr<libvantrel> al;
  stdout_of([&] { al = std::make_unique<libvantrel>(); });
  clear_requests();
  al->set_peak_level(0.5);
  EXPECT_DOUBLE_EQ(al->get_peak_level(), 0.5);
  al->set_peak_level(0.015);  // 1.5 % rounds away from zero
  EXPECT_DOUBLE_EQ(al->get_peak_level(), 0.02);
  EXPECT_EQ(requests(), (strings{"31 03 32", "32 02", "31 03 02", "32 02"}));
  clear_requests();
  // The instrument takes whole percent from 1 to 99: 1.0 is 100 and 0.004 rounds to 0. 1e300 and
  // NaN fit no int, so the range has to be checked before converting.
  for (double bad : {1.0, 0.004, -0.5, 1e300, std::nan("")}) {
    EXPECT_EQ(with_line_as_n(thrown_by([&] { al->set_peak_level(bad); })),
              "LIBVANTREL_OUT_OF_RANGE in libvantrel++.cpp:N(set_peak_level):\n\n")
        << bad;
  }
  EXPECT_TRUE(requests().empty());
  stdout_of([&] { al.reset(); });
}

TEST_F(class_test, value_memory) {
  plug("memory =\n");
  std::unique_ptr<libvantrel> al;
  stdout_of([&] { al = std::make_unique<libvantrel>(); });
  clear_requests();
  EXPECT_TRUE(al->read_memory().empty());
  EXPECT_EQ(requests(), strings{"08 03 05"});
  // The old object goes before the next plug. Assigning a new one directly would construct it
  // while the old one still held its device.
  stdout_of([&] { al.reset(); });

  // 0 and -1 to -1000 make 1001 values, one more than a read can address. read_memory then fails
  // as a whole instead of returning the first 1000.
  std::string many = "memory = 0";
  for (int i = 1; i <= 1000; ++i) many += "," + std::to_string(-i);
  plug(many + "\n");
  stdout_of([&] { al = std::make_unique<libvantrel>(); });
  EXPECT_EQ(with_line_as_n(thrown_by([&] { al->read_memory(); })),
            "LIBVANTREL_OUT_OF_RANGE in libvantrel++.cpp:N(read_memory):libvantrel::read_memory\n\n");
  stdout_of([&] { al.reset(); });

  plug("memory = 7, -8, 9\n");
  stdout_of([&] { al = std::make_unique<libvantrel>(); });
  EXPECT_EQ(al->read_memory(), (std::vector<int>{7, -8, 9}));
  stdout_of([&] { al.reset(); });
}

TEST_F(class_test, identity_state_and_motor) {
  plug("variant = 256\nfirmware = 2.3.4\nmotor_enable = 2\nmode = 1\n");
  std::unique_ptr<libvantrel> al;
  stdout_of([&] { al = std::make_unique<libvantrel>(); });
  EXPECT_EQ(al->get_variant(), "WZK-200");
  EXPECT_EQ(al->get_firmware(), "V2.03.004");
  EXPECT_FALSE(al->get_motor_enable()) << "only the byte 1 means enabled";
  EXPECT_FALSE(al->get_buzzer_motor());
  al->set_buzzer_motor(true);
  EXPECT_TRUE(al->get_buzzer_motor());
  const libvantrel_state s = al->read_state();
  EXPECT_TRUE(s.some_peak_mode_active);
  EXPECT_FALSE(s.measuring);
  stdout_of([&] { al.reset(); });

  plug("motor_enable = 1\n");
  stdout_of([&] { al = std::make_unique<libvantrel>(); });
  EXPECT_TRUE(al->get_motor_enable());
  stdout_of([&] { al.reset(); });
}

TEST_F(class_test, polling_without_waiting) {
  plug("torque = -0.5\n");
  std::unique_ptr<libvantrel> al;
  stdout_of([&] { al = std::make_unique<libvantrel>(); });
  EXPECT_TRUE(al->poll_measurement_no_wait().empty()) << "idle: nothing, and no error";
  al->set_cyclic_measurement(true, 19);
  std::vector<int> samples;
  // At most 300 tries, 2 ms apart: a stream that does not start ends the loop and fails the
  // comparison below instead of hanging the test.
  for (int i = 0; i < 300 && samples.empty(); ++i) {
    samples = al->poll_measurement_no_wait();
    if (samples.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(samples, std::vector<int>(19, -50));
  // Sent through the raw handle, past the class, so the object learns of the loss from its next
  // poll.
  ASSERT_EQ(libvantrel_power_off(al->usb_h), 0);  // the instrument goes away
  EXPECT_EQ(with_line_as_n(thrown_by([&] { al->poll_measurement_no_wait(); })),
            "LIBUSB_ERROR_NO_DEVICE in libvantrel++.cpp:N(poll_measurement_no_wait):\n\n" + advice);
  stdout_of([&] { al.reset(); });
}

}  // namespace
