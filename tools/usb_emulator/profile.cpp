// Reading the profile of an emulated instrument.
#include "profile.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <libusb.h>

namespace emu {
namespace {

// Turns a "key = value" text file into the settings of an emulated instrument and stops at the
// first line it cannot accept. The file is read line by line: comments and blanks are stripped,
// the line is split at '=', and the key selects a branch that checks the value before storing it.
// Small converters that report success as a bool do the checking, and a failure becomes a message
// with path and line number. A separate torque file is loaded only after the whole profile has
// been read, because its samples replace a torque value given in the profile.
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Gives "" for a file directly under the root: "/a.txt" has its slash at 0. resolve() then adds
// its own slash, so "t.txt" still becomes "/t.txt". A path without a slash gives ".", the current
// directory.
std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Relative paths are taken from the given directory, which load_profile sets to that of the
// profile, so a profile and its torque file can be moved together. Absolute paths pass through
// unchanged.
std::string resolve(const std::string& dir, const std::string& path) {
  return (!path.empty() && path[0] == '/') ? path : dir + "/" + path;
}

// Accepts the text only if strtol consumes all of it, so "12x" fails. errno is cleared first
// because strtol sets it on overflow but does not reset it on success. Base 0 also reads a leading
// 0 as octal: "010" gives 8. v may be overwritten even when the result is false.
bool to_long(const std::string& text, long& v) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  v = strtol(text.c_str(), &end, 0);  // decimal, or hexadecimal with 0x
  return errno == 0 && end == text.c_str() + text.size();
}

// strtod also accepts "nan" and "inf", so success here does not mean a finite number. The torque
// readers add an isfinite test, and the sample_rate check is written as !(d > 0 && ...) so that
// nan fails it too.
bool to_double(const std::string& text, double& v) {
  if (text.empty()) return false;
  char* end = nullptr;
  v = strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

// The match is exact and case-sensitive, so "Yes" is refused. v keeps its old value when the text
// is not recognised.
bool to_bool(const std::string& text, bool& v) {
  if (text == "yes" || text == "1" || text == "true") return v = true, true;
  if (text == "no" || text == "0" || text == "false") return v = false, true;
  return false;
}

struct status_name {
  const char* name;
  int value;
};
// Searched from the front by parse_libusb_status. The values come from libusb's own constants, so
// names and numbers cannot drift apart.
const status_name status_names[] = {
    {"LIBUSB_SUCCESS", LIBUSB_SUCCESS},
    {"LIBUSB_ERROR_IO", LIBUSB_ERROR_IO},
    {"LIBUSB_ERROR_INVALID_PARAM", LIBUSB_ERROR_INVALID_PARAM},
    {"LIBUSB_ERROR_ACCESS", LIBUSB_ERROR_ACCESS},
    {"LIBUSB_ERROR_NO_DEVICE", LIBUSB_ERROR_NO_DEVICE},
    {"LIBUSB_ERROR_NOT_FOUND", LIBUSB_ERROR_NOT_FOUND},
    {"LIBUSB_ERROR_BUSY", LIBUSB_ERROR_BUSY},
    {"LIBUSB_ERROR_TIMEOUT", LIBUSB_ERROR_TIMEOUT},
    {"LIBUSB_ERROR_OVERFLOW", LIBUSB_ERROR_OVERFLOW},
    {"LIBUSB_ERROR_PIPE", LIBUSB_ERROR_PIPE},
    {"LIBUSB_ERROR_INTERRUPTED", LIBUSB_ERROR_INTERRUPTED},
    {"LIBUSB_ERROR_NO_MEM", LIBUSB_ERROR_NO_MEM},
    {"LIBUSB_ERROR_NOT_SUPPORTED", LIBUSB_ERROR_NOT_SUPPORTED},
    {"LIBUSB_ERROR_OTHER", LIBUSB_ERROR_OTHER},
};

// The words used in a profile differ from some enumerators: "short" and "long" stand for
// short_reply and long_reply. A new fault_kind can be used in a profile only once it has an entry
// here. kind is left alone for an unknown word.
bool to_fault_kind(const std::string& text, fault_kind& kind) {
  static const std::map<std::string, fault_kind> kinds = {
      {"timeout", fault_kind::timeout},         {"wrong_echo", fault_kind::wrong_echo},
      {"wrong_length", fault_kind::wrong_length}, {"short", fault_kind::short_reply},
      {"long", fault_kind::long_reply},         {"overflow", fault_kind::overflow},
      {"garbage", fault_kind::garbage},         {"busy", fault_kind::busy},
      {"stray", fault_kind::stray},             {"stall", fault_kind::stall},
      {"short_write", fault_kind::short_write},
  };
  auto it = kinds.find(text);
  if (it == kinds.end()) return false;
  kind = it->second;
  return true;
}

// "KIND COMMAND[/ARGUMENT] [PACKETS (stray only)] [TIMES]"
bool parse_fault(const std::string& value, fault& f, std::string& why) {
  // Example: "stray 0x10/3 5 2" gives command 16, argument 3, packets 5 and remaining 2. "timeout
  // any" sets only the kind, so the other fields keep what the caller put in them. After a failure
  // f may be partly filled.
  std::istringstream in(value);
  std::string kind, target;
  in >> kind >> target;
  // The comma operator stores the message in why and then returns false; the other error returns
  // here work the same way.
  if (!to_fault_kind(kind, f.kind)) return why = "unknown fault kind '" + kind + "'", false;
  if (target.empty()) return why = "fault needs a command code (or 'any')", false;
  if (target != "any") {
    const auto slash = target.find('/');
    long cmd = 0, arg = 0;
    // Without a slash, substr(0, npos) is the whole target. With "/3" the command part is empty,
    // and to_long refuses it.
    if (!to_long(target.substr(0, slash), cmd) || cmd < 0 || cmd > 255)
      return why = "bad command code '" + target + "'", false;
    f.command = int(cmd);
    if (slash != std::string::npos) {
      if (!to_long(target.substr(slash + 1), arg) || arg < 0 || arg > 255)
        return why = "bad command argument '" + target + "'", false;
      f.argument = int(arg);
    }
  }
  std::vector<long> numbers;
  std::string word;
  // Words are read as text and then converted. Reading numbers straight from the stream would end
  // the loop quietly at "3x" instead of reporting it.
  while (in >> word) {
    long n = 0;
    if (!to_long(word, n) || n < 0) return why = "bad number '" + word + "' in fault", false;
    numbers.push_back(n);
  }
  // The first number means packets for a stray fault but the repeat count for the other kinds, so
  // only stray may have two.
  const size_t expected_max = f.kind == fault_kind::stray ? 2 : 1;
  if (numbers.size() > expected_max) return why = "too many numbers in fault", false;
  if (f.kind == fault_kind::stray) {
    if (numbers.empty()) return why = "stray fault needs the number of packets", false;
    f.packets = int(numbers[0]);
    if (numbers.size() > 1) f.remaining = int(numbers[1]);
  } else if (!numbers.empty()) {
    f.remaining = int(numbers[0]);
  }
  return true;
}

// Appends one sample per data line, so the caller must empty the vector first. On an error the
// samples read before the bad line stay in it. A file holding only blank lines and comments
// succeeds and adds nothing.
bool load_torque_file(const std::string& path, std::vector<double>& torque, std::string& error) {
  std::ifstream in(path);
  if (!in) return error = path + ": cannot open torque file", false;
  std::string line;
  long number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string t = trim(line);
    // Only a '#' at the start of a line marks a comment here. In "1.5 # note" the '#' would be
    // taken as the flag and refused.
    if (t.empty() || t[0] == '#') continue;
    std::istringstream fields(t);
    std::string value, flag;
    fields >> value >> flag;
    double v = 0;
    if (!to_double(value, v) || !std::isfinite(v)) {
      error = path + ":" + std::to_string(number) + ": torque '" + value + "' is not a number";
      return false;
    }
    // The optional second column is checked but not stored; further columns are not looked at.
    if (!flag.empty() && flag != "0" && flag != "1") {
      error = path + ":" + std::to_string(number) + ": flag '" + flag + "' is not 0 or 1";
      return false;
    }
    torque.push_back(v);
  }
  return true;
}

}  // namespace

