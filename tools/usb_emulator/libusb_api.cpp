// The libusb-1.0 functions the station calls, answered by emulated
// instruments instead of the USB stack. Loaded with LD_PRELOAD (or linked in
// place of libusb), it runs unmodified programs against the profiles named
// in WZK_EMULATOR_PROFILE.
#include <libusb.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "instrument.h"
#include "wzk_usb_emulator.h"

// libusb declares these types opaque; the emulator gives them its own body.
struct libusb_context {
  // Holds one reference on each device, given up in libusb_exit.
  std::vector<libusb_device*> devices;
};

// Each context gets its own device objects, while the instrument behind them is shared. A device
// may outlive its context, so ctx is only compared with the set of live contexts and never
// dereferenced.
struct libusb_device {
  libusb_context* ctx;
  std::shared_ptr<emu::instrument> inst;  // outlives a reload while the device lives
  // Counts the context's reference, each list entry, each open handle and each explicit ref.
  // Changed only under the bus lock.
  int refs;
};

// Keeps a reference on dev for as long as it is open, so the device stays valid after its list is
// freed.
struct libusb_device_handle {
  libusb_device* dev;
  bool claimed;
};

namespace {

const char* const profile_variable = "WZK_EMULATOR_PROFILE";

// The bus: instruments stay "plugged in" (keeping their state) across
// contexts until the profile list changes or a reload is asked for.
struct bus_state {
  std::mutex lock;
  // The variable's text the instruments were built from; load_bus compares against it to notice a
  // change.
  std::string loaded_profile_list;
  bool loaded = false;
  std::vector<std::shared_ptr<emu::instrument>> instruments;
  // Devices not yet deleted, including those whose context is gone, so leaked references can still
  // be counted.
  std::set<libusb_device*> live_devices;
  std::set<libusb_context*> contexts;
  int open_handles = 0;
  // Stands in for a null context argument. It is shared by all callers that pass null and goes
  // away when the last of them exits.
  libusb_context* default_ctx = nullptr;
  int default_ctx_users = 0;
};

bus_state& bus() {
  static bus_state* b = new bus_state;  // never destroyed: used up to process exit
  return *b;
}

bool load_bus(bus_state& b) {
  const char* env = getenv(profile_variable);
  const std::string profile_list = env ? env : "";
  // With an unchanged list the instruments keep their settings, memory and stream position from
  // one context to the next.
  if (b.loaded && profile_list == b.loaded_profile_list) return true;
  // Built aside and swapped in only when every profile has loaded, so a failure leaves the present
  // bus as it was. An unset or empty variable gives a bus without instruments, which counts as
  // success.
  std::vector<std::shared_ptr<emu::instrument>> instruments;
  std::istringstream paths(profile_list);
  std::string path;
  int index = 0;
  while (std::getline(paths, path, ':')) {
    if (path.empty()) continue;
    emu::instrument_profile p;
    std::string error;
    if (!emu::load_profile(path, p, error)) {
      fprintf(stderr, "wzk_usb_emulator: %s\n", error.c_str());
      return false;
    }
    // An address of 0 means unassigned: the first profile gets 10, the second 11. The index also
    // advances past profiles that name their own address.
    if (p.address == 0) p.address = 10 + index;
    instruments.push_back(std::make_shared<emu::instrument>(std::move(p)));
    ++index;
  }
  // Contexts opened before keep their devices and, through them, the old
  // instruments; new contexts see the new ones.
  b.instruments = std::move(instruments);
  b.loaded_profile_list = profile_list;
  b.loaded = true;
  return true;
}

// The caller must hold the bus lock, which is not recursive. Deleting the device also drops its
// share of the instrument.
void unref(bus_state& b, libusb_device* dev) {
  if (--dev->refs == 0) {
    b.live_devices.erase(dev);
    delete dev;
  }
}

libusb_context* context_of(bus_state& b, libusb_context* ctx) { return ctx ? ctx : b.default_ctx; }

}  // namespace

