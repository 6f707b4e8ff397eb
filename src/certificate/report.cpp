#include "report.h"

#include <cairo-pdf.h>

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <unistd.h>

#include "document_info.h"
#include "evaluation.h"
#include "i18n.h"
#include "layout.h"
#include "new_file.h"
#include "program_log.h"
#include "record_sections.h"
#include "result_tables.h"

using namespace certificate;

namespace {

constexpr double c1 = column_labels;
constexpr double c2 = column_values;

// ------------------------------------------------------------------ fitting a page

// The lowest baseline of a page's content: a line below it would come near
// the page number, centred on 28 cm.
constexpr double lowest_baseline = 27.3;

// Draws a page's content with record values of at most that many lines;
// returns the top below it.
using page_content = std::function<double(cairo_t*, std::size_t max_value_lines)>;

// A drawing context that draws nowhere, in the state of cr (scale, face,
// size), for laying a page out before it is drawn.
class scratch_context {
public:
  explicit scratch_context(cairo_t* cr)
      : surface_(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr)), cr_(cairo_create(surface_)) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_set_matrix(cr_, &m);
    cairo_set_font_face(cr_, cairo_get_font_face(cr));
    cairo_get_font_matrix(cr, &m);
    cairo_set_font_matrix(cr_, &m);
  }
  ~scratch_context() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  scratch_context(const scratch_context&) = delete;
  scratch_context& operator=(const scratch_context&) = delete;
  cairo_t* get() const { return cr_; }

private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// The most lines a record value on the page may take: any number when the
// content then ends above the page number, else the most with which it
// does, and never fewer than the two every entry has room for. Long record
// texts so never run into the page number or off the page.
std::size_t value_lines_that_fit(cairo_t* cr, const page_content& content) {
  const scratch_context scratch(cr);
  const auto fits = [&](std::size_t lines) {
    cairo_save(scratch.get());
    const double below = content(scratch.get(), lines);
    const double last_baseline = below - 1.5 * font_height(scratch.get());
    cairo_restore(scratch.get());
    return last_baseline <= lowest_baseline;
  };
  if (fits(any_number_of_lines)) return any_number_of_lines;
  // fits(fewest) holds (or nothing would help), fits(too_many) does not.
  std::size_t fewest = 2, too_many = 64;
  while (too_many - fewest > 1) {
    const std::size_t mid = (fewest + too_many) / 2;
    (fits(mid) ? fewest : too_many) = mid;
  }
  return fewest;
}

// Lays the page's content out first, then draws it with the values it has room for.
void draw_fitted(cairo_t* cr, const page_content& content) { content(cr, value_lines_that_fit(cr, content)); }

// ------------------------------------------------------------------ pages

double draw_page_1_content(cairo_t* cr, const measurement& m, bool with_repeats, std::size_t max_value_lines) {
  show_text_at(cr, 1.5, 3.2, with_repeats ? "Kalibrierschein" : "Kalibrierschein nach DIN EN ISO 6789:2003-10");
  show_text_at(cr, 1.5, 3.9, "Calibration Certificate");
  cairo_horizontal_line(cr, c1, 5.4);
  cairo_set_font_size(cr, size_text);
  double top = 6.0;
  top = cairo_print_two_columns(cr, c1, c2, top, "Kalibrierdatum", "Date of calibration", m.end_time);
  return cairo_print(m.to, cr, c1, c2, top, max_value_lines);
}

void draw_page_1(cairo_t* cr, const measurement& m, bool with_repeats) {
  draw_fitted(cr, [&](cairo_t* page, std::size_t max_value_lines) {
    return draw_page_1_content(page, m, with_repeats, max_value_lines);
  });
  print_page_number(cr, 1);
  cairo_show_page(cr);
}

double draw_page_2_content(cairo_t* cr, const measurement& m, bool with_repeats, std::size_t max_value_lines) {
  double top = cairo_horizontal_line(cr, c1, 2.0);
  cairo_set_font_size(cr, size_heading);
  top = cairo_print_two_columns(cr, c1, c2, top, "Kalibrierverfahren", "Calibration method", "");
  cairo_set_font_size(cr, size_text);
  select_normal(cr);
  if (!with_repeats)
    top = cairo_print_text(cr, 1.5, top,
                           "Das Gerät wurde nach den Vorschriften der DIN EN ISO 6789:2003-10 kalibriert.\n"
                           "Angegeben ist die erweiterte Messunsicherheit, die sich aus der Standardmessunsicherheit\n"
                           "durch Multiplikation mit dem Erweiterungsfaktor k=2 ergibt. Der Wert der Messgröße liegt\n"
                           "mit einer Wahrscheinlichkeit von 95% im zugeordneten Werteintervall.");
  select_bold(cr);
  if (!with_repeats)
    top = cairo_print_text(
        cr, 1.5, top + 0.2,
        "The instrument was calibrated according directive DIN EN ISO 6789:2003-10.\n"
        "Stated is the expanded uncertainty. The exanded uncertainty assigned to the measurement\n"
        "results is obtained by multiplying the standard uncertainty by the coverage factor k=2.\n"
        "The value of the measurand lies within the asign range of values with a probability of 95%.");
  top = cairo_horizontal_line(cr, c1, top);
  top = cairo_print(m.tp, cr, c1, c2, top, max_value_lines);
  top = cairo_horizontal_line(cr, c1, top);
  cairo_set_font_size(cr, size_heading);
  top = cairo_print_two_columns(cr, c1, c2, top, "Verwendete Mess- und Prüfeinrichtungen", "Test equipment used", "");
  cairo_set_font_size(cr, size_text);
  return cairo_print(m.tt, cr, c1, c2, top + 0.5, max_value_lines);
}

