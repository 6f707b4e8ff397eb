// The error a record load or search throws when SQLite itself fails (a
// damaged file, an I/O error, a pattern too complex), as opposed to a record
// that was read but is unusable: a caller that lists what it can read still
// has to stop at this one.
#pragma once

#include <stdexcept>

struct sql_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};
