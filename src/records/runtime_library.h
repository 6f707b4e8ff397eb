// A shared library opened when it is first needed instead of at program
// start. The server client (libpq, with its TLS, Kerberos and LDAP
// libraries) and the XML writer are needed by few commands, but mapping and
// relocating them would cost every start of every command.
#pragma once

#include <string>

class runtime_library {
public:
  // Opens the library by its soname, such as "libpq.so.5". Throws
  // std::runtime_error naming the library and the loader's reason.
  explicit runtime_library(const char* soname);

  // The function `name` of the library, as a pointer of type F. Throws
  // std::runtime_error naming the library and the function.
  template <class F>
  void bind(F& function, const char* name) const {
    function = reinterpret_cast<F>(address_of(name));
  }

  const std::string& soname() const { return soname_; }

private:
  void* address_of(const char* name) const;

  std::string soname_;
  void* handle_;  // never closed: functions of the library may be in use until the process ends
};
