#include "equipment_number.h"

#include <cctype>

namespace {

constexpr std::string_view note_start = "(deleted on ";
// "(deleted on " + "YYYY-MM-DD HH:MM:SS" + ")"
const std::size_t note_size = note_start.size() + 19 + 1;

// Whether `number` ends with a retirement note: the note's words, a time of
// the form the station writes, and the closing parenthesis.
bool ends_with_retirement_note(std::string_view number) {
  if (number.size() < note_size) return false;
  const std::size_t at = number.size() - note_size;
  if (number.compare(at, note_start.size(), note_start) != 0 || number.back() != ')') return false;
  const char* const shape = "dddd-dd-dd dd:dd:dd";
  for (std::size_t i = 0; i < 19; ++i) {
    const char c = number[at + note_start.size() + i];
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i]) return false;
  }
  return true;
}

}  // namespace

std::string retired_equipment_number(const std::string& number, const std::string& time) {
  return number + std::string(note_start) + time + ")";
}

bool has_retirement_note(std::string_view number) { return ends_with_retirement_note(number); }

std::string_view equipment_number_in_use(std::string_view stored, bool active) {
  if (active) return stored;
  // A record retired twice (by a program that did not look at `active`) carries two notes.
  while (ends_with_retirement_note(stored)) stored.remove_suffix(note_size);
  return stored;
}

std::string equipment_number_in_use(const std::string& stored, bool active) {
  return std::string(equipment_number_in_use(std::string_view(stored), active));
}
