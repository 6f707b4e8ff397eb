// The emulated instrument's protocol handling, from the device's side.
#include "instrument.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include <libusb.h>

namespace emu {

// Simulates the device end of a request and reply protocol, driven by a profile that also supplies
// the faults. A write counts the transfer, queues the sample packets already due, then decodes the
// request and queues its reply; a read takes the front of that same queue or sleeps until
// something is due. No thread runs in between: streaming is worked out from the monotonic clock
// whenever a transfer comes in, so samples and counters catch up in one step. Replies and samples
// share one queue, and its order is the order the host sees. Nothing here locks, so callers must
// serialise access.
double monotonic_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

namespace {

// An interrupted nanosleep writes the time left back into ts, so the loop sleeps only the
// remainder and a signal does not shorten the wait.
void sleep_seconds(double s) {
  if (s <= 0) return;
  timespec ts;
  ts.tv_sec = time_t(s);
  ts.tv_nsec = long((s - double(ts.tv_sec)) * 1e9);
  while (nanosleep(&ts, &ts) != 0) {
  }
}

// The instrument's own encoding of numbers on the wire: little-endian, the
// 24-bit values in two's complement.
void append_le24(std::vector<uint8_t>& out, long v) {
  // The unsigned conversion yields the two's complement pattern, so -2 goes out as FE FF FF.
  // Values outside 24 bits would silently lose their high bits; samples are therefore clamped
  // before they get here.
  const uint32_t u = uint32_t(v) & 0xFFFFFFu;
  out.push_back(uint8_t(u));
  out.push_back(uint8_t(u >> 8));
  out.push_back(uint8_t(u >> 16));
}

long read_le24_signed(const uint8_t* p) {
  long u = long(p[0]) + 256L * p[1] + 65536L * p[2];
  // Bit 23 is the sign: FE FF FF reads as 16777214, less 16777216 gives -2.
  return u >= 0x800000 ? u - 0x1000000 : u;
}

// Saturates at the signed 24-bit limits, so a too large torque stays at full scale instead of
// wrapping to the opposite sign.
int clamp24(long v) {
  if (v > 8388607) return 8388607;
  if (v < -8388608) return -8388608;
  return int(v);
}

// Command codes as the instrument knows them.
enum : uint8_t {
  STREAM = 0x01,
  SET_MODE = 0x04,
  GET_MODE = 0x05,
  READ_MEMORY = 0x06,
  DELETE_MEMORY = 0x07,
  PARAMETER = 0x08,
  MEM_STATISTICS = 0x09,
  POWER_OFF = 0x13,
  KEYPRESS = 0x14,
  ZERO = 0x15,
  FACTORY = 0x16,
  SET_LIMIT = 0x18,
  GET_LIMIT = 0x19,
  SET_UNIT = 0x1A,
  GET_UNIT = 0x1B,
  MEASURE = 0x1C,
  SET_MEM_MODE = 0x1D,
  GET_MEM_MODE = 0x1E,
  SET_DIGOUT = 0x21,
  GET_DIGOUT = 0x22,
  SET_BUZZER = 0x25,
  GET_BUZZER = 0x26,
  GET_DIGIN = 0x27,
  SET_DATA_RATIO = 0x30,
  SET_PEAK_LEVEL = 0x31,
  GET_PEAK_LEVEL = 0x32,
  SET_AUTOSTOP = 0x33,
  GET_AUTOSTOP = 0x34,
  VALUE = 0x46,
  MOTOR_REFERENCE = 0x62,
  MOTOR_DISABLE = 0x63,
  MOTOR_START = 0x66,
  MOTOR_STOP = 0x67,
  KEY_LOCK = 0x68,
  FLASH = 0x72,
  // Leads the packets sent while streaming. It is not a request: handle_request has no case for it
  // and would leave it unanswered.
  SAMPLE_PACKET = 0x02,
};

}  // namespace

// The settings copied by restore_defaults have no initialisers in the class, so this call gives
// them their first values. It reads p_, which must already be filled.
instrument::instrument(instrument_profile profile) : p_(std::move(profile)) { restore_defaults(); }

// Also serves the FACTORY command. Because memory_ is a copy, deleted readings come back from the
// profile; streaming, tare, peaks, limits and the other settings keep what they hold.
void instrument::restore_defaults() {
  mode_ = p_.mode;
  unit_ = p_.unit;
  mem_mode_ = p_.mem_mode;
  peak_level_ = p_.peak_level;
  autostop_ = p_.autostop;
  memory_ = p_.memory;
}

// Counts one transfer towards the unplug fault; false once the instrument is gone.
bool instrument::count_transfer() {
  if (unplugged_) return false;
  ++transfers_;
  // The limit is the number of transfers that still work: with 3, the fourth one unplugs the
  // instrument, with 0 the very first. A negative value turns the fault off.
  if (p_.unplug_after >= 0 && transfers_ > p_.unplug_after) {
    unplugged_ = true;
    in_queue_.clear();
    return false;
  }
  return true;
}

// The handle serves only as an identity and is never dereferenced. Claiming again with the same
// handle succeeds; another handle gets BUSY until the holder releases.
int instrument::claim(const void* handle) {
  if (unplugged_) return LIBUSB_ERROR_NO_DEVICE;
  if (p_.claim_error) return p_.claim_error;
  if (claimed_by_ && claimed_by_ != handle) return LIBUSB_ERROR_BUSY;
  claimed_by_ = handle;
  return 0;
}

void instrument::release(const void* handle) {
  if (claimed_by_ == handle) claimed_by_ = nullptr;
}

// A negative delay in the profile means measuring never begins, however often it is requested.
// Otherwise the state turns true once the delay set by MEASURE has run out.
bool instrument::measuring(double now) const {
  if (!measuring_requested_) return false;
  if (p_.measuring_delay_ms < 0) return false;
  return now >= measuring_from_;
}

// Scales the torque to an integer with the profile's decimal digits: 1.5 with 2 digits gives 150.
// Past the end of the list the last torque repeats, so a stream never runs dry; an empty list
// reads as 0.
int instrument::raw_digits(size_t index) const {
  if (p_.torque.empty()) return 0;
  const double nm = index < p_.torque.size() ? p_.torque[index] : p_.torque.back();
  return clamp24(std::lround(nm * std::pow(10.0, p_.digits)));
}

// source_pos_ is the next sample to send, so the latest one sent lies one before it. Before any
// sample has gone out, index 0 stands in.
int instrument::current_value() const {
  return clamp24(long(raw_digits(source_pos_ == 0 ? 0 : source_pos_ - 1)) - tare_offset_);
}

// Mode 1 sets bits 3, 4 and 5 (0x38), mode 2 bits 3 and 4, mode 3 bits 3 and 5; mode 0 adds none.
// The profile's own bits are merged in, and the mask keeps the word within the three bytes of a
// VALUE reply.
unsigned int instrument::state_word(double now) const {
  unsigned int s = p_.state_bits;
  if (mode_ >= 1 && mode_ <= 3) s |= 1u << 3;
  if (mode_ == 1 || mode_ == 2) s |= 1u << 4;
  if (mode_ == 1 || mode_ == 3) s |= 1u << 5;
  if (mem_mode_ == 1 || mem_mode_ == 2) s |= 1u << 13;
  if (mem_mode_ == 2) s |= 1u << 14;
  if (measuring(now)) s |= 1u << 23;
  return s & 0xFFFFFF;
}

double instrument::next_packet_time() const {
  if (!streaming_) return std::numeric_limits<double>::infinity();
  // A packet is due when its last sample has been taken. With 19 samples per packet at a rate of
  // 1900, packets fall due 0.01, 0.02 and 0.03 s after stream_t0_. Counting from the start keeps
  // rounding errors from adding up.
  return stream_t0_ + double(packets_since_t0_ + 1) * samples_per_packet_ / p_.sample_rate;
}

// With consume the packet advances the torque source and the packet counter. Without it the packet
// repeats the current value and leaves both alone, which lets the stray fault insert packets
// without shifting the real stream.
instrument::packet instrument::make_sample_packet(bool consume) {
  packet pk;
  pk.is_sample = true;
  const int n = samples_per_packet_;
  pk.bytes.reserve(size_t(3 * n + 5));
  pk.bytes.push_back(SAMPLE_PACKET);
  // The length covers the five header bytes and three per sample: 19 samples give 62. STREAM
  // accepts no more than 19, so the value fits its byte.
  pk.bytes.push_back(uint8_t(3 * n + 5));
  pk.bytes.push_back(uint8_t(n));
  // The low 16 bits of the running packet count, low byte first; after 65535 it starts again at 0.
  pk.bytes.push_back(uint8_t(packets_total_ & 0xFF));
  pk.bytes.push_back(uint8_t((packets_total_ >> 8) & 0xFF));
  for (int k = 0; k < n; ++k) {
    long v;
    if (consume) {
      v = long(raw_digits(source_pos_)) - tare_offset_;
      ++source_pos_;
    } else {
      v = current_value();
    }
    const int sample = clamp24(v);
    // The first sample sets both peaks. Without that, a stream of only positive values would keep
    // a negative peak of 0 that never occurred.
    if (!any_sample_ || sample > pos_peak_) pos_peak_ = sample;
    if (!any_sample_ || sample < neg_peak_) neg_peak_ = sample;
    any_sample_ = true;
    append_le24(pk.bytes, sample);
  }
  if (consume) {
    ++packets_total_;
    // The count has just been raised, so partial_packet is 1-based: 1 cuts the first packet.
    if (p_.partial_packet == packets_total_) pk.cut_to = p_.partial_bytes;
  }
  return pk;
}

// Puts every sample packet that is due by now into the IN queue. The
// instrument's buffer holds fifo_packets of them; older ones are lost.
void instrument::produce_due_packets(double now) {
  if (!streaming_) return;
  // Only whole packets count: at 19 samples per packet and a rate of 1900, 0.035 s gives 3.5 and
  // thus 3 packets due.
  const long due = long(std::floor((now - stream_t0_) * p_.sample_rate / samples_per_packet_));
  if (due <= packets_since_t0_) return;
  long missing = due - packets_since_t0_;
  // After a long gap only the newest packets are built. With 6 missing and room for 4, two are
  // skipped, but source and counters still move past them, so the host sees a jump in the packet
  // number. Skipped samples do not reach the peaks.
  if (missing > p_.fifo_packets) {
    const long lost = missing - p_.fifo_packets;
    source_pos_ += size_t(lost) * size_t(samples_per_packet_);
    packets_since_t0_ += lost;
    packets_total_ += lost;
    missing = p_.fifo_packets;
  }
  for (long i = 0; i < missing; ++i) {
    // Samples are numbered from 1 for lose_packet_at. With 19 per packet the second packet spans
    // 20 to 38, and any listed number in that span drops the whole packet after it has been
    // counted.
    const long first_sample = long(source_pos_) + 1;
    packet pk = make_sample_packet(true);
    ++packets_since_t0_;
    const long last_sample = long(source_pos_);
    bool lost = false;
    for (long at : p_.lose_packet_at) lost = lost || (at >= first_sample && at <= last_sample);
    if (!lost) in_queue_.push_back(std::move(pk));
  }
  // Packets left from earlier calls may still be queued, so the limit is applied again to the
  // whole queue. The oldest samples go first; replies are stepped over and do not count.
  long queued = 0;
  for (const auto& pk : in_queue_) queued += pk.is_sample ? 1 : 0;
  for (auto it = in_queue_.begin(); queued > p_.fifo_packets && it != in_queue_.end();) {
    if (it->is_sample) {
      it = in_queue_.erase(it);
      --queued;
    } else {
      ++it;
    }
  }
}

// Writes one line of hex bytes per request. The file is opened and closed each time, so its
// content is complete after every transfer.
void instrument::log_request(const unsigned char* data, int length) const {
  if (p_.request_log.empty()) return;
  FILE* f = fopen(p_.request_log.c_str(), "a");
  if (!f) {
    fprintf(stderr, "wzk_usb_emulator: cannot write request log %s\n", p_.request_log.c_str());
    return;
  }
  for (int i = 0; i < length; ++i) fprintf(f, i ? " %02X" : "%02X", data[i]);
  fprintf(f, "\n");
  fclose(f);
}

// The status leads the line, so a read that timed out empty still leaves a record with no bytes
// after it.
void instrument::log_reply(int status, const unsigned char* data, int length) const {
  if (p_.reply_log.empty()) return;
  FILE* f = fopen(p_.reply_log.c_str(), "a");
  if (!f) {
    fprintf(stderr, "wzk_usb_emulator: cannot write reply log %s\n", p_.reply_log.c_str());
    return;
  }
  fprintf(f, "%d", status);
  for (int i = 0; i < length; ++i) fprintf(f, " %02X", data[i]);
  fprintf(f, "\n");
  fclose(f);
}

// Returns the first fault that fits and uses up one of its shots; 0 remaining means spent, a
// negative count never runs out. A negative command or argument matches any request. The pointer
// refers into p_.faults.
fault* instrument::take_fault(fault_kind kind, const std::vector<uint8_t>& req) {
  for (auto& f : p_.faults) {
    if (f.kind != kind || f.remaining == 0) continue;
    if (f.command >= 0 && (req.empty() || req[0] != f.command)) continue;
    if (f.argument >= 0 && (req.size() < 3 || req[2] != f.argument)) continue;
    if (f.remaining > 0) --f.remaining;
    return &f;
  }
  return nullptr;
}

int instrument::write(const unsigned char* data, int length, int* transferred) {
  *transferred = 0;
  if (!count_transfer()) return LIBUSB_ERROR_NO_DEVICE;
  const double now = monotonic_seconds();
  // Samples due before the request must enter the queue first, so that the reply lands behind
  // them.
  produce_due_packets(now);
  log_request(data, length);
  std::vector<uint8_t> req(data, data + length);
  // Stall and short write both end before handle_request, so the request has no effect and no
  // reply. The short write returns 0, and only the transferred count tells the host.
  if (take_fault(fault_kind::stall, req)) return LIBUSB_ERROR_PIPE;
  if (take_fault(fault_kind::short_write, req)) {
    *transferred = length > 0 ? length - 1 : 0;
    return 0;
  }
  *transferred = length;
  handle_request(req, now);
  return 0;
}

int instrument::read(unsigned char* data, int length, int* transferred, unsigned int timeout_ms) {
  const int status = read_packet(data, length, transferred, timeout_ms);
  log_reply(status, data, *transferred);
  return status;
}

int instrument::read_packet(unsigned char* data, int length, int* transferred, unsigned int timeout_ms) {
  *transferred = 0;
  if (!count_transfer()) return LIBUSB_ERROR_NO_DEVICE;
  const double start = monotonic_seconds();
  // A timeout of 0 means no deadline, as in libusb.
  const double deadline = timeout_ms == 0 ? std::numeric_limits<double>::infinity() : start + timeout_ms / 1000.0;
  for (;;) {
    const double now = monotonic_seconds();
    produce_due_packets(now);
    if (!in_queue_.empty()) {
      packet pk = std::move(in_queue_.front());
      in_queue_.pop_front();
      const int size = int(pk.bytes.size());
      if (size > length) return LIBUSB_ERROR_OVERFLOW;  // the packet is lost
      if (pk.cut_to >= 0 && pk.cut_to < size) {
        // The rest of the packet never comes: the transfer ends by time.
        memcpy(data, pk.bytes.data(), size_t(pk.cut_to));
        *transferred = pk.cut_to;
        // The bytes are already delivered, but the call still lasts until its deadline, so the
        // host gets a timeout together with a nonzero count.
        if (std::isfinite(deadline)) sleep_seconds(deadline - monotonic_seconds());
        return LIBUSB_ERROR_TIMEOUT;
      }
      memcpy(data, pk.bytes.data(), size_t(size));
      *transferred = size;
      return 0;
    }
    const double next = next_packet_time();
    // The loop goes round after the sleep rather than returning, because the packet that falls due
    // may be one the profile drops.
    if (next <= deadline) {
      sleep_seconds(next - now);
      continue;
    }
    // Nothing will come in time. Tests may shorten such idle waits.
    double wait = deadline - now;
    // A negative max_wait_ms disables the cap. A capped wait still reports a timeout, only sooner
    // than the caller asked.
    if (p_.max_wait_ms >= 0 && wait > p_.max_wait_ms / 1000.0) wait = p_.max_wait_ms / 1000.0;
    if (!std::isfinite(wait)) wait = 3600;
    sleep_seconds(wait);
    return LIBUSB_ERROR_TIMEOUT;
  }
}

uint16_t instrument::flash_word(int adr) const {
  auto it = p_.flash_override.find(adr);
  // Overrides come first, so a profile can replace any word, including those computed below.
  if (it != p_.flash_override.end()) return it->second;
  if (adr == 0) return p_.cal_date_days;
  if (adr >= 1 && adr <= 4) {
    uint64_t bits;
    memcpy(&bits, &p_.uncertainty, sizeof bits);
    // Word 1 holds the lowest 16 bits of the uncertainty and word 4 the highest.
    return uint16_t(bits >> (16 * (adr - 1)));
  }
  if (adr >= 5 && adr <= 24) {
    if (p_.cal_number_erased) return 0xFFFF;
    // Two characters share a word, the first in the low byte: a number starting with AB gives
    // 0x4241 at address 5. The 20 words hold 40 characters, and unused places read as 0.
    const size_t i = size_t(adr - 5) * 2;
    const uint8_t lo = i < p_.cal_number.size() ? uint8_t(p_.cal_number[i]) : 0;
    const uint8_t hi = i + 1 < p_.cal_number.size() ? uint8_t(p_.cal_number[i + 1]) : 0;
    return uint16_t(lo | (hi << 8));
  }
  return 0xFFFF;  // erased flash
}

// Queues the reply to a request, bent by whatever fault is armed for it.
void instrument::answer(const std::vector<uint8_t>& req, std::vector<uint8_t> reply) {
  // The checks run in a fixed order and can combine: stray packets are queued ahead of the reply
  // and stay there even if the timeout fault then drops it, while overflow and garbage replace
  // whatever the earlier ones did. The reply needs at least two bytes, for the echo and length
  // faults.
  if (fault* f = take_fault(fault_kind::stray, req))
    for (int i = 0; i < f->packets; ++i) in_queue_.push_back(make_sample_packet(false));
  if (take_fault(fault_kind::timeout, req)) return;
  if (take_fault(fault_kind::wrong_echo, req)) reply[0] = uint8_t(reply[0] ^ 0x40);
  if (take_fault(fault_kind::wrong_length, req)) reply[1] = uint8_t(reply[1] + 1);
  // The length byte stays as it was, so it no longer agrees with the bytes that arrive.
  if (take_fault(fault_kind::short_reply, req)) reply.pop_back();
  if (take_fault(fault_kind::long_reply, req)) reply.insert(reply.end(), 14, 0xEE);
  if (take_fault(fault_kind::overflow, req)) reply.assign(300, 0x55);
  if (take_fault(fault_kind::garbage, req)) reply = {0xA7, 0x3C, 0x91, 0x00, 0x5E, 0xD2, 0x18, 0x6B};
  packet pk;
  pk.bytes = std::move(reply);
  in_queue_.push_back(std::move(pk));
}

void instrument::handle_request(const std::vector<uint8_t>& req, double now) {
  // A frame whose length byte does not match what arrived is dropped.
  if (req.size() < 2 || req[1] != req.size()) return;
  const uint8_t cmd = req[0];
  const uint8_t arg = req.size() > 2 ? req[2] : 0;
  // Taken once per request, whatever the command, so a limited busy fault is also spent on
  // commands that ignore it.
  const bool busy = take_fault(fault_kind::busy, req) != nullptr;

  // A setting the instrument takes when it is not busy and the value is
  // valid; the reply echoes what it holds afterwards.
  auto setting = [&](int& held, int lo, int hi) {
    // A refused value gives no error; the host notices only because the echo shows the old
    // setting.
    if (!busy && arg >= lo && arg <= hi) held = arg;
    answer(req, {cmd, 3, uint8_t(held)});
  };
  auto report = [&](int value) { answer(req, {cmd, 3, uint8_t(value)}); };

  switch (cmd) {
    case PARAMETER: {
      if (req.size() != 3) return;
      std::vector<uint8_t> r = {cmd, 6, arg};
      if (busy) {
        // Busy fills the three data bytes with FF but keeps command, length and argument intact.
        r.insert(r.end(), 3, 0xFF);
      } else if (arg == 0 || arg == 1) {
        const int* fw = p_.firmware[arg];
        r.push_back(uint8_t(fw[2]));  // build
        r.push_back(uint8_t(fw[1]));  // minor
        r.push_back(uint8_t(fw[0]));  // major
      } else if (arg == 6) {
        r.push_back(uint8_t(p_.serial_number & 0xFF));
        r.push_back(uint8_t(p_.serial_number >> 8));
        // The letter travels as its distance from A, so C is sent as 2.
        r.push_back(uint8_t(p_.serial_letter - 'A'));
      } else if (arg == 15) {
        r.push_back(uint8_t(p_.motor_enable));
        r.push_back(0);
        r.push_back(0);
      } else {
        long v = 0;
        switch (arg) {
          case 2: v = p_.f_max; break;
          case 3: v = p_.digits; break;
          case 4: v = p_.variant; break;
          // Counts the live memory, so it drops to 0 after DELETE_MEMORY.
          case 5: v = long(memory_.size()); break;
          case 7: v = p_.next_cal; break;
          case 16: v = p_.resolution; break;
          default: v = 0; break;
        }
        append_le24(r, v);
      }
      answer(req, r);
      return;
    }
    case VALUE: {
      if (req.size() != 3) return;
      std::vector<uint8_t> r = {cmd, 6, arg};
      if (busy) {
        r.insert(r.end(), 3, 0xFF);
      } else {
        switch (arg) {
          case 2: append_le24(r, long(state_word(now))); break;
          case 3: append_le24(r, current_value()); break;
          case 4: append_le24(r, pos_peak_); break;
          case 5: append_le24(r, neg_peak_); break;
          default: append_le24(r, 0); break;
        }
      }
      answer(req, r);
      return;
    }
    case FLASH: {
      if (req.size() != 4) return;
      const uint16_t w = flash_word(req[2] | (req[3] << 8));
      // Byte 3 carries nothing; a reader that takes it for data shows up.
      answer(req, {cmd, 6, req[2], 0xA5, uint8_t(w & 0xFF), uint8_t(w >> 8)});
      return;
    }
    case ZERO:
      if (!busy) {
        // Takes the latest raw sample as the offset, which makes current_value return 0 until the
        // next sample. Peaks already recorded are not shifted.
        if (arg == 0) tare_offset_ = raw_digits(source_pos_ == 0 ? 0 : source_pos_ - 1);
        if (arg == 1) pos_peak_ = current_value();
        if (arg == 2) neg_peak_ = current_value();
      }
      report(arg);
      return;
    case MEASURE:
      if (!busy) {
        // A repeated start keeps the first start time, so polling with MEASURE does not push the
        // delay back.
        if (arg == 1 && !measuring_requested_) {
          measuring_requested_ = true;
          measuring_from_ = now + p_.measuring_delay_ms / 1000.0;
        }
        if (arg == 0 && !p_.stop_keeps_measuring) measuring_requested_ = false;
      }
      report(arg);
      return;
    case SET_MODE: setting(mode_, 0, 3); return;
    case GET_MODE: report(mode_); return;
    case SET_UNIT: setting(unit_, 0, 4); return;
    case GET_UNIT: report(unit_); return;
    case SET_MEM_MODE: setting(mem_mode_, 0, 3); return;
    case GET_MEM_MODE: report(mem_mode_); return;
    case SET_PEAK_LEVEL: setting(peak_level_, 1, 99); return;
    case GET_PEAK_LEVEL: report(peak_level_); return;
    case SET_AUTOSTOP: setting(autostop_, 0, 30); return;
    case GET_AUTOSTOP: report(autostop_); return;
    case KEY_LOCK: setting(key_lock_, 0, 1); return;
    case SET_DATA_RATIO: setting(data_ratio_, 0, 255); return;
    case SET_DIGOUT: setting(digout_, 0, 7); return;
    case GET_DIGOUT: report(digout_); return;
    case GET_DIGIN: report(p_.digin); return;
    case SET_BUZZER: setting(buzzer_, 0, 1); return;
    case GET_BUZZER: report(buzzer_); return;
    case MOTOR_DISABLE: setting(motor_disabled_, 0, 1); return;
    // These are acknowledged by echoing the argument and change no state.
    case MOTOR_REFERENCE:
    case MOTOR_START:
    case MOTOR_STOP:
    case KEYPRESS:
      report(arg);
      return;
    case SET_LIMIT: {
      if (req.size() != 6) return;
      const long v = read_le24_signed(&req[3]);
      // Argument 0 selects the upper limit, anything else the lower. The reply carries the limit
      // held afterwards, which is the old one when busy.
      if (!busy) (arg == 0 ? upper_limit_ : lower_limit_) = int(v);
      std::vector<uint8_t> r = {cmd, 6, arg};
      append_le24(r, arg == 0 ? upper_limit_ : lower_limit_);
      answer(req, r);
      return;
    }
    case GET_LIMIT: {
      if (req.size() != 3) return;
      std::vector<uint8_t> r = {cmd, 6, arg};
      append_le24(r, arg == 0 ? upper_limit_ : lower_limit_);
      answer(req, r);
      return;
    }
    case STREAM: {
      if (req.size() != 4) return;
      const uint8_t n = req[3];
      if (!busy && arg == 2 && n >= 1 && n <= 19) {
        // A start while already streaming changes neither packet size nor time base.
        // packets_total_ is not reset, so packet numbers continue from one stream to the next.
        if (!streaming_) {
          streaming_ = true;
          samples_per_packet_ = n;
          stream_t0_ = now;
          packets_since_t0_ = 0;
        }
      } else if (!busy && arg == 0) {
        streaming_ = false;  // packets already produced stay queued
      }
      answer(req, {cmd, 4, uint8_t(streaming_ ? 2 : 0), n});
      return;
    }
    case READ_MEMORY: {
      if (req.size() != 4) return;
      const size_t adr = size_t(req[2] | (req[3] << 8));
      std::vector<uint8_t> r = {cmd, 5};
      // An address past the end reads as 0, and the reply does not repeat the address.
      append_le24(r, adr < memory_.size() ? memory_[adr] : 0);
      answer(req, r);
      return;
    }
    case DELETE_MEMORY:
      if (!busy) memory_.clear();
      report(arg);
      return;
    case MEM_STATISTICS: {
      // Two header bytes and six 24-bit values make 20. An empty memory yields zeros throughout.
      std::vector<uint8_t> r = {cmd, 20};
      long lo = 0, hi = 0, sum = 0;
      for (size_t i = 0; i < memory_.size(); ++i) {
        // The first reading seeds both extremes, otherwise the initial 0 would win over readings
        // that are all positive or all negative.
        lo = i == 0 ? memory_[i] : std::min<long>(lo, memory_[i]);
        hi = i == 0 ? memory_[i] : std::max<long>(hi, memory_[i]);
        sum += memory_[i];
      }
      const long count = long(memory_.size());
      append_le24(r, count);
      append_le24(r, lo);
      append_le24(r, hi);
      append_le24(r, count ? sum / count : 0);
      append_le24(r, hi - lo);
      append_le24(r, count ? memory_.back() : 0);
      answer(req, r);
      return;
    }
    case FACTORY:
      if (!busy) restore_defaults();
      report(busy ? 0xFF : 0x00);
      return;
    case POWER_OFF:
      // No reply is sent, and anything still queued is lost; every later transfer reports that the
      // device is gone.
      unplugged_ = true;
      in_queue_.clear();
      return;
    default:
      return;  // unknown commands go unanswered
  }
}

}  // namespace emu
