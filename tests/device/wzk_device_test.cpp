// The torque tester wzk_device against the emulated instrument: the
// initialisation sequence as the instrument received it, the values it
// keeps, run control with its flags, tare, the poll in Nm, and a destructor
// that reports failures and always finishes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "emulator_fixture.h"
#include "wzk_device.h"

namespace {

using strings = std::vector<std::string>;
using device_test = emulator_test;

// The exact order matters here, since the tests compare whole request lists. The list holds 40
// requests, and by_serial_number reuses it after its own discovery request.
strings init_requests() {
  strings r = {"01 04 00 13", "1C 03 00", "46 03 02",  // streaming and measuring off
               "68 03 01",    "34 02",    "33 03 00",  // keys locked, autostop read and cleared
               "1D 03 00",    "04 03 01",              // memory off, peak mode
               "08 03 02",    "1A 03 00",              // unit N after the capacity query
               "46 03 02",    "18 06 00 00 00 00",     // no upper limit
               "46 03 02",    "18 06 01 00 00 00",     // no lower limit
               "08 03 06",    "08 03 03", "08 03 07", "72 04 00 00"};
  // Entries 5 to 19 are asked for before 1 to 4, which follow in the last list after a further 08
  // request. The number goes out in hexadecimal, so w = 10 gives "72 04 0A 00" and w = 19 gives
  // "72 04 13 00". Such a line has 11 characters and a terminating null, which fits the 16 bytes.
  for (int w = 5; w < 20; ++w) {
    char line[16];
    snprintf(line, sizeof line, "72 04 %02X 00", w);
    r.push_back(line);
  }
  for (const char* s : {"08 03 02", "72 04 01 00", "72 04 02 00", "72 04 03 00", "72 04 04 00", "32 02", "08 03 10"})
    r.push_back(s);
  return r;
}

// Runs f and returns the samples of the first non-empty poll (waiting up to
// about a second of packets).
std::vector<double> first_samples(wzk_device& d) {
  // 300 rounds of 3 ms give the instrument at least 0.9 s. If nothing arrives, the result is empty
  // and the caller's comparison fails instead of the test hanging.
  for (int i = 0; i < 300; ++i) {
    std::vector<double> s = d.poll_measurement();
    if (!s.empty()) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  return {};
}

std::unique_ptr<wzk_device> quietly_construct() {
  std::unique_ptr<wzk_device> d;
  stdout_of([&] { d = std::make_unique<wzk_device>(); });
  return d;
}

// Resets the caller's pointer, so the destructor runs inside the capture and not at the end of the
// test, where its log would reach the console. Tests can look at the destructor's requests right
// after this call.
void quietly_destroy(std::unique_ptr<wzk_device>& d) {
  stdout_of([&] { d.reset(); });
}

TEST_F(device_test, initialisation_sequence_values_and_log) {
  // The raw integers are scaled by digits: with digits = 2 the scale is 0.01, so resolution 1
  // becomes 0.01 and peak_level 50 becomes 0.5, while f_max 25 is taken as it is. next_cal 2612
  // reads as year 26, month 12. cal_date_days counts from 2000-01-01: 8766 days lead to 2024-01-01
  // and the other 234 to 2024-08-22.
  plug("serial = C.1234\ndigits = 2\nf_max = 25\nresolution = 1\nnext_cal = 2612\ncal_date_days = 9000\n"
       "cal_number = DKD-K-12345 2024-08\nuncertainty = 0.002\npeak_level = 50\nautostop = 10\n");
  std::unique_ptr<wzk_device> d;
  const std::string out = stdout_of([&] { d = std::make_unique<wzk_device>(); });
  EXPECT_EQ(requests(), init_requests());
  EXPECT_EQ(out,
            "libvantrel c'tor\n"
            "wzk_device c'tor\n"
            "wzk_device::init clear_RX\n"
            "wzk_device::init stop streaming and measurement\n"
            "wzk_device::init set defaults (900Hz, no upper and no lower limit)\n"
            "68\n"
            "wzk_device::init\n"
            "  serial            = C.1234\n"
            "  next_cal_date     = 2026-12\n"
            "  cal_date          = 2024-08-22\n"
            "  cal_number        = DKD-K-12345 2024-08\n"
            "  scale             = 0.01\n"
            "  resolution        = 0.01\n"
            "  max_M             = 25\n"
            "  uncertainty (k=2) = 0.002\n"
            "  peak_level        = 0.5\n"
            "  old_autostop      = 10\n");
  EXPECT_EQ(d->get_serial(), "C.1234");
  EXPECT_EQ(d->get_next_cal_date(), "2026-12");
  EXPECT_EQ(d->get_cal_date(), "2024-08-22");
  EXPECT_EQ(d->get_cal_number(), "DKD-K-12345 2024-08");
  EXPECT_EQ(d->get_digits(), 2);
  EXPECT_DOUBLE_EQ(d->scale, 0.01);
  EXPECT_DOUBLE_EQ(d->get_resolution(), 0.01);
  EXPECT_DOUBLE_EQ(d->get_max_torque(), 25);
  // The instrument is not given a model here; the name follows from the capacity of 25, as the
  // table in the device_model test shows.
  EXPECT_EQ(d->get_model(), "WZK-300C2");
  EXPECT_DOUBLE_EQ(d->get_uncertainty(), 0.002);
  EXPECT_DOUBLE_EQ(d->get_peak_level(), 0.5);
  EXPECT_EQ(d->old_autostop, 10);
  EXPECT_FALSE(d->measuring);
  EXPECT_FALSE(d->streaming);
  // Forgets the initialisation, so that the list below holds the destructor's requests alone.
  // Neither flag is set, hence no stop commands are among them. 0A is the old autostop of 10 in
  // hexadecimal.
  clear_requests();
  EXPECT_EQ(stdout_of([&] { d.reset(); }), "wzk_device d'tor finished\nlibvantrel d'tor\n");
  EXPECT_EQ(requests(), (strings{"68 03 00", "33 03 0A"})) << "keys unlocked, autostop 10 given back";
}

// An old autostop of 0 is kept as read, but the destructor sends 3 in its place. Any change to the
// restore step has to keep this special case apart from values such as 10, which go back
// unchanged.
TEST_F(device_test, autostop_zero_is_left_as_three) {
  plug("autostop = 0\n");
  auto d = quietly_construct();
  EXPECT_EQ(d->old_autostop, 0);
  clear_requests();
  quietly_destroy(d);
  EXPECT_EQ(requests(), (strings{"68 03 00", "33 03 03"}));
}

TEST_F(device_test, by_serial_number) {
  plug_instruments({"serial = C.1\n", "serial = D.77\n"});
  std::unique_ptr<wzk_device> d;
  const std::string out = stdout_of([&] { d = std::make_unique<wzk_device>("D.77"); });
  // rfind with position 0 matches only at the start of the text, so this is a prefix test: the
  // serial number must be logged by both constructors before the initialisation begins.
  EXPECT_EQ(out.rfind("libvantrel c'tor with serial = D.77\nwzk_device c'tor serial = D.77\nwzk_device::init", 0), 0u)
      << out;
  EXPECT_EQ(d->get_serial(), "D.77");
  strings expected = {"08 03 06"};  // discovery reads every serial number
  for (const auto& r : init_requests()) expected.push_back(r);
  EXPECT_EQ(requests(1), expected);
  // The instrument that does not match is asked for its serial number and then left alone. The
  // chosen one gets the same question twice, once in discovery and once in its initialisation.
  EXPECT_EQ(requests(0), strings{"08 03 06"});
  quietly_destroy(d);
}

TEST_F(device_test, no_instrument_attached) {
  unplug_all();
  std::string message;
  stdout_of([&] {
    // The exception is caught inside the captured function, so the capture ends normally and the
    // message outlives it in the outer string.
    try {
      wzk_device d;
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
  });
  EXPECT_EQ(message.rfind("LIBUSB_ERROR_NOT_FOUND in ", 0), 0u) << message;
  EXPECT_NE(message.find("\n\nKeine Verbindung zum WZK."), std::string::npos) << message;
}

TEST_F(device_test, failed_initialisation_closes_the_device) {
  // Request 33 is the sixth of the initialisation, so the keys are already locked (68 03 01) when
  // the constructor fails.
  plug("fault = timeout 0x33\n");
  std::string message;
  std::string out;
  stderr_of([&] {
    out = stdout_of([&] {
      try {
        wzk_device d;
      } catch (const std::runtime_error& e) {
        message = e.what();
      }
    });
  });
  EXPECT_EQ(message.rfind("LIBUSB_ERROR_TIMEOUT in libvantrel++.cpp:", 0), 0u) << message;
  EXPECT_NE(message.find("(set_autostop):\n\n"), std::string::npos) << message;
  // When a constructor throws, C++ destroys the finished base class but does not run the
  // destructor of the class itself. So libvantrel logs its end and the handle is closed, while the
  // steps in wzk_device's destructor are skipped.
  EXPECT_NE(out.find("libvantrel d'tor"), std::string::npos);
  EXPECT_EQ(out.find("wzk_device d'tor finished"), std::string::npos);
  EXPECT_EQ(wzk_emulator_open_handles(), 0);
  // The settings sent before the failure stay in the instrument: no unlock.
  const strings sent = requests();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "68 03 00"), 0);
}

TEST_F(device_test, start_and_stop_send_each_command_once) {
  plug();
  auto d = quietly_construct();
  clear_requests();
  std::string out = stdout_of([&] {
    d->start();
    // The second call finds both flags set and sends nothing. Measuring is switched on before
    // streaming, and stop goes the other way round, with the same three requests that open the
    // initialisation.
    d->start();
  });
  EXPECT_EQ(out, "wzk_device::start: start measurement\nwzk_device::start: start streaming\n");
  EXPECT_EQ(requests(), (strings{"1C 03 01", "46 03 02", "01 04 02 13"}));
  EXPECT_TRUE(d->measuring);
  EXPECT_TRUE(d->streaming);

  clear_requests();
  EXPECT_EQ(stdout_of([&] {
              d->stop();
              d->stop();
            }),
            "");
  EXPECT_EQ(requests(), (strings{"01 04 00 13", "1C 03 00", "46 03 02"}));
  EXPECT_FALSE(d->measuring);
  EXPECT_FALSE(d->streaming);
  quietly_destroy(d);
}

TEST_F(device_test, tare_while_idle_only_zeroes) {
  plug();
  auto d = quietly_construct();
  clear_requests();
  EXPECT_EQ(stdout_of([&] { d->tare(); }), "wzk_device::tare ()\n");
  EXPECT_EQ(requests(), strings{"15 03 00"});
  // Tare must not switch streaming on for a device that was not running.
  EXPECT_FALSE(d->streaming);
  quietly_destroy(d);
}

TEST_F(device_test, tare_while_running_pauses_streaming_and_zeroes_the_samples) {
  plug("torque = 1.5\n");
  auto d = quietly_construct();
  EXPECT_TRUE(d->poll_measurement().empty()) << "nothing before start";
  stdout_of([&] { d->start(); });
  EXPECT_EQ(first_samples(*d), std::vector<double>(19, 1.5));
  clear_requests();
  EXPECT_EQ(stdout_of([&] { d->tare(); }),
            "wzk_device::tare ()\nwzk_device::tare stop streaming ()\nwzk_device::tare start streaming ()\n");
  // Only streaming is paused around the zeroing (15 03 00). No 1C request appears, so measuring
  // goes on throughout.
  EXPECT_EQ(requests(), (strings{"01 04 00 13", "15 03 00", "01 04 02 13"}));
  EXPECT_TRUE(d->measuring);
  EXPECT_TRUE(d->streaming);
  // No sample of 1.5 may turn up here: packets from before the zeroing have to be dropped, or old
  // torque would be taken for tared values.
  EXPECT_EQ(first_samples(*d), std::vector<double>(19, 0.0));
  clear_requests();
  quietly_destroy(d);
  // Destroying a running device first sends what stop() sends, then unlocks the keys and restores
  // the autostop.
  EXPECT_EQ(requests(), (strings{"01 04 00 13", "1C 03 00", "46 03 02", "68 03 00", "33 03 0A"}));
}

TEST_F(device_test, samples_in_newton_metres) {
  std::string torque;
  // One packet of 19 samples that alternate in sign and size, so a lost sign or a shifted position
  // shows up at once.
  for (int i = 0; i < 19; ++i) torque += (i % 2 ? "12.34\t0\n" : "-0.5\t1\n");
  write_file("torque.txt", torque);
  plug("digits = 2\ntorque_file = torque.txt\n");
  auto d = quietly_construct();
  stdout_of([&] { d->start(); });
  const std::vector<double> s = first_samples(*d);
  ASSERT_EQ(s.size(), 19u);
  // The expected value is built as the raw count times the scale, 1234 * 0.01 and -50 * 0.01, with
  // the comparison leaving room for the last bits of rounding.
  for (size_t i = 0; i < s.size(); ++i) EXPECT_DOUBLE_EQ(s[i], i % 2 ? 1234 * 0.01 : -50 * 0.01) << i;
  quietly_destroy(d);
}

TEST_F(device_test, instrument_gone_mid_stream) {
  // About 90 transfers initialise and start; the polls after that run into
  // the unplugged instrument.
  plug("unplug_after = 120\n");
  auto d = quietly_construct();
  stdout_of([&] { d->start(); });
  std::string message;
  for (int i = 0; i < 500 && message.empty(); ++i) {
    try {
      d->poll_measurement();
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
  }
  EXPECT_EQ(message.rfind("LIBUSB_ERROR_NO_DEVICE in libvantrel++.cpp:", 0), 0u) << message;
  EXPECT_NE(message.find("(poll_measurement_no_wait):\n\nKeine Verbindung zum WZK."), std::string::npos) << message;

  // Destruction reports every failing step and still finishes.
  std::string out;
  // Both flags are still set after the failed poll, so the destructor tries all four steps. Each
  // failure goes to stderr and must not keep the next step from running; the closing line still
  // goes to stdout, which is why the two captures are nested.
  const std::string err = stderr_of([&] { out = stdout_of([&] { d.reset(); }); });
  for (const char* step : {"stop streaming", "stop measurement", "unlock keys", "restore autostop"})
    EXPECT_NE(err.find(std::string("ERROR: wzk_device d'tor: ") + step + ": LIBUSB_ERROR_NO_DEVICE in "),
              std::string::npos)
        << step << "\n" << err;
  EXPECT_NE(out.find("wzk_device d'tor finished\n"), std::string::npos);
}

TEST(device_model, by_capacity) {
  // Only the exact nominal capacities have a model. 20 and 2.5 lie between known ones and are
  // neither rounded nor matched to a neighbour.
  const std::pair<double, const char*> cases[] = {
      {2, "WZK-300B2"},  {5, "WZK-300B5"}, {10, "WZK-300C1"}, {25, "WZK-300C2"},
      {50, "WZK-300C5"}, {20, "unknown"},  {2.5, "unknown"},  {-1, "unknown"},
  };
  for (const auto& [max_M, model] : cases) EXPECT_EQ(wzk_model_for_max_torque(max_M), model) << max_M;
}

}  // namespace

TEST_F(device_test, gaps_in_the_packet_counter_are_counted_as_lost_samples) {
  // Packet k (from 0) carries the torque k on all its samples, so the packets
  // that arrive can be told apart.
  std::string torque;
  // 40 packets of 19 samples each. Sample 40 falls in packet 2 (samples 38 to 56), and both 115
  // and 130 fall in packet 6 (114 to 132), so three entries lose just two packets.
  for (int k = 0; k < 40; ++k)
    for (int i = 0; i < 19; ++i) torque += std::to_string(k) + "\t0\n";
  write_file("torque.txt", torque);
  // Samples 40 and 115/130 lie in packets 2 and 6: one packet each is lost.
  plug("torque_file = torque.txt\nfifo_packets = 1000\nlose_packet_at = 40\nlose_packet_at = 115\n"
       "lose_packet_at = 130\n");
  auto d = quietly_construct();
  stdout_of([&] { d->start(); });
  // A slow test machine may take several packets in one poll: the packets
  // are told apart by their torque, not by the polls.
  std::vector<double> packets;
  long lost = 0;
  for (int i = 0; i < 2000 && packets.size() < 8; ++i) {
    for (double torque : d->poll_measurement())
      if (packets.empty() || packets.back() != torque) packets.push_back(torque);
    // Taking the count also resets it, so the parts are summed over the polls.
    lost += d->take_lost_samples();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A poll that brings several packets can push the list past 8. The minimum keeps a list that is
  // too short from being filled up with zeros.
  packets.resize(std::min<std::size_t>(packets.size(), 8));
  EXPECT_EQ(packets, (std::vector<double>{0, 1, 3, 4, 5, 7, 8, 9}));
  // Two packets of 19 samples make 38; the third lose_packet_at entry adds nothing.
  EXPECT_EQ(lost, 2 * wzk_device::packet_length);
  EXPECT_EQ(d->take_lost_samples(), 0);  // taken once

  // The packets drained around a tare are lost on purpose and not counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(45));  // two packets queue up
  stdout_of([&] { d->tare(); });
  // A gap can only be noticed when a later packet arrives, so several packets are read after the
  // tare before the count is checked.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(first_samples(*d).empty());
  EXPECT_EQ(d->take_lost_samples(), 0);
  quietly_destroy(d);
}
