// The document information of a certificate PDF (title, subject, keywords,
// author, creator, creation date), which document systems and archives
// index and search.
#pragma once

#include <ctime>
#include <string>

#include "records.h"

typedef struct _cairo_surface cairo_surface_t;

namespace certificate {

// The calibration laboratory named as the certificates' author when the
// station's configuration names none.
extern const char* const laboratory_name;

struct document_info {
  std::string title;     // "Kalibrierschein" with the tool's equipment and serial number
  std::string subject;   // the standard and the procedure
  std::string keywords;  // equipment number, serial number, run id
  std::string author;    // the calibration laboratory
  std::string creator;   // "wzk-station" and its version
  std::string created;   // ISO 8601 with the local time zone
};

// The information of the certificate of run m, created at the given time
// by the laboratory of that name (laboratory_name when it is blank).
document_info certificate_info(const measurement& m, bool with_repeats, std::time_t created,
                               const std::string& laboratory = "");

// Writes info into the PDF surface's metadata.
void set_document_info(cairo_surface_t* pdf, const document_info& info);

}  // namespace certificate
