// Fuzz target: the torque tester's replies as the station decodes them. One
// compatible instrument stands on a bus whose libusb calls are answered
// here; every read of the instrument's endpoint takes the next frame of the
// input. The station then does what it does with a real instrument:
// `wzk_cli devices` lists it with its serial number, and a run opens it
// (wzk_device: settings, identity and calibration data), polls sample
// packets, tares while streaming and closes it.
//
// Input: one byte for the debug level (its value mod 3), then frames:
//   0x00..0xEF  a packet of that many bytes (the bytes follow; more than
//               the reader's buffer is an overflow, as libusb reports it)
//   0xF8 n      a packet cut off after n bytes: a timeout with n bytes
//   0xF1..0xF5  a libusb error (I/O, no device, pipe, overflow, interrupted)
//   other       a timeout with nothing read
// A read after the last frame times out, as a silent instrument does.
// Writes to the instrument always succeed.
#include <libusb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "libvantrel.h"
#include "wzk_device.h"

struct libusb_context {
  int unused;
};
struct libusb_device {
  int refs;
};
struct libusb_device_handle {
  libusb_device* dev;
  bool claimed;
};

namespace {

// The bus: one instrument, the input's frames, and counts of what is held.
struct fuzz_bus {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  libusb_device instrument{0};
  int contexts = 0;
  int open_handles = 0;
};
fuzz_bus bus;

uint8_t next_byte() { return bus.pos < bus.size ? bus.data[bus.pos++] : 0; }
size_t remaining() { return bus.size - bus.pos; }

// Copies up to n bytes of the input into out (at most capacity of them);
// returns how many were copied.
int take_bytes(size_t n, unsigned char* out, int capacity) {
  if (n > remaining()) n = remaining();
  const size_t copied = n < size_t(capacity) ? n : size_t(capacity);
  std::memcpy(out, bus.data + bus.pos, copied);
  bus.pos += n;
  return int(copied);
}

int read_frame(unsigned char* data, int length, int* transferred) {
  *transferred = 0;
  if (remaining() == 0) return LIBUSB_ERROR_TIMEOUT;
  const uint8_t head = next_byte();
  if (head < 0xF0) {
    const size_t available = head < remaining() ? head : remaining();
    *transferred = take_bytes(head, data, length);
    return available > size_t(length) ? LIBUSB_ERROR_OVERFLOW : 0;
  }
  switch (head) {
    case 0xF8:
      *transferred = take_bytes(next_byte(), data, length);
      return LIBUSB_ERROR_TIMEOUT;
    case 0xF1: return LIBUSB_ERROR_IO;
    case 0xF2: return LIBUSB_ERROR_NO_DEVICE;
    case 0xF3: return LIBUSB_ERROR_PIPE;
    case 0xF4: return LIBUSB_ERROR_OVERFLOW;
    case 0xF5: return LIBUSB_ERROR_INTERRUPTED;
    default: return LIBUSB_ERROR_TIMEOUT;
  }
}

const char product_name[] = "WZK-300";

}  // namespace

// ---------------------------------------------------------------- the libusb calls the station makes

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** ctx) {
  *ctx = new libusb_context{0};
  ++bus.contexts;
  return 0;
}

void LIBUSB_CALL libusb_exit(libusb_context* ctx) {
  if (!ctx) return;
  --bus.contexts;
  delete ctx;
}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list) {
  auto** devices = static_cast<libusb_device**>(std::calloc(2, sizeof(libusb_device*)));
  devices[0] = &bus.instrument;
  ++bus.instrument.refs;
  *list = devices;
  return 1;
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int unref_devices) {
  if (!list) return;
  if (unref_devices)
    for (libusb_device** d = list; *d; ++d) --(*d)->refs;
  std::free(list);
}

libusb_device* LIBUSB_CALL libusb_ref_device(libusb_device* dev) {
  ++dev->refs;
  return dev;
}

