// The profile of one emulated instrument: its identity, calibration data,
// torque source and the faults to inject, read from a "key = value" file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace emu {

// What a fault does to the instrument's answer.
enum class fault_kind {
  timeout,       // no reply at all
  wrong_echo,    // reply names another command
  wrong_length,  // length byte off by one
  short_reply,   // last byte of the reply missing
  long_reply,    // fourteen extra bytes after the reply
  overflow,      // a packet larger than any receive buffer
  garbage,       // bytes that are no reply
  busy,          // the busy marker of the command
  stray,         // sample packets in front of the reply
  stall,         // the request is refused with a stall
  short_write,   // the request is taken only in part
};

struct fault {
  fault_kind kind;
  int command = -1;   // command code, -1 for any
  int argument = -1;  // byte 2 of the request, -1 for any
  int remaining = -1; // how many more times it fires; -1 for always
  int packets = 0;    // stray: sample packets in front of each reply
};

struct instrument_profile {
  std::string source;  // path of the profile file, for messages

  // identity on the bus
  uint16_t vendor_id = 0x04D8;
  uint16_t product_id = 0xF5C8;
  std::string manufacturer = "Vantrel";
  std::string product = "WZK-300";
  int bus = 1;
  int address = 0;  // 0: chosen from the position in the profile list
  char serial_letter = 'C';
  int serial_number = 1234;
  int variant = 512;
  int firmware[2][3] = {{1, 2, 7}, {1, 0, 3}};  // major, minor, build
  int digits = 2;
  int f_max = 25;
  int resolution = 1;
  int next_cal = 2612;
  int motor_enable = 0;
  int digin = 0;
  unsigned int state_bits = 0;  // extra state bits to report

  // calibration data in flash
  uint16_t cal_date_days = 9000;
  double uncertainty = 0.002;
  std::string cal_number = "DKD-K-12345 2024-08";
  bool cal_number_erased = false;
  std::map<int, uint16_t> flash_override;

  // settings the instrument holds at power-on
  int peak_level = 50;
  int autostop = 10;
  int mode = 0;
  int unit = 0;
  int mem_mode = 0;
  std::vector<int> memory;

  // torque source
  std::vector<double> torque;  // Nm, one per sample, played at sample_rate
  double sample_rate = 900;
  int fifo_packets = 4;

  // behaviour and faults
  int measuring_delay_ms = 0;  // -1: never enters the measuring state
  bool stop_keeps_measuring = false;
  int max_wait_ms = -1;        // cap on idle waits; -1: wait the whole timeout
  std::string request_log;
  std::string reply_log;
  long unplug_after = -1;      // transfers that still work; -1: never unplugged
  int open_error = 0;
  int claim_error = 0;
  int descriptor_error = 0;
  long partial_packet = -1;    // number (from 1) of the sample packet that arrives cut off
  int partial_bytes = 20;
  // Samples (numbered from 1 in the torque source) whose sample packet is
  // lost on the way: the instrument counts it, the host never receives it.
  std::vector<long> lose_packet_at;
  std::vector<fault> faults;
};

// Reads a profile file; on error returns false with "file:line: what" in error.
bool load_profile(const std::string& path, instrument_profile& profile, std::string& error);

// A libusb status from its name ("LIBUSB_ERROR_BUSY") or its number ("-6").
bool parse_libusb_status(const std::string& text, int& status);

}  // namespace emu
