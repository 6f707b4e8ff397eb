// Transport layer of libvantrel: framing, the request/reply exchange,
// discovery and opening of compatible instruments, names and debug output.
#include "libvantrel.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/time.h>

int libvantrel_debug_level = 0;

namespace {

// A broken caller contract: reported and ended here, also in builds where
// assert() is compiled out.
[[noreturn]] void contract_failed(const char* expr, const char* file, int line, const char* func) {
  fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, func, expr);
  abort();
}
#define LIBVANTREL_REQUIRE(expr) \
  ((expr) ? (void)0 : contract_failed(#expr, __FILE__, __LINE__, __func__))

double seconds_between(const timeval& a, const timeval& b) {
  return double(b.tv_sec - a.tv_sec) + double(b.tv_usec - a.tv_usec) / 1e6;
}

// Copies text into a fixed field, cut to the field and always terminated.
void copy_field(char* field, size_t size, const char* text) {
  snprintf(field, size, "%s", text);
}

const char* const no_product_text = "No product information available";

}  // namespace

// ---------------------------------------------------------------- decoders

uint16_t char_to_uint16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }

uint32_t char_to_uint24(const unsigned char* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); }

int32_t char_to_int24(const unsigned char* p) {
  const uint32_t u = char_to_uint24(p);
  return u <= 0x7FFFFF ? int32_t(u) : int32_t(u) - 16777216;
}

libvantrel_state libvantrel_state_from_int(unsigned int v) {
  static_assert(sizeof(libvantrel_state) == sizeof(unsigned int), "state must overlay an unsigned int");
  libvantrel_state s;
  v &= 0xFFFFFF;
  memcpy(&s, &v, sizeof s);
  return s;
}

unsigned int libvantrel_state_to_int(libvantrel_state s) {
  unsigned int v;
  memcpy(&v, &s, sizeof v);
  return v & 0xFFFFFF;
}

// ---------------------------------------------------------------- debug output

void libvantrel_set_debug_level(int l) { libvantrel_debug_level = l; }

void print_buffer(const unsigned char* buf, int len) {
  for (int i = 0; i < len; ++i) fprintf(stderr, i ? ", 0x%02x" : "0x%02x", buf[i]);
  fprintf(stderr, "\n");
}

// ---------------------------------------------------------------- names

const char* libvantrel_error_name(int error_code) {
  if (error_code < 0) return libusb_error_name(error_code);
  switch (error_code) {
    case LIBVANTREL_SUCCESS: return "LIBVANTREL_SUCCESS";
    case LIBVANTREL_MALFORMED_REPLY: return "LIBVANTREL_MALFORMED_REPLY";
    case LIBVANTREL_DEVICE_BUSY: return "LIBVANTREL_DEVICE_BUSY";
    case LIBVANTREL_TIMEOUT: return "LIBVANTREL_TIMEOUT";
    case LIBVANTREL_OUT_OF_RANGE: return "LIBVANTREL_OUT_OF_RANGE";
    case LIBVANTREL_PARSE_ERROR: return "LIBVANTREL_PARSE_ERROR";
    default: return "**UNKNOWN LIBVANTREL_ERROR**";
  }
}

static const char* const unit_names[] = {"N", "cN", "kg", "g", "lb", "oz"};
static const int unit_count = int(sizeof unit_names / sizeof unit_names[0]);

const char* libvantrel_unit_enum2str(libvantrel_unit unit) {
  const int u = int(unit);
  return (u >= 0 && u < unit_count) ? unit_names[u] : "**UNKNOWN UNIT**";
}

int libvantrel_unit_str2enum(const char* str) {
  if (!str) return -1;
  for (int u = 0; u < unit_count; ++u)
    if (strcmp(str, unit_names[u]) == 0) return u;
  return -1;
}

// ---------------------------------------------------------------- exchange

