// A tool's equipment number across the records that carried it. Retiring a
// tool (also the edit, which retires the shown record and stores a new one)
// keeps the row and appends "(deleted on TIME)" to its number; the tool's
// history is that of the number without this note.
#pragma once

#include <string>
#include <string_view>

// The number a tool retired at `time` ("YYYY-MM-DD HH:MM:SS") is stored under.
std::string retired_equipment_number(const std::string& number, const std::string& time);

// Whether `number` ends with a note of the form retirement writes. A number
// typed for a tool may not: only the record's state says that it is retired.
bool has_retirement_note(std::string_view number);

// The number as it was while the tool was in use. A retired record (told by
// its state, `active` false) has every retirement note at its end taken off;
// an active record's number is its own, whatever it ends with.
std::string equipment_number_in_use(const std::string& stored, bool active);
// The same as a part of `stored`, without a copy.
std::string_view equipment_number_in_use(std::string_view stored, bool active);
