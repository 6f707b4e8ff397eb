// The transport layer of libvantrel against the emulated instrument: field
// decoders, names, the exchange with its stray-packet and length rules and
// every malformed or missing reply, discovery and the open functions.
#include <fstream>
#include <sstream>

#include "emulator_fixture.h"

namespace {

// ---------------------------------------------------------------- decoders and names

struct int24_case {
  // Lowest byte first, as the fields arrive in a packet.
  unsigned char bytes[3];
  int32_t expected;
};

TEST(field_decoders, int24_is_twos_complement_little_endian) {
  // The pairs sit on both sides of the sign bit, bit 23: 0x7FFFFF stays positive and 0x800000
  // becomes -8388608. The last row, 2E FB FF, reads as 0xFFFB2E = 16775982, and taking off
  // 16777216 gives -1234. A decoder that does not extend the sign into the top byte of the int32_t
  // fails on it.
  const int24_case cases[] = {
      {{0xFF, 0xFF, 0x7F}, 8388607}, {{0x00, 0x00, 0x80}, -8388608}, {{0xFF, 0xFF, 0xFF}, -1},
      {{0x01, 0x00, 0x00}, 1},       {{0x00, 0x01, 0x00}, 256},      {{0xD2, 0x04, 0x00}, 1234},
      {{0x2E, 0xFB, 0xFF}, -1234},
  };
  for (const auto& c : cases) EXPECT_EQ(char_to_int24(c.bytes), c.expected);
}

TEST(field_decoders, unsigned_fields) {
  // The same three bytes decode to -1 as int24, so this row catches a sign extension that has
  // slipped into the unsigned decoder.
  const unsigned char all_ones[3] = {0xFF, 0xFF, 0xFF};
  const unsigned char serial[2] = {0xD2, 0x04};
  // Three different bytes make the order visible: read lowest byte first they give 0x030201, in
  // the reverse order 0x010203.
  const unsigned char mixed[3] = {0x01, 0x02, 0x03};
  EXPECT_EQ(char_to_uint24(all_ones), 16777215u);
  EXPECT_EQ(char_to_uint24(mixed), 0x030201u);
  EXPECT_EQ(char_to_uint16(serial), 1234);
}

TEST(names, error_names) {
  // One int carries both families of codes: libusb errors are negative, the library's own run from
  // 1 to 5, and 0 gets the library's name for success instead of libusb's. 6 and 7 lie just past
  // the last known code and must reach the fallback text.
  const std::pair<int, const char*> cases[] = {
      {LIBUSB_ERROR_TIMEOUT, "LIBUSB_ERROR_TIMEOUT"},
      {LIBUSB_ERROR_NOT_FOUND, "LIBUSB_ERROR_NOT_FOUND"},
      {0, "LIBVANTREL_SUCCESS"},
      {1, "LIBVANTREL_MALFORMED_REPLY"},
      {2, "LIBVANTREL_DEVICE_BUSY"},
      {3, "LIBVANTREL_TIMEOUT"},
      {4, "LIBVANTREL_OUT_OF_RANGE"},
      {5, "LIBVANTREL_PARSE_ERROR"},
      {6, "**UNKNOWN LIBVANTREL_ERROR**"},
      {7, "**UNKNOWN LIBVANTREL_ERROR**"},
  };
  for (const auto& [code, name] : cases) EXPECT_STREQ(libvantrel_error_name(code), name) << code;
}

TEST(names, unit_names_both_ways) {
  // The position in this array is the numeric value of the enumerator, so reordering the enum
  // breaks the loop below in both directions.
  const char* names[] = {"N", "cN", "kg", "g", "lb", "oz"};
  for (int u = 0; u < 6; ++u) {
    EXPECT_STREQ(libvantrel_unit_enum2str(static_cast<libvantrel_unit>(u)), names[u]);
    EXPECT_EQ(libvantrel_unit_str2enum(names[u]), u);
  }
  EXPECT_STREQ(libvantrel_unit_enum2str(static_cast<libvantrel_unit>(6)), "**UNKNOWN UNIT**");
  // -1 is also what the reverse lookup returns for an unknown name, so passing that result
  // straight back still yields a printable text.
  EXPECT_STREQ(libvantrel_unit_enum2str(static_cast<libvantrel_unit>(-1)), "**UNKNOWN UNIT**");
  // The lookup respects case: "kg" and "N" are known units, while "KG" and "n" are not.
  EXPECT_EQ(libvantrel_unit_str2enum("KG"), -1);
  EXPECT_EQ(libvantrel_unit_str2enum("n"), -1);
  EXPECT_EQ(libvantrel_unit_str2enum(""), -1);
}

TEST(names, hex_dump) {
  const unsigned char bytes[] = {0x21, 0x03, 0x05};
  EXPECT_EQ(stderr_of([&] { print_buffer(bytes, 3); }), "0x21, 0x03, 0x05\n");
  // The line end is printed even when there are no bytes, so a dump always closes its line.
  EXPECT_EQ(stderr_of([&] { print_buffer(bytes, 0); }), "\n");
}

TEST(names, udev_rule_names_vendor_and_both_products) {
  std::ifstream in(std::string(WZK_SOURCE_DIR) + "/packaging/60-wzk-torque-tester.rules");
  ASSERT_TRUE(in) << "udev rule file missing";
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  char expected[128];
  for (uint16_t product : {LIBVANTREL_PRODUCT_ID_A, LIBVANTREL_PRODUCT_ID_B}) {
    // The rule file is searched as plain text, so its layout matters: four lower-case hex digits,
    // vendor before product, with one comma and one blank between them. A rule that udev would
    // accept in another spelling still fails here.
    snprintf(expected, sizeof expected, "ATTR{idVendor}==\"%04x\", ATTR{idProduct}==\"%04x\"", LIBVANTREL_VENDOR_ID,
             product);
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  }
}

// ---------------------------------------------------------------- the exchange

using exchange_test = emulator_test;

// One reply bent by a fault on the digits query (08 03 03; the instrument
// holds 2 digits): the status and the exact diagnostics.
struct bent_reply_case {
  // Fault text in the emulator's profile syntax; the test puts "fault = " in front and a final "
  // 1" behind it.
  const char* fault;
  // 0, a positive libvantrel code or a negative libusb code.
  int status;
  // The whole of stderr, compared exactly; empty means that nothing may be printed.
  const char* message;
};

TEST_F(exchange_test, malformed_missing_and_refused_replies) {
  // Three stray packets before the reply are skipped, but a fourth ends the exchange and is
  // reported as the reply: command 0x02, length 62. The malformed message prints both comparisons,
  // also the one that held, as in wrong_length, where 0x08 stands on both sides. Too few bytes is
  // malformed, while the long reply still decodes. In short_write libusb itself reports success,
  // so the message says LIBUSB_SUCCESS although the returned status is LIBUSB_ERROR_IO.
  const bent_reply_case cases[] = {
      {"stray 0x08 3", 0, ""},
      {"stray 0x08 4", LIBVANTREL_MALFORMED_REPLY,
       "Error: Malformed reply. Check physical connection and EMI.\n"
       "(send_cmd=0x08 != recv_cmd=0x02) || (recv_len=62 != reply_len=6),\n"},
      {"wrong_length 0x08", LIBVANTREL_MALFORMED_REPLY,
       "Error: Malformed reply. Check physical connection and EMI.\n"
       "(send_cmd=0x08 != recv_cmd=0x08) || (recv_len=7 != reply_len=6),\n"},
      {"wrong_echo 0x08", LIBVANTREL_MALFORMED_REPLY,
       "Error: Malformed reply. Check physical connection and EMI.\n"
       "(send_cmd=0x08 != recv_cmd=0x48) || (recv_len=6 != reply_len=6),\n"},
      {"garbage 0x08", LIBVANTREL_MALFORMED_REPLY,
       "Error: Malformed reply. Check physical connection and EMI.\n"
       "(send_cmd=0x08 != recv_cmd=0xA7) || (recv_len=60 != reply_len=6),\n"},
      {"short 0x08", LIBVANTREL_MALFORMED_REPLY,
       "Error: Malformed reply. Check physical connection and EMI.\n(recv_bytes=5 < reply_len=6),\n"},
      {"long 0x08", 0, ""},
      {"timeout 0x08", LIBUSB_ERROR_TIMEOUT,
       "Read error in 'libvantrel_get_digits': 'LIBUSB_ERROR_TIMEOUT', tried to read 256, got 0 bytes.\n"},
      {"overflow 0x08", LIBUSB_ERROR_OVERFLOW, ""},
      {"stall 0x08", LIBUSB_ERROR_PIPE, "Write error in 'libvantrel_get_digits': 'LIBUSB_ERROR_PIPE', wrote 0 of 3 bytes.\n"},
      {"short_write 0x08", LIBUSB_ERROR_IO,
       "Write error in 'libvantrel_get_digits': 'LIBUSB_SUCCESS', wrote 2 of 3 bytes.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    plug(std::string("fault = ") + c.fault + " 1\n");
    open_device();
    // -99 is neither the instrument's digits value nor a status in the table, so an output that
    // was not written can be told from one that was.
    int digits = -99;
    int status = -99;
    const std::string err = stderr_of([&] { status = libvantrel_get_digits(h, &digits); });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(err, c.message);
    EXPECT_EQ(digits, c.status == 0 ? 2 : -99) << "output written only on success";
    // One request whatever the outcome: the exchange does not send the query again after a bad or
    // missing reply.
    EXPECT_EQ(requests(), std::vector<std::string>{"08 03 03"});
    // The next case plugs an instrument with its own fault, so this one has to go first.
    disconnect();
  }
}

// The reply log holds each read as the station met it: the status, then
// the bytes delivered, a timeout with none.
TEST_F(exchange_test, reply_log_holds_every_read_with_its_status) {
  // "/3" narrows the fault to the digits query among the 0x08 queries, and the final 1 spends it
  // on the first request. That is why the second query below succeeds.
  plug("reply_log = replies.log\nfault = timeout 0x08/3 1\n");
  open_device();
  int digits = -99;
  stderr_of([&] { EXPECT_EQ(libvantrel_get_digits(h, &digits), LIBUSB_ERROR_TIMEOUT); });
  EXPECT_EQ(libvantrel_get_digits(h, &digits), 0);
  EXPECT_EQ(digits, 2);
  // Read while the device is still open, so the emulator must have written both lines out by then
  // and not only on close.
  std::ifstream in(dir / "replies.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // -7 is LIBUSB_ERROR_TIMEOUT. The second line is status 0 followed by the six bytes: command 08,
  // length 06, query 03 and the value 2 in 02 00 00.
  EXPECT_EQ(lines, (std::vector<std::string>{"-7", "0 08 06 03 02 00 00"}));
}

TEST_F(exchange_test, overflow_is_reported_from_debug_level_1) {
  plug("fault = overflow 0x08\n");
  open_device();
  libvantrel_set_debug_level(1);
  int digits = 0;
  const std::string err = stderr_of([&] { EXPECT_EQ(libvantrel_get_digits(h, &digits), LIBUSB_ERROR_OVERFLOW); });
  // A search instead of an exact comparison, because debug level 1 also prints timing lines whose
  // numbers change from run to run.
  EXPECT_NE(err.find("DEBUG-INFO: LIBUSB_ERROR_OVERFLOW in 'libvantrel_get_digits': expected max. 256 bytes but "
                     "got more.\n"),
            std::string::npos)
      << err;
}

TEST_F(exchange_test, device_gone_fails_every_transfer) {
  // With 0 the device is lost before its first transfer, yet it can still be opened. The tare then
  // fails on the write, so no read error follows in the output.
  plug("unplug_after = 0\n");
  open_device();
  int status = 0;
  const std::string err = stderr_of([&] { status = libvantrel_tare(h); });
  EXPECT_EQ(status, LIBUSB_ERROR_NO_DEVICE);
  EXPECT_EQ(err, "Write error in 'libvantrel_tare': 'LIBUSB_ERROR_NO_DEVICE', wrote 0 of 3 bytes.\n");
}

TEST_F(exchange_test, receive_only_exchange_accepts_any_packet) {
  // A stray sample packet and no reply: the receive-only exchange takes the
  // sample packet as it is.
  plug("fault = stray 0x15 1\nfault = timeout 0x15\n");
  open_device();
  unsigned char tare[3] = {0x15, 3, 0};
  // A null receive buffer with length 0 makes this a send-only exchange; whatever the instrument
  // answers stays queued for the next read.
  ASSERT_EQ(libvantrel_interrupt_transfer(h, "t", tare, 3, 50, nullptr, 0, 0), 0);
  unsigned char in[62] = {0};
  EXPECT_EQ(libvantrel_interrupt_transfer(h, "t", nullptr, 0, 0, in, 62, 100), 0);
  // An exchange that sends a request skips such a packet while it waits for its reply. With no
  // request there is no command to compare, so the packet goes to the caller.
  EXPECT_EQ(in[0], 0x02);
  EXPECT_EQ(in[1], 62);

  // A command reply read without a request in the same exchange.
  unsigned char digits[3] = {0x08, 3, 3};
  // Again only sent, so that the reply is picked up by a separate receive-only call.
  ASSERT_EQ(libvantrel_interrupt_transfer(h, "t", digits, 3, 50, nullptr, 0, 0), 0);
  unsigned char reply[6] = {0};
  EXPECT_EQ(libvantrel_interrupt_transfer(h, "t", nullptr, 0, 0, reply, 6, 100), 0);
  EXPECT_EQ(std::vector<unsigned char>(reply, reply + 6), (std::vector<unsigned char>{0x08, 0x06, 0x03, 0x02, 0, 0}));
}

TEST_F(exchange_test, reply_length_guard) {
  plug();
  open_device();
  unsigned char in[257];
  // One byte more than the receive buffer holds ends the process instead of returning a status.
  // EXPECT_EXIT runs the call in a child process, so the handle is still usable for the second
  // half of the test.
  EXPECT_EXIT(libvantrel_interrupt_transfer(h, "t", nullptr, 0, 0, in, 257, 10), testing::ExitedWithCode(255),
              "Error: Reply len 257 > receive buffer len 256. This looks like a programming error.");
  // 256 is within the buffer: an idle device simply times out.
  const std::string err = stderr_of([&] {
    EXPECT_EQ(libvantrel_interrupt_transfer(h, "t", nullptr, 0, 0, in, 256, 10), LIBUSB_ERROR_TIMEOUT);
  });
  // A read asks for the full 256 bytes whatever reply length the caller names; the digits query,
  // with its 6-byte reply, prints the same number on a timeout.
  EXPECT_EQ(err, "Read error in 't': 'LIBUSB_ERROR_TIMEOUT', tried to read 256, got 0 bytes.\n");
}

TEST_F(exchange_test, request_length_byte_must_match) {
  plug();
  open_device();
  // The second byte of a request is its own total length. Here it claims 4 while 3 bytes are sent.
  unsigned char request[3] = {0x08, 4, 3};
  unsigned char reply[6];
  // The pattern is the source text of the failed condition with its brackets escaped, so renaming
  // out_buf or send_len in the library changes what has to be matched.
  EXPECT_DEATH(libvantrel_interrupt_transfer(h, "t", request, 3, 50, reply, 6, 100), "out_buf\\[1\\] == send_len");
}

TEST_F(exchange_test, debug_levels) {
  plug();
  open_device();
  int digits = 0;
  EXPECT_EQ(stderr_of([&] { libvantrel_get_digits(h, &digits); }), "");

  libvantrel_set_debug_level(1);
  std::string err = stderr_of([&] { libvantrel_get_digits(h, &digits); });
  // Two timing lines and nothing else: "<prefix><seconds with six decimals> s".
  const std::string send = "DEBUG-INFO: libvantrel_get_digits send  took ";
  const std::string reply = "DEBUG-INFO: libvantrel_get_digits reply took ";
  std::istringstream lines(err);
  std::string first, second, extra;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_FALSE(std::getline(lines, extra)) << err;
  for (const auto& [line, prefix] : {std::make_pair(first, send), std::make_pair(second, reply)}) {
    // Searching backwards from position 0 can only match at the start, which makes this a "starts
    // with" test. It has to stop the test on failure, because substr throws if the line is shorter
    // than the prefix.
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << err;
    const std::string rest = line.substr(prefix.size());
    const size_t point = rest.find('.');
    // Without a point the position is npos, and adding 7 to it would wrap round to 6.
    ASSERT_NE(point, std::string::npos) << line;
    // The point and six decimals take seven characters. In "0.000123 s" the point is at 1, so the
    // text from 8 on must be " s".
    EXPECT_EQ(rest.substr(point + 7), " s") << line;
    // What comes before the unit may hold only digits and the point, which also rules out a
    // negative time.
    EXPECT_EQ(rest.substr(0, point + 7).find_first_not_of("0123456789."), std::string::npos) << line;
  }

  libvantrel_set_debug_level(2);
  err = stderr_of([&] { libvantrel_get_digits(h, &digits); });
  // The counts are bytes transferred over bytes asked for, padded to two places: 3 of 3 sent here,
  // and 6 of 256 received below.
  EXPECT_NE(err.find("DEBUG-INFO: libvantrel_get_digits sent  3/ 3 bytes: 0x08, 0x03, 0x03\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("DEBUG-INFO: libvantrel_get_digits recv  6/256 bytes: 0x08, 0x06, 0x03, 0x02, 0x00, 0x00\n"),
            std::string::npos)
      << err;
}

TEST_F(exchange_test, clear_rx_drains_a_pending_reply) {
  plug();
  open_device();
  unsigned char digits[3] = {0x08, 3, 3};
  ASSERT_EQ(libvantrel_interrupt_transfer(h, "t", digits, 3, 50, nullptr, 0, 0), 0);
  // Raised only after the request has gone out, so its timing line does not mix with the output
  // compared below.
  libvantrel_set_debug_level(1);
  EXPECT_EQ(stderr_of([&] { libvantrel_clear_RX(h, 100); }),
            "DEBUG-INFO: clear_RX: libusb_interrupt_transfer returned 'LIBUSB_SUCCESS', actual = 6\n");
  // The first call took one packet and returned without waiting for a timeout, so one call clears
  // one packet. This second call times out, which shows that the reply is really gone.
  EXPECT_EQ(stderr_of([&] { libvantrel_clear_RX(h, 100); }),
            "DEBUG-INFO: clear_RX: libusb_interrupt_transfer returned 'LIBUSB_ERROR_TIMEOUT', actual = 0\n");
}

// ---------------------------------------------------------------- discovery

using discovery_test = emulator_test;

TEST_F(discovery_test, lists_compatible_devices_with_product_and_serial) {
  // Three of the four devices are compatible. They fill the slots from 0 in bus order, and the
  // mouse leaves no gap between them.
  plug_instruments({"vendor_id = 0x046d\nproduct_id = 0xc077\n",  // a mouse
        "serial = C.1234\n",
        "serial = D.77\nproduct =\nproduct_id = 0xF5C9\n",
        "serial = E.1\nproduct = A product name that is far too long for the field\n"});
  ASSERT_EQ(libusb_init(&ctx), 0);
  vantrel_device_description devs[8];
  ASSERT_EQ(libvantrel_get_device_list(ctx, devs, 8, 1), 3);
  EXPECT_STREQ(devs[0].product, "WZK-300");
  EXPECT_STREQ(devs[0].serial_number, "C.1234");
  EXPECT_STREQ(devs[1].product, "No product information available");
  EXPECT_STREQ(devs[1].serial_number, "D.77");
  EXPECT_STREQ(devs[2].product, "A product name that is far too lon");  // 34 characters and the terminator
  // The test does not set the array itself, so the null in the first unused slot has to come from
  // the list call. Callers can rely on it as an end mark.
  EXPECT_EQ(devs[3].dev, nullptr);
  // Takes the same array size as the list call. It gives the device references back, which libusb
  // needs before its context is closed, and sets each dev to null.
  libvantrel_free_device_list(devs, 8);
  for (const auto& d : devs) EXPECT_EQ(d.dev, nullptr);
}

TEST_F(discovery_test, serials_are_read_only_when_asked) {
  plug_instruments({"serial = C.1234\n"});
  ASSERT_EQ(libusb_init(&ctx), 0);
  vantrel_device_description devs[2];
  ASSERT_EQ(libvantrel_get_device_list(ctx, devs, 2, 0), 1);
  EXPECT_STREQ(devs[0].serial_number, "");
  // With the last argument 0 the device descriptor is enough, so the instrument receives no
  // request at all and the serial field stays empty.
  EXPECT_TRUE(requests().empty());
  libvantrel_free_device_list(devs, 2);
}

TEST_F(discovery_test, stops_when_the_list_is_full) {
  plug_instruments({"serial = C.1\n", "serial = C.2\n"});
  ASSERT_EQ(libusb_init(&ctx), 0);
  vantrel_device_description devs[1];
  ASSERT_EQ(libvantrel_get_device_list(ctx, devs, 1, 1), 1);
  EXPECT_STREQ(devs[0].serial_number, "C.1");
  EXPECT_TRUE(requests(1).empty()) << "the second device must not be visited";
  libvantrel_free_device_list(devs, 1);
}

TEST_F(discovery_test, busy_and_failing_serial_reads) {
  plug_instruments({"fault = busy 0x08/6\n", "fault = timeout 0x08/6\n"});
  ASSERT_EQ(libusb_init(&ctx), 0);
  vantrel_device_description devs[8];
  int n = 0;
  // The captured text is dropped on purpose; only the entries matter here.
  stderr_of([&] { n = libvantrel_get_device_list(ctx, devs, 8, 1); });
  // A serial number that cannot be read does not remove the device from the list. Its slot is kept
  // and a marker takes the place of the serial.
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(devs[0].serial_number, "*BUSY*");
  EXPECT_STREQ(devs[1].serial_number, "*ERROR*");
  libvantrel_free_device_list(devs, 8);
}

TEST_F(discovery_test, devices_that_cannot_be_opened_or_claimed) {
  // One device for each way to fail, then a good one, which shows that a failure does not end the
  // search.
  plug_instruments({"open_error = LIBUSB_ERROR_ACCESS\nserial = A.1\n", "claim_error = LIBUSB_ERROR_IO\nserial = A.2\n",
        "claim_error = LIBUSB_ERROR_BUSY\nserial = A.3\n", "descriptor_error = LIBUSB_ERROR_IO\nserial = A.4\n",
        "serial = A.5\n"});
  ASSERT_EQ(libusb_init(&ctx), 0);
  vantrel_device_description devs[8];
  int n = 0;
  const std::string err = stderr_of([&] { n = libvantrel_get_device_list(ctx, devs, 8, 1); });
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(devs[0].serial_number, "A.5");
  EXPECT_EQ(devs[1].dev, nullptr) << "skipped devices give their slot and reference back";
  // Three lines for four skipped devices: the one whose interface is busy is passed over without a
  // message.
  EXPECT_EQ(err,
            "libvantrel_get_device_list: Couldn't open device: LIBUSB_ERROR_ACCESS\n"
            "libvantrel_get_device_list: Couldn't claim interface: LIBUSB_ERROR_IO\n"
            "failed to get device descriptor: LIBUSB_ERROR_IO\n");
  libvantrel_free_device_list(devs, 8);
}

// The same bus with a problem list: every device left out is named with the
// operation that failed and its error, also the one held by another program.
TEST_F(discovery_test, devices_left_out_are_listed_as_problems) {
  plug_instruments({"open_error = LIBUSB_ERROR_ACCESS\nserial = A.1\n", "claim_error = LIBUSB_ERROR_IO\nserial = A.2\n",
        "claim_error = LIBUSB_ERROR_BUSY\nserial = A.3\n", "descriptor_error = LIBUSB_ERROR_IO\nserial = A.4\n",
        "serial = A.5\n"});
  ASSERT_EQ(libusb_init(&ctx), 0);
  vantrel_device_description devs[8];
  libvantrel_discovery_problems problems;
  // A value the search cannot produce here, so the check for 4 also shows that the call starts the
  // count afresh instead of adding to it.
  problems.count = 99;
  int n = 0;
  stderr_of([&] { n = libvantrel_get_device_list_with_problems(ctx, devs, 8, 1, &problems); });
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(devs[0].serial_number, "A.5");
  // Stops the test on a wrong count, since the loop below reads four entries.
  ASSERT_EQ(problems.count, 4);
  const struct {
    const char* operation;
    int error_code;
  } expected[] = {{"open", LIBUSB_ERROR_ACCESS},
                  {"claim interface", LIBUSB_ERROR_IO},
                  {"claim interface", LIBUSB_ERROR_BUSY},
                  {"get the device descriptor", LIBUSB_ERROR_IO}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(problems.entries[i].operation, expected[i].operation) << i;
    EXPECT_EQ(problems.entries[i].error_code, expected[i].error_code) << i;
    EXPECT_EQ(problems.entries[i].bus, 1) << i;
    // Instruments without an address in their profile get 10 plus their position, on bus 1. The
    // device with the failing descriptor is fourth, so it has address 13.
    EXPECT_EQ(problems.entries[i].address, 10 + i) << i;
  }
  libvantrel_free_device_list(devs, 8);
}

// A device whose serial number query gets no proper reply is listed as
// *ERROR* and entered in the problem list with the fault; a busy answer is
// no problem.
TEST_F(discovery_test, failed_serial_number_reads_are_listed_as_problems) {
  plug_instruments({"fault = busy 0x08/6\n", "fault = wrong_echo 0x08/6\n", "serial = A.3\n",
                    "fault = timeout 0x08/6\n"});
  ASSERT_EQ(libusb_init(&ctx), 0);
  vantrel_device_description devs[8];
  libvantrel_discovery_problems problems;
  int n = 0;
  stderr_of([&] { n = libvantrel_get_device_list_with_problems(ctx, devs, 8, 1, &problems); });
  libvantrel_free_device_list(devs, 8);  // the entries keep their texts
  ASSERT_EQ(n, 4);
  // Read after the list was freed: freeing drops the device references but leaves the text fields
  // as they are.
  EXPECT_STREQ(devs[0].serial_number, "*BUSY*");
  EXPECT_STREQ(devs[1].serial_number, "*ERROR*");
  EXPECT_STREQ(devs[2].serial_number, "A.3");
  EXPECT_STREQ(devs[3].serial_number, "*ERROR*");
  ASSERT_EQ(problems.count, 2);
  // Positions 1 and 3 on the bus, hence addresses 11 and 13. The busy instrument at 10 is listed
  // with its marker but makes no entry.
  const struct {
    int address;
    int error_code;
  } expected[] = {{11, LIBVANTREL_MALFORMED_REPLY}, {13, LIBUSB_ERROR_TIMEOUT}};
  for (int i = 0; i < 2; ++i) {
    EXPECT_STREQ(problems.entries[i].operation, "read the serial number") << i;
    EXPECT_EQ(problems.entries[i].error_code, expected[i].error_code) << i;
    EXPECT_EQ(problems.entries[i].bus, 1) << i;
    EXPECT_EQ(problems.entries[i].address, expected[i].address) << i;
  }
}

TEST_F(discovery_test, device_claimed_elsewhere_is_skipped_silently) {
  plug_instruments({"serial = C.1234\n"});
  open_device();  // holds interface 0
  // A second libusb context plays the other program, while the handle in the first one keeps the
  // interface claimed.
  libusb_context* other = nullptr;
  ASSERT_EQ(libusb_init(&other), 0);
  vantrel_device_description devs[8];
  // Starts at -1 so that the 0 checked below must have come from the call.
  int n = -1;
  EXPECT_EQ(stderr_of([&] { n = libvantrel_get_device_list(other, devs, 8, 1); }), "");
  EXPECT_EQ(n, 0);
  libvantrel_free_device_list(devs, 8);
  libusb_exit(other);
}

TEST_F(discovery_test, debug_lines_of_the_search) {
  plug_instruments({"vendor_id = 0x046d\nproduct_id = 0xc077\n", "serial = C.1234\n"});
  ASSERT_EQ(libusb_init(&ctx), 0);
  libvantrel_set_debug_level(1);
  vantrel_device_description devs[8];
  // No serial numbers are asked for, so no exchange adds timing lines and the output can be
  // compared exactly.
  const std::string err = stderr_of([&] { libvantrel_get_device_list(ctx, devs, 8, 0); });
  EXPECT_EQ(err,
            "DEBUG-INFO: Searching for compatible USB devices...\n"
            "DEBUG-INFO: desc.idVendor = 0x046D, desc.idProduct = 0xC077\n"
            "DEBUG-INFO: desc.idVendor = 0x04D8, desc.idProduct = 0xF5C8 (compatible)\n");
  libvantrel_free_device_list(devs, 8);
}

TEST_F(discovery_test, printed_list) {
  // The second profile names no bus or address, so it falls back to bus 1 and address 11, as the
  // second line of the table shows.
  plug_instruments({"serial = C.1234\nbus = 3\naddress = 12\n", "serial = D.9\nproduct = PLQ\n"});
  ASSERT_EQ(libusb_init(&ctx), 0);
  char* text = nullptr;
  size_t size = 0;
  // The buffer and its size are valid only once the stream has been flushed or closed, so fclose
  // comes before the comparison. The buffer belongs to the caller and is freed at the end.
  FILE* sink = open_memstream(&text, &size);
  EXPECT_EQ(stderr_of([&] { libvantrel_print_device_list(sink, ctx); }), "");
  fclose(sink);
  EXPECT_EQ(std::string(text, size),
            "#Num; Bus; Dev; Product;                   Serial\n"
            " 001; 003; 012; WZK-300                  ; C.1234\n"
            " 002; 001; 011; PLQ                      ; D.9\n");
  free(text);
}

TEST_F(discovery_test, printed_list_without_devices) {
  unplug_all();
  ASSERT_EQ(libusb_init(&ctx), 0);
  char* text = nullptr;
  size_t size = 0;
  FILE* sink = open_memstream(&text, &size);
  // The error goes to stderr while the heading still goes to the sink, so a caller that reads only
  // the sink sees a table without rows.
  EXPECT_EQ(stderr_of([&] { libvantrel_print_device_list(sink, ctx); }), "Error: No accessible device found\n");
  fclose(sink);
  EXPECT_EQ(std::string(text, size), "#Num; Bus; Dev; Product;                   Serial\n");
  free(text);
}

TEST_F(discovery_test, the_documented_example_profile_is_valid) {
  std::ifstream in(std::string(WZK_SOURCE_DIR) + "/tools/usb_emulator/example.prof");
  ASSERT_TRUE(in);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  plug(text);
  open_device();
  char serial[30];
  ASSERT_EQ(libvantrel_get_serial_number(h, serial, sizeof serial), 0);
  // This serial comes from the example profile, so the two have to be changed together.
  EXPECT_STREQ(serial, "C.1234");
}

// ---------------------------------------------------------------- opening

using open_test = emulator_test;

TEST_F(open_test, by_serial_the_last_match_wins) {
  // The third serial begins with the one searched for, so a comparison of the prefix alone would
  // open address 7. Of the two exact matches the later one, address 6, must win.
  plug_instruments({"serial = C.1234\naddress = 5\n", "serial = C.1234\naddress = 6\n", "serial = C.12345\naddress = 7\n"});
  ASSERT_EQ(libusb_init(&ctx), 0);
  ASSERT_EQ(libvantrel_open_device(ctx, "C.1234", &h), 0);
  EXPECT_EQ(libusb_get_device_address(libusb_get_device(h)), 6);
  libusb_close(h);
  // Cleared because the handle has just been closed, and so that the failed open below can be seen
  // to leave it null.
  h = nullptr;
  EXPECT_EQ(libvantrel_open_device(ctx, "C.999", &h), LIBUSB_ERROR_NOT_FOUND);
  EXPECT_EQ(h, nullptr);
  // Without a serial the rule is the reverse: the first device is opened, address 5.
  ASSERT_EQ(libvantrel_open_device(ctx, nullptr, &h), 0);
  EXPECT_EQ(libusb_get_device_address(libusb_get_device(h)), 5);
}

struct open_text_case {
  const char* text;
  int status;
  int address;  // of the opened device, 0 when none
  const char* message;
};

TEST_F(open_test, from_text) {
  // A comma makes the text a bus and address pair; without one it is taken as a serial number,
  // which is why "3;12" ends as a serial that was not found. Blanks and a plus sign before a
  // number are accepted, and text after the second number is ignored, so " +3,12junk" opens bus 3,
  // address 12. In "3 ,12" there is a comma, but the character right after the first number is a
  // blank, and that is reported as the wrong delimiter.
  const open_text_case cases[] = {
      {"3,12", 0, 12, ""},
      {" +3,12junk", 0, 12, ""},
      {"C.1234", 0, 20, ""},
      {",12", LIBVANTREL_PARSE_ERROR, 0, "Error: Couldn't find bus_id in ',12'\n"},
      {"3,x", LIBVANTREL_PARSE_ERROR, 0, "Error: Couldn't find device_id in '3,x'\n"},
      {"3 ,12", LIBVANTREL_PARSE_ERROR, 0, "Error: Wrong delimiter ' ', please use ',' instead\n"},
      {"3;12", LIBUSB_ERROR_NOT_FOUND, 0,
       "Error: Couldn't open device with serial='3;12': LIBUSB_ERROR_NOT_FOUND\n"},
      {"4,12", LIBUSB_ERROR_NOT_FOUND, 0,
       "Error: Couldn't open device with bus=4 and device=12: LIBUSB_ERROR_NOT_FOUND\n"},
  };
  plug_instruments({"serial = D.5\nbus = 3\naddress = 12\n", "serial = C.1234\naddress = 20\n"});
  ASSERT_EQ(libusb_init(&ctx), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int status = -99;
    const std::string err = stderr_of([&] { status = libvantrel_open_if_not_opened(ctx, c.text, &h); });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(err, c.message);
    if (c.address) {
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(libusb_get_device_address(libusb_get_device(h)), c.address);
      // Claimed: a second handle cannot take the interface.
      libusb_device_handle* second = nullptr;
      // libusb lets a device be opened twice, so only the claim can show that the interface is
      // already held.
      ASSERT_EQ(libusb_open(libusb_get_device(h), &second), 0);
      EXPECT_EQ(libusb_claim_interface(second, 0), LIBUSB_ERROR_BUSY);
      libusb_close(second);
      // An open handle is left as it is.
      libusb_device_handle* before = h;
      // No device has bus 4 and address 4, so status 0 can only mean that the text was not looked
      // at because a handle was already open.
      EXPECT_EQ(libvantrel_open_if_not_opened(ctx, "4,4", &h), 0);
      EXPECT_EQ(h, before);
      // The next case needs a null handle; with this one still open the function would return 0
      // without reading the new text.
      close_device();
    } else {
      EXPECT_EQ(h, nullptr);
    }
  }
}

TEST_F(open_test, nothing_attached) {
  unplug_all();
  ASSERT_EQ(libusb_init(&ctx), 0);
  int status = 0;
  // With no text there is neither a serial nor a bus to name, so the message gives the error
  // alone.
  EXPECT_EQ(stderr_of([&] { status = libvantrel_open_if_not_opened(ctx, nullptr, &h); }),
            "Error: Couldn't open device: LIBUSB_ERROR_NOT_FOUND\n");
  EXPECT_EQ(status, LIBUSB_ERROR_NOT_FOUND);
}

}  // namespace
