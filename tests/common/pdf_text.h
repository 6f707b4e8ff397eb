// Reading a PDF back with poppler's pdftotext.
#pragma once

#include <string>

#include "program.h"

namespace test_support {

// Page n of a PDF as text, in layout order. The crop area is larger than the
// page so that lines running past the right edge (a substitute font wider
// than Georgia) are read in full.
inline std::string page_text(const std::string& pdf, int page) {
  const std::string n = std::to_string(page);
  return output_of({"pdftotext", "-layout", "-f", n, "-l", n, "-x", "0", "-y", "0", "-W", "3000", "-H", "3000",
                    pdf, "-"});
}

}  // namespace test_support
