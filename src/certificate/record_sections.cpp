/*
 * Draws the record sections of a certificate with cairo: the tool with its picture, the operator,
 * the torque tester, and the run's times and climate with the legend of symbols. Each section
 * hands the top returned by one entry to the next and returns the last, so entries left out leave
 * no gap. No font size is set here, so the one in force at the call applies, while the entries
 * choose between normal and bold themselves.
 */
#include "record_sections.h"

#include "cairo_print_devices.h"
#include "equipment_number.h"
#include "layout.h"
#include "number_text.h"

using namespace certificate;

namespace certificate {

// A code other than 0, 1 or 2 gives an empty text; the entry then shows its two labels without a
// value and keeps its height.
std::string direction_text(int dir_of_rotation) {
  switch (dir_of_rotation) {
    case 0: return "rechts-/ linksdrehend";
    case 1: return "rechtsdrehend";
    case 2: return "linksdrehend";
    default: return "";
  }
}

// Accuracies are fractions, so 0.04 prints as "4 %". An accuracy of exactly 0 stands for no
// manufacturer's figure, and the limit of the standard is printed instead; the text in brackets
// tells the reader which of the two applies.
std::string maximum_deviation_text(const test_object& to) {
  // Six significant digits, no trailing zeros (4 %, 2.5 %), with a decimal point.
  if (to.accuracy != 0) return number_text(to.accuracy * 100) + " % (gemäß Herstellerangabe)";
  return number_text(to.get_accuracy_from_DIN() * 100) + " % (gemäß DIN EN ISO 6789)";
}

}  // namespace certificate

namespace {

// The entries of a record section, each value in at most max_value_lines lines.
struct section_entries {
  cairo_t* cr;
  double c1, c2;
  std::size_t max_value_lines;
  // Returns the top for the next entry, which lies lower when the value wraps past its second
  // line.
  double operator()(double top, const std::string& german, const std::string& english,
                    const std::string& value) const {
    return cairo_print_two_columns(cr, c1, c2, top, german, english, value, max_value_lines);
  }
};

}  // namespace

// The tool picture, 14 cm wide at (c1, top); returns the top below it.
static double print_tool_picture(const test_object& to, cairo_t* cr, double c1, double top) {
  constexpr double width = 14;
  // The shifted origin, the scale and the line width must end with the picture, or the entries
  // after it would be drawn 14 times too large.
  cairo_save(cr);
  cairo_translate(cr, c1, top);
  // From here one unit is the picture's whole width, so lengths in centimetres have to be divided
  // by 14.
  cairo_scale(cr, width, width);
  cairo_set_line_width(cr, 0.03 / width);  // 0.03 cm on paper
  const double h = cairo_print_str(cr, to.get_type_class().c_str());
  cairo_restore(cr);
  // The height came back in picture widths: 0.25 would be 3.5 cm, and with the 1 cm gap the next
  // entry starts 4.5 cm lower.
  return top + width * h + 1;
}

double cairo_print(const test_object& to, cairo_t* cr, double c1, double c2, double top, std::size_t max_value_lines) {
  const section_entries entry{cr, c1, c2, max_value_lines};
  top = entry(top, "Gegenstand", "Object", to.model);
  top = entry(top, "Hersteller", "Manufacturer", to.manufacturer);
  top = entry(top, "Seriennummer", "Serial number", to.serial_number);
  // A run of a record retired since (or replaced by an edit) shows the number the tool carried.
  top =
      entry(top, "Prüfmittelnummer", "Test equipment number", equipment_number_in_use(to.equipment_number, to.active));
  top = entry(top, "Typ", "Type", to.DIN_type + " Klasse " + to.DIN_class);
  top = print_tool_picture(to, cr, c1, top);
  top = entry(top, "Funktionsrichtung(en)", "Direction of rotation", direction_text(to.dir_of_rotation));
  // Entries that do not apply to the kind of tool are left out whole, labels included, so the
  // section's height depends on the tool.
  if (!to.is_screwdriver())
    top = entry(top, "Abstand Kraftangriffspunkt", "Lever length", FloatToStr(to.lever_length, "m", -1));
  if (!to.has_fixed_trigger())
    top = entry(top, "Unterer Grenzwert", "Min. torque", FloatToStr(to.min_torque, "Nm", -1));
  top = entry(top, "Oberer Grenzwert", "Max. torque", FloatToStr(to.max_torque, "Nm", -1));
  if (!to.has_no_scale()) top = entry(top, "Auflösung", "Resolution", FloatToStr(to.resolution, "Nm", -1));
  top = entry(top, "höchstzulässige Abweichung", "Maximum deviation", maximum_deviation_text(to));
  return entry(top, "Anbauteile", "Attachments", to.attachments);
}

