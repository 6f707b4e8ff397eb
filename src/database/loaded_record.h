// A record read as one row of a set: a row the station cannot read does not
// end the set, it comes back with the reason.
#pragma once

#include <string>

template <class Record>
struct loaded_record {
  Record record;            // its id is always set; the other fields only when readable
  std::string unreadable;   // "" or why the row was refused, as the load by key says it
};