// Sends out_buf (when send_len > 0) and waits for the reply (when
// reply_len > 0). After a request, up to three streamed sample packets in
// front of the reply are skipped; the reply must echo the command code and
// carry reply_len in its length byte, and must be at least that long.
int libvantrel_interrupt_transfer(libusb_device_handle* dev_handle, const char* funcname, unsigned char* out_buf,
                                  int send_len, unsigned int send_timeout, unsigned char* in_buf, int reply_len,
                                  unsigned int receive_timeout) {
  if (reply_len > LIBVANTREL_RX_BUFFER_LEN) {
    fprintf(stderr, "Error: Reply len %i > receive buffer len %i. This looks like a programming error.\n", reply_len,
            LIBVANTREL_RX_BUFFER_LEN);
    exit(-1);
  }
  int status = 0;
  const bool request_sent = send_len > 0;
  timeval t0{}, t1{};

  if (request_sent) {
    LIBVANTREL_REQUIRE(out_buf[1] == send_len);
    int transferred = 0;
    if (libvantrel_debug_level >= 1) gettimeofday(&t0, nullptr);
    status = libusb_interrupt_transfer(dev_handle, LIBVANTREL_EP_OUT, out_buf, send_len, &transferred, send_timeout);
    if (libvantrel_debug_level >= 1) {
      gettimeofday(&t1, nullptr);
      fprintf(stderr, "DEBUG-INFO: %s send  took %f s\n", funcname, seconds_between(t0, t1));
    }
    if (libvantrel_debug_level >= 2 && status == 0) {
      fprintf(stderr, "DEBUG-INFO: %s sent %2i/%2i bytes: ", funcname, transferred, send_len);
      print_buffer(out_buf, transferred);
    }
    if (status != 0 || transferred < send_len) {
      fprintf(stderr, "Write error in '%s': '%s', wrote %i of %i bytes.\n", funcname, libusb_error_name(status),
              transferred, send_len);
      // A short write that libusb calls a success is still a failed request.
      return status != 0 ? status : LIBUSB_ERROR_IO;
    }
  }
  if (reply_len <= 0) return status;

  unsigned char rx[LIBVANTREL_RX_BUFFER_LEN];
  int discards_left = LIBVANTREL_MAX_STRAY_PACKETS;
  for (;;) {
    // Cleared before every read so that no byte of an earlier packet is
    // ever taken for part of this one.
    memset(rx, 0, sizeof rx);
    int received = 0;
    if (libvantrel_debug_level >= 1) gettimeofday(&t0, nullptr);
    status = libusb_interrupt_transfer(dev_handle, LIBVANTREL_EP_IN, rx, LIBVANTREL_RX_BUFFER_LEN, &received,
                                       receive_timeout);
    if (libvantrel_debug_level >= 1) {
      gettimeofday(&t1, nullptr);
      fprintf(stderr, "DEBUG-INFO: %s reply took %f s\n", funcname, seconds_between(t0, t1));
    }
    if (received < 0) received = 0;
    if (received > LIBVANTREL_RX_BUFFER_LEN) received = LIBVANTREL_RX_BUFFER_LEN;
    if (libvantrel_debug_level >= 2 && status == 0) {
      fprintf(stderr, "DEBUG-INFO: %s recv %2i/%2i bytes: ", funcname, received, LIBVANTREL_RX_BUFFER_LEN);
      print_buffer(rx, received);
    }
    if (status != 0) {
      if (status == LIBUSB_ERROR_OVERFLOW) {
        if (libvantrel_debug_level >= 1)
          fprintf(stderr, "DEBUG-INFO: LIBUSB_ERROR_OVERFLOW in '%s': expected max. %i bytes but got more.\n",
                  funcname, LIBVANTREL_RX_BUFFER_LEN);
      } else {
        fprintf(stderr, "Read error in '%s': '%s', tried to read %i, got %i bytes.\n", funcname,
                libusb_error_name(status), LIBVANTREL_RX_BUFFER_LEN, received);
      }
      return status;
    }

    const int discard_count = discards_left--;
    if (discard_count > 0 && request_sent && received > 0 && rx[0] == LIBVANTREL_SAMPLE_PACKET) continue;

    if (request_sent && (rx[0] != out_buf[0] || rx[1] != reply_len)) {
      fprintf(stderr, "Error: Malformed reply. Check physical connection and EMI.\n");
      fprintf(stderr, "(send_cmd=0x%02X != recv_cmd=0x%02X) || (recv_len=%i != reply_len=%i),\n", out_buf[0], rx[0],
              rx[1], reply_len);
      return LIBVANTREL_MALFORMED_REPLY;
    }
    // The length byte may claim more than arrived; the missing bytes would be
    // decoded as if the device had sent them.
    if (received < reply_len) {
      fprintf(stderr, "Error: Malformed reply. Check physical connection and EMI.\n");
      fprintf(stderr, "(recv_bytes=%i < reply_len=%i),\n", received, reply_len);
      return LIBVANTREL_MALFORMED_REPLY;
    }
    memcpy(in_buf, rx, size_t(reply_len));
    return 0;
  }
}