// Names are tried first, then a number from -99 to 0. Positive numbers are refused, as libusb's
// error codes are negative and 0 is success. status is unchanged on failure.
bool parse_libusb_status(const std::string& text, int& status) {
  for (const auto& s : status_names)
    if (text == s.name) return status = s.value, true;
  long v = 0;
  if (to_long(text, v) && v <= 0 && v >= -99) return status = int(v), true;
  return false;
}

// Writes straight into p: keys missing from the file keep the values p came with, and a failure
// leaves the settings of the earlier lines in place. If a plain key is repeated, the last line
// wins, while fault and lose_packet_at lines add up.
bool load_profile(const std::string& path, instrument_profile& p, std::string& error) {
  p.source = path;
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot open profile";
    return false;
  }
  const std::string dir = directory_of(path);
  std::string torque_file;
  std::string line;
  long number = 0;
  // Captures number by reference, so the message names the line being read when it is called. It
  // returns false so that a branch can write "return fail(...)".
  auto fail = [&](const std::string& what) {
    error = path + ":" + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    // A '#' after a blank starts a comment at the end of the line.
    for (size_t i = 1; i < t.size(); ++i)
      if (t[i] == '#' && (t[i - 1] == ' ' || t[i - 1] == '\t')) {
        t = trim(t.substr(0, i));
        break;
      }
    // Splits at the first '=', so a value may itself contain '='.
    const auto eq = t.find('=');
    if (eq == std::string::npos) return fail("expected 'key = value'");
    const std::string key = trim(t.substr(0, eq));
    const std::string value = trim(t.substr(eq + 1));
    long n = 0;
    double d = 0;
    bool b = false;
    // Converts value into n and checks the limits, both inclusive. The branches narrow n to int or
    // uint16_t only after this test, so nothing is cut off.
    auto integer = [&](long lo, long hi) {
      if (!to_long(value, n) || n < lo || n > hi) return false;
      return true;
    };
    const std::string bad = "bad value '" + value + "' for " + key;

    if (key == "vendor_id") { if (!integer(0, 0xFFFF)) return fail(bad); p.vendor_id = uint16_t(n); }
    else if (key == "product_id") { if (!integer(0, 0xFFFF)) return fail(bad); p.product_id = uint16_t(n); }
    else if (key == "manufacturer") p.manufacturer = value;
    else if (key == "product") p.product = value;
    else if (key == "bus") { if (!integer(1, 255)) return fail(bad); p.bus = int(n); }
    else if (key == "address") { if (!integer(1, 127)) return fail(bad); p.address = int(n); }
    else if (key == "serial") {
      // a letter, a point and a number: C.1234
      const auto dot = value.find('.');
      long num = 0;
      // Requiring the point at index 1 also guarantees at least two characters, which makes
      // value[0] and substr(2) valid. An empty value or one without a point gives npos and fails;
      // "C." leaves an empty number and fails in to_long.
      if (dot != 1 || value[0] < 'A' || value[0] > 'Z' || !to_long(value.substr(2), num) || num < 0 || num > 65535)
        return fail(bad + " (expected a capital letter, a point and a number up to 65535)");
      p.serial_letter = value[0];
      p.serial_number = int(num);
    }
    else if (key == "variant") { if (!integer(-8388608, 8388607)) return fail(bad); p.variant = int(n); }
    else if (key == "firmware" || key == "firmware1") {
      int parts[3];
      char extra = 0;
      // extra catches trailing text: "1.2.7" converts three items and passes, "1.2.7b" converts
      // four and "1.2" two, so both are refused.
      if (sscanf(value.c_str(), "%d.%d.%d%c", &parts[0], &parts[1], &parts[2], &extra) != 3) return fail(bad);
      for (int& x : parts)
        if (x < 0 || x > 255) return fail(bad);
      // "firmware" fills row 0 and "firmware1" row 1. Copying after the range check keeps the old
      // version intact when a part is bad.
      int* target = p.firmware[key == "firmware" ? 0 : 1];
      for (int i = 0; i < 3; ++i) target[i] = parts[i];
    }
    else if (key == "digits") { if (!integer(0, 9)) return fail(bad); p.digits = int(n); }
    else if (key == "f_max") { if (!integer(-8388608, 8388607)) return fail(bad); p.f_max = int(n); }
    else if (key == "resolution") { if (!integer(-8388608, 8388607)) return fail(bad); p.resolution = int(n); }
    else if (key == "next_cal") { if (!integer(-8388608, 8388607)) return fail(bad); p.next_cal = int(n); }
    else if (key == "motor_enable") { if (!integer(0, 255)) return fail(bad); p.motor_enable = int(n); }
    else if (key == "digin") { if (!integer(0, 255)) return fail(bad); p.digin = int(n); }
    else if (key == "state_bits") { if (!integer(0, 0xFFFFFF)) return fail(bad); p.state_bits = unsigned(n); }
    else if (key == "cal_date_days") { if (!integer(0, 65535)) return fail(bad); p.cal_date_days = uint16_t(n); }
    else if (key == "uncertainty") { if (!to_double(value, d)) return fail(bad); p.uncertainty = d; }
    else if (key == "cal_number") {
      if (value.size() > 40) return fail("cal_number longer than 40 characters");
      p.cal_number = value;
    }
    else if (key == "cal_number_erased") { if (!to_bool(value, b)) return fail(bad); p.cal_number_erased = b; }
    else if (key.rfind("flash.", 0) == 0) {
      // The address is part of the key: "flash.0x10 = 0xFFFF" stores 65535 under 16. A later line
      // for the same address replaces the earlier one.
      long adr = 0;
      if (!to_long(key.substr(6), adr) || adr < 0 || adr > 65535 || !integer(0, 0xFFFF)) return fail(bad);
      p.flash_override[int(adr)] = uint16_t(n);
    }
    else if (key == "peak_level") { if (!integer(0, 255)) return fail(bad); p.peak_level = int(n); }
    else if (key == "autostop") { if (!integer(0, 255)) return fail(bad); p.autostop = int(n); }
    else if (key == "mode") { if (!integer(0, 255)) return fail(bad); p.mode = int(n); }
    else if (key == "unit") { if (!integer(0, 255)) return fail(bad); p.unit = int(n); }
    else if (key == "mem_mode") { if (!integer(0, 255)) return fail(bad); p.mem_mode = int(n); }
    else if (key == "memory") {
      // Each memory line replaces the previous list, and an empty value leaves it empty. "1, 2"
      // gives two entries, "1,,2" fails on the empty item, and a comma at the very end adds no
      // item.
      p.memory.clear();
      std::istringstream items(value);
      std::string item;
      while (std::getline(items, item, ',')) {
        long v = 0;
        if (!to_long(trim(item), v) || v < -8388608 || v > 8388607) return fail(bad);
        p.memory.push_back(int(v));
      }
    }
    else if (key == "torque_file") torque_file = resolve(dir, value);
    else if (key == "torque") {
      if (!to_double(value, d) || !std::isfinite(d)) return fail(bad);
      // One sample replaces whatever torque was there. A torque_file in the same profile still
      // wins, whichever line comes first.
      p.torque.assign(1, d);
    }
    else if (key == "sample_rate") { if (!to_double(value, d) || !(d > 0 && d <= 100000)) return fail(bad); p.sample_rate = d; }
    else if (key == "fifo_packets") { if (!integer(1, 100000)) return fail(bad); p.fifo_packets = int(n); }
    else if (key == "measuring_delay_ms") { if (!integer(-1, 3600000)) return fail(bad); p.measuring_delay_ms = int(n); }
    else if (key == "stop_keeps_measuring") { if (!to_bool(value, b)) return fail(bad); p.stop_keeps_measuring = b; }
    else if (key == "max_wait_ms") { if (!integer(-1, 3600000)) return fail(bad); p.max_wait_ms = int(n); }
    else if (key == "request_log") p.request_log = resolve(dir, value);
    else if (key == "reply_log") p.reply_log = resolve(dir, value);
    else if (key == "unplug_after") { if (!integer(-1, 1L << 40)) return fail(bad); p.unplug_after = n; }
    else if (key == "open_error") { if (!parse_libusb_status(value, p.open_error)) return fail(bad); }
    else if (key == "claim_error") { if (!parse_libusb_status(value, p.claim_error)) return fail(bad); }
    else if (key == "descriptor_error") { if (!parse_libusb_status(value, p.descriptor_error)) return fail(bad); }
    else if (key == "partial_packet") {
      // "3 20" cuts packet 3 to 20 bytes; "3" alone sets the packet and leaves partial_bytes as it
      // was.
      std::istringstream parts(value);
      std::string which, bytes;
      parts >> which >> bytes;
      long k = 0, nb = 0;
      if (!to_long(which, k) || k < 1) return fail(bad);
      p.partial_packet = k;
      if (!bytes.empty()) {
        if (!to_long(bytes, nb) || nb < 1 || nb > 61) return fail(bad);
        p.partial_bytes = int(nb);
      }
    }
    else if (key == "lose_packet_at") {
      if (!integer(1, 1L << 40)) return fail(bad);
      // One sample number per line; several lost packets need several lines, kept in file order.
      p.lose_packet_at.push_back(n);
    }
    else if (key == "fault") {
      fault f{};
      // -1 means the fault keeps firing; parse_fault changes it only when the line gives a count.
      f.remaining = -1;
      std::string why;
      if (!parse_fault(value, f, why)) return fail(why);
      p.faults.push_back(f);
    }
    else return fail("unknown key '" + key + "'");
  }
  if (!torque_file.empty()) {
    // Needed because load_torque_file appends. Its errors already carry the torque file's own path
    // and line, so they are returned without going through fail.
    p.torque.clear();
    if (!load_torque_file(torque_file, p.torque, error)) return false;
  }
  return true;
}

}  // namespace emu