void LIBUSB_CALL libusb_unref_device(libusb_device* dev) { --dev->refs; }

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device*, libusb_device_descriptor* desc) {
  std::memset(desc, 0, sizeof *desc);
  desc->bLength = LIBUSB_DT_DEVICE_SIZE;
  desc->bDescriptorType = LIBUSB_DT_DEVICE;
  desc->idVendor = LIBVANTREL_VENDOR_ID;
  desc->idProduct = LIBVANTREL_PRODUCT_ID_A;
  desc->iProduct = 2;
  desc->bNumConfigurations = 1;
  return 0;
}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device*) { return 1; }
uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device*) { return 10; }

int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** h) {
  ++dev->refs;
  *h = new libusb_device_handle{dev, false};
  ++bus.open_handles;
  return 0;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* h) {
  if (!h) return;
  --h->dev->refs;
  --bus.open_handles;
  delete h;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* h, int) {
  h->claimed = true;
  return 0;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* h, int) {
  if (!h) return LIBUSB_ERROR_INVALID_PARAM;
  h->claimed = false;
  return 0;
}

int LIBUSB_CALL libusb_get_string_descriptor_ascii(libusb_device_handle*, uint8_t index, unsigned char* data,
                                                   int length) {
  if (index != 2 || length <= 0) return LIBUSB_ERROR_PIPE;
  const int n = int(sizeof product_name - 1) < length - 1 ? int(sizeof product_name - 1) : length - 1;
  std::memcpy(data, product_name, size_t(n));
  data[n] = 0;
  return n;
}

int LIBUSB_CALL libusb_interrupt_transfer(libusb_device_handle* h, unsigned char endpoint, unsigned char* data,
                                          int length, int* transferred, unsigned int) {
  int ignored = 0;
  if (!transferred) transferred = &ignored;
  *transferred = 0;
  if (!h || !data || length < 0) return LIBUSB_ERROR_INVALID_PARAM;
  if (endpoint == LIBVANTREL_EP_OUT) {
    *transferred = length;
    return 0;
  }
  if (endpoint == LIBVANTREL_EP_IN) return read_frame(data, length, transferred);
  return LIBUSB_ERROR_NOT_FOUND;
}

}  // extern "C"

// ---------------------------------------------------------------- what the station does with the instrument

namespace {

void list_devices() {
  libusb_context* ctx = nullptr;
  libusb_init(&ctx);
  vantrel_device_description devs[LIBVANTREL_LIST_LEN];
  libvantrel_discovery_problems problems;
  const int n = libvantrel_get_device_list_with_problems(ctx, devs, LIBVANTREL_LIST_LEN, 1, &problems);
  static std::FILE* sink = std::fopen("/dev/null", "w");
  libvantrel_print_device_entries(sink, devs, n);
  libvantrel_free_device_list(devs, LIBVANTREL_LIST_LEN);
  libusb_exit(ctx);
}

void run_with_the_instrument() {
  try {
    wzk_device device;
    device.get_model();
    // A run polls every timer cycle; the input decides how many packets come.
    for (int cycle = 0; cycle < 32 && remaining() > 0; ++cycle) device.poll_measurement();
    device.take_lost_samples();
    // As after start(), whose settling wait would only slow the fuzzing.
    device.streaming = true;
    device.tare();
    for (int cycle = 0; cycle < 8 && remaining() > 0; ++cycle) device.poll_measurement();
    device.take_lost_samples();
    device.stop();
  } catch (const std::exception&) {
    // A refused reply ends the run with a message; nothing more.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bus.data = data;
  bus.size = size;
  bus.pos = 0;
  libvantrel_set_debug_level(next_byte() % 3);
  list_devices();
  run_with_the_instrument();
  // Every context, handle and device reference the station took is given back.
  if (bus.contexts != 0 || bus.open_handles != 0 || bus.instrument.refs != 0) std::abort();
  return 0;
}