void libvantrel_clear_RX(libusb_device_handle* dev_handle, unsigned int timeout) {
  unsigned char rx[LIBVANTREL_CLEAR_RX_LEN];
  int actual = 0;
  const int r = libusb_interrupt_transfer(dev_handle, LIBVANTREL_EP_IN, rx, LIBVANTREL_CLEAR_RX_LEN, &actual, timeout);
  if (libvantrel_debug_level >= 1)
    fprintf(stderr, "DEBUG-INFO: clear_RX: libusb_interrupt_transfer returned '%s', actual = %i\n",
            libusb_error_name(r), actual);
}

// ---------------------------------------------------------------- discovery

namespace {

// Enters a device that discovery left out in the caller's problem list, if
// it keeps one.
void note_problem(libvantrel_discovery_problems* problems, libusb_device* dev, const char* operation, int error_code) {
  if (problems == nullptr) return;
  if (problems->count < LIBVANTREL_LIST_LEN) {
    libvantrel_discovery_problem& p = problems->entries[problems->count];
    p.bus = dev ? libusb_get_bus_number(dev) : 0;
    p.address = dev ? libusb_get_device_address(dev) : 0;
    p.operation = operation;
    p.error_code = error_code;
  }
  ++problems->count;
}

// Opens a compatible device briefly and fills the descriptive fields of its
// entry. Returns false (with the message where one is due, and the problem
// noted) when the device cannot be opened or is claimed by another program.
bool describe_device(libusb_device* dev, const libusb_device_descriptor& desc, vantrel_device_description& entry,
                     char read_serial, libvantrel_discovery_problems* problems) {
  libusb_device_handle* h = nullptr;
  int r = libusb_open(dev, &h);
  if (r != 0) {
    fprintf(stderr, "libvantrel_get_device_list: Couldn't open device: %s\n", libusb_error_name(r));
    note_problem(problems, dev, "open", r);
    return false;
  }
  r = libusb_claim_interface(h, LIBVANTREL_INTERFACE);
  if (r != 0) {
    // Held by another program: not ours to list, and not worth a message
    // (a caller that keeps a problem list still hears of it).
    if (r != LIBUSB_ERROR_BUSY)
      fprintf(stderr, "libvantrel_get_device_list: Couldn't claim interface: %s\n", libusb_error_name(r));
    note_problem(problems, dev, "claim interface", r);
    libusb_close(h);
    return false;
  }
  copy_field(entry.product, sizeof entry.product, no_product_text);
  if (desc.iProduct != 0) {
    // The result of the string read is not examined: on failure the entry
    // keeps the "no product" text.
    unsigned char text[sizeof entry.product] = {0};
    if (libusb_get_string_descriptor_ascii(h, desc.iProduct, text, int(sizeof text)) >= 0) {
      text[sizeof text - 1] = '\0';
      copy_field(entry.product, sizeof entry.product, reinterpret_cast<char*>(text));
    }
  }
  entry.serial_number[0] = '\0';
  if (read_serial) {
    char serial[sizeof entry.serial_number] = {0};
    r = libvantrel_get_serial_number(h, serial, sizeof serial);
    if (r == 0) {
      copy_field(entry.serial_number, sizeof entry.serial_number, serial);
    } else if (r == LIBVANTREL_DEVICE_BUSY) {
      copy_field(entry.serial_number, sizeof entry.serial_number, "*BUSY*");  // an answer of the device
    } else {
      // Listed, but with no answer to go by: its entry says *ERROR* and the
      // caller's problem list names the device and the fault.
      copy_field(entry.serial_number, sizeof entry.serial_number, "*ERROR*");
      note_problem(problems, dev, "read the serial number", r);
    }
  }
  libusb_release_interface(h, LIBVANTREL_INTERFACE);
  libusb_close(h);
  return true;
}

}  // namespace