extern "C" {

// Only marks the bus as stale. The next libusb_init that creates a context reads the profiles
// again, even if the list is the same; contexts already open keep their old instruments.
void wzk_emulator_reload(void) {
  bus_state& b = bus();
  std::lock_guard<std::mutex> g(b.lock);
  b.loaded = false;
}

int wzk_emulator_outstanding_refs(void) {
  bus_state& b = bus();
  std::lock_guard<std::mutex> g(b.lock);
  int refs = 0;
  // The reference of a live context is no leak and is taken off: a device that is listed once has
  // 2 references and counts as 1. Once its context has exited, whatever remains is counted in
  // full.
  for (libusb_device* d : b.live_devices) refs += d->refs - (b.contexts.count(d->ctx) ? 1 : 0);
  return refs;
}

int wzk_emulator_open_handles(void) {
  bus_state& b = bus();
  std::lock_guard<std::mutex> g(b.lock);
  return b.open_handles;
}

int LIBUSB_CALL libusb_init(libusb_context** ctx) {
  bus_state& b = bus();
  std::lock_guard<std::mutex> g(b.lock);
  // Further inits of the default context only add a user and do not look at the profile list.
  if (!ctx && b.default_ctx) {
    ++b.default_ctx_users;
    return 0;
  }
  // Loading comes before any allocation, so a bad profile leaves nothing to undo.
  if (!load_bus(b)) return LIBUSB_ERROR_OTHER;
  auto* c = new libusb_context;
  for (auto& inst : b.instruments) {
    auto* d = new libusb_device{c, inst, 1};  // the context's own reference
    c->devices.push_back(d);
    b.live_devices.insert(d);
  }
  b.contexts.insert(c);
  if (ctx) {
    *ctx = c;
  } else {
    b.default_ctx = c;
    b.default_ctx_users = 1;
  }
  return 0;
}

void LIBUSB_CALL libusb_exit(libusb_context* ctx) {
  bus_state& b = bus();
  std::lock_guard<std::mutex> g(b.lock);
  if (!ctx) {
    // Each null init needs its own null exit; only the last one goes on to tear the context down.
    if (!b.default_ctx || --b.default_ctx_users > 0) return;
    ctx = b.default_ctx;
    b.default_ctx = nullptr;
  }
  // A context that is not registered is ignored, so it is neither read nor deleted.
  if (!b.contexts.erase(ctx)) return;
  // Gives up the context's own references only. Devices that the program still holds or has open
  // live on until those are returned.
  for (libusb_device* d : ctx->devices) unref(b, d);
  delete ctx;
}

// Options are accepted and ignored.
int LIBUSB_CALL libusb_set_option(libusb_context*, enum libusb_option, ...) { return 0; }

void LIBUSB_CALL libusb_set_debug(libusb_context*, int) {}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context* ctx, libusb_device*** list) {
  bus_state& b = bus();
  std::lock_guard<std::mutex> g(b.lock);
  libusb_context* c = context_of(b, ctx);
  if (!c) return LIBUSB_ERROR_INVALID_PARAM;
  std::vector<libusb_device*> present;
  for (libusb_device* d : c->devices)
    if (!d->inst->unplugged()) present.push_back(d);
  // The extra zeroed slot ends the list with a null pointer, which libusb_free_device_list relies
  // on. It also makes an empty result a valid list.
  auto** out = static_cast<libusb_device**>(calloc(present.size() + 1, sizeof(libusb_device*)));
  if (!out) return LIBUSB_ERROR_NO_MEM;
  // References are taken only after the allocation has succeeded, so the error return leaks none.
  for (size_t i = 0; i < present.size(); ++i) {
    ++present[i]->refs;
    out[i] = present[i];
  }
  *list = out;
  return ssize_t(present.size());
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int unref_devices) {
  if (!list) return;
  bus_state& b = bus();
  std::lock_guard<std::mutex> g(b.lock);
  // Without unref_devices just the array is freed, and the caller still owes one unref per entry.
  if (unref_devices)
    for (libusb_device** p = list; *p; ++p) unref(b, *p);
  free(list);
}