void draw_page_2(cairo_t* cr, const measurement& m, bool with_repeats) {
  draw_fitted(cr, [&](cairo_t* page, std::size_t max_value_lines) {
    return draw_page_2_content(page, m, with_repeats, max_value_lines);
  });
  print_page_number(cr, 2);
  cairo_show_page(cr);
}

void draw_page_3(cairo_t* cr, const measurement& m) {
  double top = cairo_horizontal_line(cr, c1, 2.0);
  cairo_print_header(m, cr, c1, c2, top);
  print_page_number(cr, 3);
  cairo_show_page(cr);
}

void draw_page_4(cairo_t* cr, const measurement& m, report_result& result) {
  double top = cairo_horizontal_line(cr, c1, 2.0);
  cairo_print(m, cr, c1, c2, top, result.values_below_max_deviation, result.timing_violation);
  print_page_number(cr, 4);
  cairo_show_page(cr);
}

// The last page is emitted when the surface is finished.
void draw_page_5(cairo_t* cr, const measurement& m, report_result& result) {
  double top = cairo_print_conformity(m, cr, c1, 2.5, result.values_below_max_deviation);
  select_normal(cr);
  top = cairo_print_text(cr, 1.5, top,
                         "Die englische Fassung dieses Kalibrierscheines ist eine unverbindliche Übersetzung.\n"
                         "Im Zweifelsfall gilt der deutsche Originaltext.");
  select_bold(cr);
  top = cairo_print_text(cr, 1.5, top + 0.2,
                         "The english version of the calibration certificate is not a binding translation.\n"
                         "If any matter gives rise to controversy, the german original text is valid.");
  top += 1;
  cairo_print_two_columns(cr, c1, c2, top, "Ende des Kalibrierscheines", "End of calibration certificate", "");
  print_page_number(cr, 5);
}

// ------------------------------------------------------------------ output file

// The document is written to a "<name>.part" file of its own beside the file
// it replaces (numbered when another writer has one open) and moved into place
// only when complete, so a failed certificate never replaces a good one and
// never looks like one. A target that exists is replaced only with
// existing_file::replace; with number a name that is taken gets "_2", "_3",
// ... before its extension, with refuse the certificate is not written.
class pdf_output {
public:
  pdf_output(const std::string& target, existing_file policy) : target_(target), policy_(policy) {
    final_ = policy_ == existing_file::replace ? file_to_replace(target_, error_) : target_;
    if (!error_.empty()) return;
    const int fd = create_new_file(final_ + ".part", temp_);
    if (fd >= 0) file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
      error_ = "cannot create " + target_ + ": " + std::strerror(errno);
      if (fd >= 0) {
        ::close(fd);
        std::remove(temp_.c_str());
      }
      temp_.clear();
    }
  }
  pdf_output(const pdf_output&) = delete;
  pdf_output& operator=(const pdf_output&) = delete;

  // Removes the partial file unless commit() moved it into place.
  ~pdf_output() {
    if (file_ != nullptr) std::fclose(file_);
    if (!committed_ && !temp_.empty()) std::remove(temp_.c_str());
  }

  // The file the document went to (the target, or its numbered name).
  const std::string& written_name() const { return target_; }

  // Surface writing to the file; output is discarded when the file could not
  // be opened, so the run is still evaluated.
  cairo_surface_t* create_surface() {
    return cairo_pdf_surface_create_for_stream(file_ ? &pdf_output::write : nullptr, this, page_width_pt,
                                               page_height_pt);
  }

  // Closes the file and moves it to the target when everything went well;
  // returns the error text otherwise.
  std::string commit(cairo_status_t drawing_status) {
    if (error_.empty() && drawing_status != CAIRO_STATUS_SUCCESS)
      error_ = std::string("cannot write ") + target_ + ": " + cairo_status_to_string(drawing_status);
    if (file_ != nullptr) {
      if (std::fclose(file_) != 0 && error_.empty())
        error_ = "cannot write " + target_ + ": " + std::strerror(errno);
      file_ = nullptr;
    }
    if (error_.empty()) {
      if (!name_complete_file(temp_, target_, final_, policy_))
        error_ = errno == EEXIST && policy_ == existing_file::refuse
                     ? target_ + " exists and is not replaced"
                     : "cannot create " + target_ + ": " + std::strerror(errno);
      else
        committed_ = true;
    }
    return error_;
  }