double cairo_print(const test_person& tp, cairo_t* cr, double c1, double c2, double top, std::size_t max_value_lines) {
  const section_entries entry{cr, c1, c2, max_value_lines};
  top = entry(top, "Prüfer", "Name", tp.name);
  top = entry(top, "Verantwortlicher", "Supervisor", tp.supervisor);
  // The stored uncertainty is a fraction: 0.01 prints as "1 % (k=2)". The coverage factor is fixed
  // text in the unit, not calculated here.
  return entry(top, "Messunsicherheit Bediener", "Uncertainty by operator",
               FloatToStr(tp.uncertainty * 100, "% (k=2)", -1));
}

double cairo_print(const torque_tester& tt, cairo_t* cr, double c1, double c2, double top,
                   std::size_t max_value_lines) {
  const section_entries entry{cr, c1, c2, max_value_lines};
  top = entry(top, "Normale", "Standards", tt.model);
  top = entry(top, "Hersteller", "Manufacturer", tt.manufacturer);
  top = entry(top, "Seriennummer", "Serial number", tt.serial_number);
  top = entry(top, "Kalibrierempfehlung", "Recalibration recommended", tt.next_calibration_date);
  top = entry(top, "Kalibrierdatum", "Calibration date", tt.calibration_date);
  top = entry(top, "Kalibriernummer", "Calibration number", tt.calibration_number);
  top = entry(top, "Oberer Grenzwert", "Max. torque", FloatToStr(tt.max_torque, "Nm", -1));
  top = entry(top, "Skalenteilung", "Resolution", FloatToStr(tt.resolution, "Nm", -1));
  return entry(top, "Messunsicherheitsintervall", "Uncertainty of measurement",
               FloatToStr(tt.uncertainty_of_measurement * 100, "% (k=2)", -1));
}

// Calls the two-column primitive directly and without a line limit, so long values here wrap onto
// as many lines as they need.
double cairo_print_header(const measurement& m, cairo_t* cr, double c1, double c2, double top) {
  top = cairo_print_two_columns(cr, c1, c2, top, "Start der Kalibrierung", "Start of calibration", m.start_time);
  top = cairo_print_two_columns(cr, c1, c2, top, "Ende der Kalibrierung", "End of calibration", m.end_time);
  top = cairo_print_two_columns(cr, c1, c2, top, "Temperatur", "Temperature", FloatToStr(m.temperature, "°C", 1));
  top = cairo_print_two_columns(cr, c1, c2, top, "Feuchtigkeit", "Humidity", FloatToStr(m.humidity, "%rH", 1));
  // The empty value makes this entry a heading for the legend, set off by an extra 0.2 cm.
  top = cairo_print_two_columns(cr, c1, c2, top + 0.2, "Verwendete Formelzeichen", "Used formular symbols", "");

  struct legend_line {
    const char* symbol;
    const char* german;
    const char* english;
  };
  static const legend_line legend[] = {
      {"u", "Gesamte Standardmessunsicherheit", "Total uncertainty of measurement"},
      {"w", "Gesamte relative Standardmessunsicherheit", "Total relative uncertainty of measurement"},
      {"Xr", "Mit Hilfe des Messgeräts bestimmter Bezugswert", "Displayed value of calibration unit"},
      {"Xa", "Anzeige-, Einstell-, Nenn- oder Rechenwert des Kalibriergegenstandes",
       "Nominal value of calibration object"},
      {"as", "Relative Abweichung", "Relative deviation"},
  };
  // Half of c2 brings the explanations closer to their short symbols: with c2 at 8.5 they start at
  // 4.25 cm.
  for (const legend_line& l : legend) top = cairo_print_legend(cr, c1, c2 / 2, top, l.symbol, l.german, l.english);
  return top;
}