libusb_device* LIBUSB_CALL libusb_ref_device(libusb_device* dev) {
  bus_state& b = bus();
  std::lock_guard<std::mutex> g(b.lock);
  ++dev->refs;
  return dev;
}

void LIBUSB_CALL libusb_unref_device(libusb_device* dev) {
  if (!dev) return;
  bus_state& b = bus();
  std::lock_guard<std::mutex> g(b.lock);
  unref(b, dev);
}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev, struct libusb_device_descriptor* desc) {
  bus_state& b = bus();
  std::lock_guard<std::mutex> g(b.lock);
  const emu::instrument_profile& p = dev->inst->profile();
  // The profile's error is returned before desc is touched.
  if (p.descriptor_error) return p.descriptor_error;
  memset(desc, 0, sizeof *desc);
  desc->bLength = LIBUSB_DT_DEVICE_SIZE;
  desc->bDescriptorType = LIBUSB_DT_DEVICE;
  desc->bcdUSB = 0x0200;
  desc->bMaxPacketSize0 = 64;
  desc->idVendor = p.vendor_id;
  desc->idProduct = p.product_id;
  desc->bcdDevice = 0x0100;
  // Index 0 tells the host there is no such string. Indexes 1 and 2 must agree with those served
  // by libusb_get_string_descriptor_ascii.
  desc->iManufacturer = p.manufacturer.empty() ? 0 : 1;
  desc->iProduct = p.product.empty() ? 0 : 2;
  desc->iSerialNumber = 0;
  desc->bNumConfigurations = 1;
  return 0;
}

// Needs no lock, since bus and address do not change once load_bus has built the instrument.
uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device* dev) { return uint8_t(dev->inst->profile().bus); }

uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device* dev) { return uint8_t(dev->inst->profile().address); }

// The address doubles as the port number.
uint8_t LIBUSB_CALL libusb_get_port_number(libusb_device* dev) { return uint8_t(dev->inst->profile().address); }

int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** dev_handle) {
  bus_state& b = bus();
  std::lock_guard<std::mutex> g(b.lock);
  if (dev->inst->unplugged()) return LIBUSB_ERROR_NO_DEVICE;
  if (dev->inst->profile().open_error) return dev->inst->profile().open_error;
  ++dev->refs;
  *dev_handle = new libusb_device_handle{dev, false};
  ++b.open_handles;
  return 0;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* h) {
  if (!h) return;
  bus_state& b = bus();
  std::lock_guard<std::mutex> g(b.lock);
  // The claim must go before the unref, which may delete the device that leads to the instrument.
  if (h->claimed) h->dev->inst->release(h);
  unref(b, h->dev);
  --b.open_handles;
  delete h;
}

libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle* h) { return h->dev; }

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* h, int interface_number) {
  bus_state& b = bus();
  std::lock_guard<std::mutex> g(b.lock);
  if (interface_number != 0) return LIBUSB_ERROR_NOT_FOUND;
  // The claim is held by the instrument, so it also excludes handles opened through another
  // context that shares it.
  const int r = h->dev->inst->claim(h);
  if (r == 0) h->claimed = true;
  return r;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* h, int interface_number) {
  bus_state& b = bus();
  std::lock_guard<std::mutex> g(b.lock);
  if (interface_number != 0 || !h->claimed) return LIBUSB_ERROR_NOT_FOUND;
  h->dev->inst->release(h);
  // The claim is dropped even when the instrument is gone; the error only reports that afterwards.
  h->claimed = false;
  return h->dev->inst->unplugged() ? LIBUSB_ERROR_NO_DEVICE : 0;
}

