// Fuzz target: a number field's text as the window reads it when it is
// used (Start's temperature and humidity, a record's numbers), plain and
// scaled to the record's unit as the record fields are.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "decimal_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<double> plain = decimal_from_text(text);
  // The scales the window's record fields use (a lever length in cm: 2, a
  // fraction in percent: 2) and a few beyond them.
  for (int power : {0, 2, -2, 3, 15, -15}) {
    const std::optional<double> scaled = scaled_decimal_from_text(text, power);
    // A text is a number at every scale or at none.
    if (scaled.has_value() != plain.has_value()) std::abort();
    if (power == 0 && scaled && !(*scaled == *plain || (std::isnan(*scaled) && std::isnan(*plain)))) std::abort();
  }
  return 0;
}