int libvantrel_get_device_list(libusb_context* ctx, vantrel_device_description* vantrel_devs, int length,
                               char read_serial) {
  return libvantrel_get_device_list_with_problems(ctx, vantrel_devs, length, read_serial, nullptr);
}

int libvantrel_get_device_list_with_problems(libusb_context* ctx, vantrel_device_description* vantrel_devs,
                                             int length, char read_serial, libvantrel_discovery_problems* problems) {
  if (problems != nullptr) problems->count = 0;
  for (int i = 0; i < length; ++i) {
    vantrel_devs[i].dev = nullptr;
    vantrel_devs[i].product[0] = '\0';
    vantrel_devs[i].serial_number[0] = '\0';
  }
  int n = 0;
  if (length <= 0) return 0;
  if (libvantrel_debug_level >= 1) fprintf(stderr, "DEBUG-INFO: Searching for compatible USB devices...\n");

  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(ctx, &list);
  if (count < 0) note_problem(problems, nullptr, "get the device list", int(count));
  for (ssize_t i = 0; i < count && n < length; ++i) {
    libusb_device* dev = list[i];
    libusb_device_descriptor desc;
    const int r = libusb_get_device_descriptor(dev, &desc);
    if (r != 0) {
      fprintf(stderr, "failed to get device descriptor: %s\n", libusb_error_name(r));  // its own line
      note_problem(problems, dev, "get the device descriptor", r);
      continue;
    }
    if (libvantrel_debug_level >= 1)
      fprintf(stderr, "DEBUG-INFO: desc.idVendor = 0x%04X, desc.idProduct = 0x%04X", desc.idVendor, desc.idProduct);
    const bool compatible = libvantrel_is_compatible(desc.idVendor, desc.idProduct);
    if (libvantrel_debug_level >= 1) fprintf(stderr, compatible ? " (compatible)\n" : "\n");
    if (!compatible) continue;  // its reference goes with the list

    vantrel_device_description& entry = vantrel_devs[n];
    entry.dev = libusb_ref_device(dev);
    if (describe_device(dev, desc, entry, read_serial, problems)) {
      ++n;
    } else {
      // A device that is not counted gives its reference back at once, so a
      // later device taking the same slot leaks nothing.
      libusb_unref_device(entry.dev);
      entry.dev = nullptr;
    }
  }
  if (count >= 0) libusb_free_device_list(list, 1);  // an empty list is allocated too
  return n;
}

void libvantrel_free_device_list(vantrel_device_description* vantrel_devs, int length) {
  for (int i = 0; i < length; ++i) {
    if (vantrel_devs[i].dev) {
      libusb_unref_device(vantrel_devs[i].dev);
      vantrel_devs[i].dev = nullptr;
    }
  }
}

void libvantrel_print_device_entries(FILE* sink, const vantrel_device_description* devs, int n) {
  fprintf(sink, "#Num; Bus; Dev; Product;                   Serial\n");
  for (int i = 0; i < n; ++i)
    fprintf(sink, " %03i; %03d; %03d; %-25s; %s\n", i + 1, libusb_get_bus_number(devs[i].dev),
            libusb_get_device_address(devs[i].dev), devs[i].product, devs[i].serial_number);
}

void libvantrel_print_device_list(FILE* sink, libusb_context* ctx) {
  vantrel_device_description devs[LIBVANTREL_LIST_LEN];
  const int n = libvantrel_get_device_list(ctx, devs, LIBVANTREL_LIST_LEN, 1);
  libvantrel_print_device_entries(sink, devs, n);
  if (n == 0) fprintf(stderr, "Error: No accessible device found\n");
  libvantrel_free_device_list(devs, LIBVANTREL_LIST_LEN);
}