// No kernel driver is ever bound here: the query says no, detaching finds nothing, and asking for
// automatic detach succeeds without effect.
int LIBUSB_CALL libusb_kernel_driver_active(libusb_device_handle*, int) { return 0; }
int LIBUSB_CALL libusb_detach_kernel_driver(libusb_device_handle*, int) { return LIBUSB_ERROR_NOT_FOUND; }
int LIBUSB_CALL libusb_attach_kernel_driver(libusb_device_handle*, int) { return LIBUSB_ERROR_NOT_FOUND; }
int LIBUSB_CALL libusb_set_auto_detach_kernel_driver(libusb_device_handle*, int) { return 0; }

int LIBUSB_CALL libusb_get_string_descriptor_ascii(libusb_device_handle* h, uint8_t desc_index, unsigned char* data,
                                                   int length) {
  bus_state& b = bus();
  std::lock_guard<std::mutex> g(b.lock);
  if (h->dev->inst->unplugged()) return LIBUSB_ERROR_NO_DEVICE;
  const emu::instrument_profile& p = h->dev->inst->profile();
  std::string text;
  if (desc_index == 1 && !p.manufacturer.empty()) text = p.manufacturer;
  else if (desc_index == 2 && !p.product.empty()) text = p.product;
  else return LIBUSB_ERROR_PIPE;  // the device stalls a request for a string it lacks
  if (length <= 0) return LIBUSB_ERROR_INVALID_PARAM;
  // One byte is kept for the terminator, which the returned length leaves out: a buffer of 5
  // receives 4 characters.
  const int n = std::min<int>(int(text.size()), length - 1);
  memcpy(data, text.data(), size_t(n));
  data[n] = 0;
  return n;
}

int LIBUSB_CALL libusb_interrupt_transfer(libusb_device_handle* h, unsigned char endpoint, unsigned char* data,
                                          int length, int* transferred, unsigned int timeout) {
  bus_state& b = bus();
  std::lock_guard<std::mutex> g(b.lock);
  int dummy = 0;
  // Lets the code below write the count without testing for a null pointer each time.
  if (!transferred) transferred = &dummy;
  *transferred = 0;
  if (!h || !data || length < 0) return LIBUSB_ERROR_INVALID_PARAM;
  // Transfers are serialised; the station uses one thread.
  if (endpoint == 0x01) return h->dev->inst->write(data, length, transferred);
  // The top bit of an endpoint address marks the IN direction, so 0x81 is endpoint 1 towards the
  // host. The bus lock stays held while a read waits, so other calls that need it wait too.
  if (endpoint == 0x81) return h->dev->inst->read(data, length, transferred, timeout);
  return LIBUSB_ERROR_NOT_FOUND;
}

const char* LIBUSB_CALL libusb_error_name(int errcode) {
  switch (errcode) {
    case LIBUSB_SUCCESS: return "LIBUSB_SUCCESS";
    case LIBUSB_ERROR_IO: return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_INVALID_PARAM: return "LIBUSB_ERROR_INVALID_PARAM";
    case LIBUSB_ERROR_ACCESS: return "LIBUSB_ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE: return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND: return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY: return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT: return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_OVERFLOW: return "LIBUSB_ERROR_OVERFLOW";
    case LIBUSB_ERROR_PIPE: return "LIBUSB_ERROR_PIPE";
    case LIBUSB_ERROR_INTERRUPTED: return "LIBUSB_ERROR_INTERRUPTED";
    case LIBUSB_ERROR_NO_MEM: return "LIBUSB_ERROR_NO_MEM";
    case LIBUSB_ERROR_NOT_SUPPORTED: return "LIBUSB_ERROR_NOT_SUPPORTED";
    case LIBUSB_ERROR_OTHER: return "LIBUSB_ERROR_OTHER";
    default: return "**UNKNOWN**";
  }
}

// Gives the constant's name instead of a descriptive sentence.
const char* LIBUSB_CALL libusb_strerror(int errcode) { return libusb_error_name(errcode); }

}  // extern "C"