private:
  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<pdf_output*>(closure);
    if (std::fwrite(data, 1, length, self->file_) != length) {
      if (self->error_.empty()) self->error_ = "cannot write " + self->temp_ + ": " + std::strerror(errno);
      return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
  }

  std::string target_, final_, temp_, error_;
  existing_file policy_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

// Owns the surface and its context for one document.
struct pdf_document {
  cairo_surface_t* surface;
  cairo_t* cr;
  explicit pdf_document(cairo_surface_t* s) : surface(s), cr(cairo_create(s)) {}
  pdf_document(const pdf_document&) = delete;
  pdf_document& operator=(const pdf_document&) = delete;
  ~pdf_document() { close(); }

  // Finishes the document (emitting the last page); returns the first error
  // of the context or the surface.
  cairo_status_t close() {
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    if (cr != nullptr) {
      status = cairo_status(cr);
      cairo_destroy(cr);
      cr = nullptr;
    }
    if (surface != nullptr) {
      cairo_surface_finish(surface);
      if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
      cairo_surface_destroy(surface);
      surface = nullptr;
    }
    return status;
  }
};

}  // namespace

namespace {

report_result write_report(const measurement& m, const std::string& report_fn, bool repeat_on_tolerance_violation,
                           existing_file policy, const std::string& laboratory) {
  // Checked before the file is touched: an incomplete run has no certificate.
  require_complete_run(m);
  report_result result;
  pdf_output output(report_fn, policy);
  pdf_document doc(output.create_surface());
  set_document_info(doc.surface, certificate_info(m, repeat_on_tolerance_violation, std::time(nullptr), laboratory));
  cairo_t* cr = doc.cr;
  cairo_scale(cr, points_per_cm, points_per_cm);
  cairo_set_font_size(cr, size_heading);
  cairo_set_source_rgb(cr, 0, 0, 0);
  select_normal(cr);

  draw_page_1(cr, m, repeat_on_tolerance_violation);
  draw_page_2(cr, m, repeat_on_tolerance_violation);
  draw_page_3(cr, m);
  draw_page_4(cr, m, result);
  draw_page_5(cr, m, result);

  result.write_error = output.commit(doc.close());
  result.file_name = output.written_name();
  if (!result.write_error.empty())
    std::fprintf(stderr, "ERROR: certificate not written: %s\n", result.write_error.c_str());
  return result;
}

report_result load_and_write_report(db_connection* db, int measurement_id, const std::string& report_fn,
                                    bool repeat_on_tolerance_violation, existing_file policy,
                                    const std::string& laboratory = "") {
  measurement m;
  m.load_with_id(db, measurement_id);
  trace("%s%s%s%s", record_text(m.tp).c_str(), record_text(m.to).c_str(), record_text(m.tt).c_str(),
        record_text(m).c_str());
  return write_report(m, report_fn, repeat_on_tolerance_violation, policy, laboratory);
}

}  // namespace

report_result write_ISO6789_report(const measurement& m, const std::string& report_fn,
                                   bool repeat_on_tolerance_violation, const std::string& laboratory) {
  return write_report(m, report_fn, repeat_on_tolerance_violation, existing_file::replace, laboratory);
}

report_result create_ISO6789_report(db_connection* db, int measurement_id, const std::string& report_fn,
                                    bool repeat_on_tolerance_violation) {
  return load_and_write_report(db, measurement_id, report_fn, repeat_on_tolerance_violation, existing_file::replace);
}

report_result create_ISO6789_report_exclusive(db_connection* db, int measurement_id, const std::string& report_fn,
                                              bool repeat_on_tolerance_violation, const std::string& laboratory) {
  return load_and_write_report(db, measurement_id, report_fn, repeat_on_tolerance_violation, existing_file::number,
                               laboratory);
}

report_result create_ISO6789_report(db_connection* db, int measurement_id, const std::string& report_fn,
                                    bool repeat_on_tolerance_violation, existing_file policy,
                                    const std::string& laboratory) {
  return load_and_write_report(db, measurement_id, report_fn, repeat_on_tolerance_violation, policy, laboratory);
}

const char* ISO6789_verdict(const report_result& result) {
  return ISO6789_verdict_message(ISO6789_verdict_of(result.values_below_max_deviation, result.timing_violation));
}