// ---------------------------------------------------------------- opening

int libvantrel_open_device(libusb_context* ctx, const char* serial_number, libusb_device_handle** h) {
  vantrel_device_description devs[LIBVANTREL_LIST_LEN];
  const int n = libvantrel_get_device_list(ctx, devs, LIBVANTREL_LIST_LEN, serial_number != nullptr);
  if (libvantrel_debug_level >= 1) fprintf(stderr, "DEBUG-INFO: libvantrel_open_device: found %i device(s)\n", n);
  libusb_device* chosen = nullptr;
  if (serial_number) {
    for (int i = 0; i < n; ++i)
      if (strncmp(devs[i].serial_number, serial_number, sizeof devs[i].serial_number) == 0) chosen = devs[i].dev;
  } else if (n > 0) {
    chosen = devs[0].dev;
  }
  int r = LIBUSB_ERROR_NOT_FOUND;
  if (chosen) r = libusb_open(chosen, h);
  libvantrel_free_device_list(devs, LIBVANTREL_LIST_LEN);
  return r;
}

int libvantrel_open_device_with_id(libusb_context* ctx, int bus, int device, libusb_device_handle** h) {
  vantrel_device_description devs[LIBVANTREL_LIST_LEN];
  const int n = libvantrel_get_device_list(ctx, devs, LIBVANTREL_LIST_LEN, 0);
  libusb_device* chosen = nullptr;
  for (int i = 0; i < n; ++i)
    if (libusb_get_bus_number(devs[i].dev) == bus && libusb_get_device_address(devs[i].dev) == device)
      chosen = devs[i].dev;
  int r = LIBUSB_ERROR_NOT_FOUND;
  if (chosen) r = libusb_open(chosen, h);
  libvantrel_free_device_list(devs, LIBVANTREL_LIST_LEN);
  return r;
}

namespace {

// strtol in base 10 into an int; false when no digits were read or the
// number does not fit.
bool parse_int(const char* text, int* value, const char** end) {
  errno = 0;
  char* e = nullptr;
  const long v = strtol(text, &e, 10);
  *end = e;
  if (e == text || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *value = int(v);
  return true;
}

}  // namespace

int libvantrel_open_if_not_opened(libusb_context* ctx, const char* serial_or_bus_id, libusb_device_handle** h) {
  if (*h) return 0;
  int r;
  if (!serial_or_bus_id) {
    r = libvantrel_open_device(ctx, nullptr, h);
    if (r != 0) fprintf(stderr, "Error: Couldn't open device: %s\n", libvantrel_error_name(r));
  } else if (strchr(serial_or_bus_id, ',')) {
    int bus = 0, device = 0;
    const char* end = nullptr;
    if (!parse_int(serial_or_bus_id, &bus, &end)) {
      fprintf(stderr, "Error: Couldn't find bus_id in '%s'\n", serial_or_bus_id);
      return LIBVANTREL_PARSE_ERROR;
    }
    if (*end != ',') {
      fprintf(stderr, "Error: Wrong delimiter '%c', please use ',' instead\n", *end);
      return LIBVANTREL_PARSE_ERROR;
    }
    if (!parse_int(end + 1, &device, &end)) {
      fprintf(stderr, "Error: Couldn't find device_id in '%s'\n", serial_or_bus_id);
      return LIBVANTREL_PARSE_ERROR;
    }
    r = libvantrel_open_device_with_id(ctx, bus, device, h);
    if (r != 0)
      fprintf(stderr, "Error: Couldn't open device with bus=%i and device=%i: %s\n", bus, device,
              libvantrel_error_name(r));
  } else {
    r = libvantrel_open_device(ctx, serial_or_bus_id, h);
    if (r != 0)
      fprintf(stderr, "Error: Couldn't open device with serial='%s': %s\n", serial_or_bus_id,
              libvantrel_error_name(r));
  }
  if (*h) {
    r = libusb_claim_interface(*h, LIBVANTREL_INTERFACE);
    if (r != 0) fprintf(stderr, "Error: Couldn't claim interface: %s\n", libvantrel_error_name(r));
  }
  return r;
}
