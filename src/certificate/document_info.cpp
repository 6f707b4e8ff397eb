#include "document_info.h"

#include <cairo-pdf.h>

#include "equipment_number.h"
#include "utf8_text.h"
#include "wzk_build_info.h"

namespace certificate {

// The laboratory that runs the station, as the window's title names it.
const char* const laboratory_name = "Vantrel GmbH & Co. KG";

namespace {

// ISO 8601 with the offset from UTC, the form cairo writes as the PDF date.
std::string iso8601(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string s = text;
  if (s.size() == 24) s.insert(22, ":");  // +hhmm -> +hh:mm
  return s;
}

}  // namespace

document_info certificate_info(const measurement& m, bool with_repeats, std::time_t created,
                               const std::string& laboratory) {
  document_info info;
  // The number the tool carried, also on a reprint after it was retired.
  const std::string equipment_number = equipment_number_in_use(m.to.equipment_number, m.to.active);
  info.title = "Kalibrierschein " + equipment_number + ", Seriennummer " + m.to.serial_number;
  info.subject = with_repeats ? "DIN EN ISO 6789:2003-10, Ablauf wie DIN EN ISO 6789 mit Wiederholungen"
                              : "DIN EN ISO 6789:2003-10, Kalibrierung nach DIN EN ISO 6789";
  info.keywords = equipment_number + ", " + m.to.serial_number + ", Kalibrierung " + std::to_string(m.id);
  info.author = is_blank(laboratory) ? laboratory_name : laboratory;
  info.creator = std::string("wzk-station ") + WZK_VERSION;
  info.created = iso8601(created);
  return info;
}

void set_document_info(cairo_surface_t* pdf, const document_info& info) {
  // Record texts that other programs stored, and a laboratory configured,
  // as no UTF-8 would put the whole document into cairo's error state:
  // their bad bytes are shown as "?".
  cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_TITLE, valid_utf8(info.title).c_str());
  cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_SUBJECT, info.subject.c_str());
  cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_KEYWORDS, valid_utf8(info.keywords).c_str());
  cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_AUTHOR, valid_utf8(info.author).c_str());
  cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_CREATOR, info.creator.c_str());
  cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_CREATE_DATE, info.created.c_str());
}

}  // namespace certificate
