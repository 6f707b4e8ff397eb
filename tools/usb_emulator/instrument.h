// One emulated WZK torque tester as it behaves on the bus: it takes request
// frames on its OUT endpoint, answers them on its IN endpoint, streams
// sample packets while streaming is on, and misbehaves as its profile says.
// Everything here is written from the instrument's side of the protocol.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "profile.h"

namespace emu {

class instrument {
public:
  explicit instrument(instrument_profile profile);

  const instrument_profile& profile() const { return p_; }
  bool unplugged() const { return unplugged_; }

  // Interrupt OUT transfer of a request frame.
  int write(const unsigned char* data, int length, int* transferred);
  // Interrupt IN transfer; blocks (with the bus lock released by the caller's
  // sleeper) until a packet is there or the timeout has passed.
  int read(unsigned char* data, int length, int* transferred, unsigned int timeout_ms);

  // Claiming interface 0: one handle at a time.
  int claim(const void* handle);
  void release(const void* handle);

private:
  struct packet {
    std::vector<uint8_t> bytes;
    bool is_sample = false;
    int cut_to = -1;  // arrives cut off after this many bytes
  };

  instrument_profile p_;
  bool unplugged_ = false;
  long transfers_ = 0;
  const void* claimed_by_ = nullptr;

  // settings the instrument holds
  int mode_, unit_, mem_mode_, peak_level_, autostop_, key_lock_ = 0, data_ratio_ = 1, digout_ = 0;
  int buzzer_ = 0, motor_disabled_ = 0;
  int upper_limit_ = 0, lower_limit_ = 0;
  std::vector<int> memory_;

  // measuring
  bool measuring_requested_ = false;
  double measuring_from_ = 0;

  // streaming
  bool streaming_ = false;
  int samples_per_packet_ = 19;
  double stream_t0_ = 0;
  long packets_since_t0_ = 0;
  long packets_total_ = 0;
  size_t source_pos_ = 0;
  int tare_offset_ = 0;
  int pos_peak_ = 0, neg_peak_ = 0;
  bool any_sample_ = false;

  std::deque<packet> in_queue_;

  bool count_transfer();
  bool measuring(double now) const;
  int raw_digits(size_t index) const;
  int current_value() const;
  unsigned int state_word(double now) const;
  double next_packet_time() const;
  void produce_due_packets(double now);
  packet make_sample_packet(bool consume);
  void handle_request(const std::vector<uint8_t>& req, double now);
  void answer(const std::vector<uint8_t>& req, std::vector<uint8_t> reply);
  fault* take_fault(fault_kind kind, const std::vector<uint8_t>& req);
  uint16_t flash_word(int adr) const;
  void restore_defaults();
  void log_request(const unsigned char* data, int length) const;
  void log_reply(int status, const unsigned char* data, int length) const;
  int read_packet(unsigned char* data, int length, int* transferred, unsigned int timeout_ms);
};

double monotonic_seconds();

}  // namespace emu
