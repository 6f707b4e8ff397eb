/*
 * Opens a shared library at run time and looks up its functions, turning loader failures into
 * exceptions.
 */
#include "runtime_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace {

std::string loader_reason() {
  const char* reason = dlerror();
  return reason ? reason : "no reason given";
}

}  // namespace

runtime_library::runtime_library(const char* soname) : soname_(soname), handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
  if (!handle_) throw std::runtime_error("the library " + soname_ + " cannot be loaded: " + loader_reason());
}

void* runtime_library::address_of(const char* name) const {
  // Clears an older error, so the reason reported below belongs to this lookup.
  dlerror();
  void* address = dlsym(handle_, name);
  if (!address)
    throw std::runtime_error("the library " + soname_ + " has no function " + name + ": " + loader_reason());
  return address;
}
