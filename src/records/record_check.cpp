#include "record_check.h"

#include <cmath>
#include <cstdio>

#include "calendar_date.h"
#include "equipment_number.h"
#include "i18n.h"
#include "utf8_text.h"

namespace {

// The message msgid (a translated format with one string) filled in.
std::string formatted(const char* msgid, const std::string& argument) {
  char buf[512];
  std::snprintf(buf, sizeof buf, translated_format(msgid), argument.c_str());
  return buf;
}

std::string not_finite(const char* field_msgid) {
  return formatted(N_("%s muss eine endliche Zahl sein."), _(field_msgid));
}

// The first number of the tool that is an infinity or NaN, named by the
// window's label of its field; "" when all are finite. Such a value would be
// stored as NULL or judged against an endless tolerance.
std::string first_non_finite(const test_object& to) {
  const struct {
    double value;
    const char* field;
  } numbers[] = {
      {to.lever_length, N_("Hebellänge")},
      {to.min_torque, N_("Unterer Grenzwert")},
      {to.max_torque, N_("Oberer Grenzwert")},
      {to.resolution, N_("Auflösung")},
      {to.accuracy, N_("Höchstzulässige Abweichung")},
      {to.peak_trigger2_factor, N_("Peakdetektion")},
  };
  for (const auto& n : numbers)
    if (!std::isfinite(n.value)) return not_finite(n.field);
  return "";
}

// A fraction from 0 up to, but not including, 1.
bool is_fraction_below_one(double v) { return v >= 0 && v < 1; }

// The first text of a record that is no valid UTF-8, named by the window's
// label of its field; "" when all are valid. Such bytes could never be put
// on a certificate as they were typed.
struct named_text {
  const std::string& text;
  const char* field;
};

template <std::size_t N>
std::string first_invalid_text(const named_text (&texts)[N]) {
  for (const named_text& t : texts)
    if (!is_valid_utf8(t.text)) return formatted(N_("%s ist kein gültiger UTF-8-Text."), _(t.field));
  return "";
}

template <std::size_t N>
bool any_blank(const named_text (&texts)[N]) {
  for (const named_text& t : texts)
    if (is_blank(t.text)) return true;
  return false;
}

std::string missing_tool_fields() {
  return _("Prüfmittelnummer, Seriennummer, Hersteller, Modell und oberer Grenzwert sind Pflichtfelder");
}

}  // namespace

std::string test_object_refusal(const test_object& to) {
  const std::string type = to.get_type_class();
  const named_text mandatory[] = {{to.equipment_number, N_("Prüfmittelnummer")},
                                  {to.serial_number, N_("Seriennummer")},
                                  {to.manufacturer, N_("Hersteller")},
                                  {to.model, N_("Modell")}};
  const named_text optional[] = {{to.attachments, N_("Anbauteile")}};
  const std::string invalid = first_invalid_text(mandatory);
  if (!invalid.empty()) return invalid;
  const std::string invalid_optional = first_invalid_text(optional);
  if (!invalid_optional.empty()) return invalid_optional;
  if (any_blank(mandatory) || type.empty()) return missing_tool_fields();
  // A retired record is told by its state; a typed note would make this
  // tool look like a retired record of another.
  if (has_retirement_note(to.equipment_number))
    return _("Eine Prüfmittelnummer darf nicht mit \"(deleted on …)\" enden: so werden ausgemusterte Werkzeuge "
             "bezeichnet.");
  if (type_class_id(type) < 0)
    return formatted(N_("Der Typ \"%s\" ist keiner der zwölf Typen der DIN EN ISO 6789 (IA, IB, IC, ID, IE, IIA, "
                        "IIB, IIC, IID, IIE, IIF, IIG)."),
                     type);
  const std::string infinite = first_non_finite(to);
  if (!infinite.empty()) return infinite;
  // An upper limit that is not a positive torque is as good as none.
  if (!(to.max_torque > 0)) return missing_tool_fields();
  if (to.dir_of_rotation < 0 || to.dir_of_rotation > 2)
    return _("Die Drehrichtung muss 0 (beide), 1 (rechtsdrehend) oder 2 (linksdrehend) sein.");
  // A range that ends below its start, or starts below zero, has no 20 %,
  // 60 % and 100 % points and no set value; a fixed trigger has no lower limit.
  if (!to.has_fixed_trigger() && !(to.min_torque >= 0 && to.min_torque <= to.max_torque))
    return _("Der untere Grenzwert muss zwischen 0 und dem oberen Grenzwert liegen.");
  // Adjustable tools without a scale are measured at their set value, the lower limit.
  if (to.has_no_scale() && !to.has_fixed_trigger() && !(to.min_torque > 0))
    return formatted(N_("Der Einstellwert (unterer Grenzwert) eines Werkzeugs des Typs %s muss größer als 0 Nm sein."),
                     type);
  if (to.lever_length < 0) return _("Die Hebellänge darf nicht negativ sein.");
  // Tools without a scale have no resolution: 0 is allowed.
  if (to.resolution < 0) return _("Die Auflösung darf nicht negativ sein.");
  if (!is_fraction_below_one(to.accuracy))
    return _("Die höchstzulässige Abweichung muss von 0 bis unter 100 Prozent liegen (0: Wert der DIN EN ISO 6789).");
  if (!is_fraction_below_one(to.peak_trigger2_factor))
    return _("Die Peakdetektion muss von 0 bis unter 100 Prozent liegen (0: Wert des Messgeräts).");
  return "";
}

std::string test_person_refusal(const test_person& tp) {
  const std::string missing = _("Name, Verantwortlicher und Messunsicherheit sind Pflichtfelder");
  const named_text mandatory[] = {{tp.name, N_("Name")}, {tp.supervisor, N_("Verantwortlicher")}};
  const std::string invalid = first_invalid_text(mandatory);
  if (!invalid.empty()) return invalid;
  if (any_blank(mandatory)) return missing;
  if (!std::isfinite(tp.uncertainty)) return not_finite(N_("Messunsicherheit"));
  // An uncertainty of 0 is one that was not entered.
  if (!(tp.uncertainty > 0)) return missing;
  if (!(tp.uncertainty < 1)) return _("Die Messunsicherheit muss unter 100 Prozent liegen.");
  return "";
}

std::string torque_tester_refusal(const torque_tester& tt) {
  const named_text texts[] = {{tt.serial_number, N_("Seriennummer")},
                              {tt.manufacturer, N_("Hersteller")},
                              {tt.model, N_("Modell")},
                              {tt.calibration_number, N_("Kalibrierschein Nr.")}};
  const std::string invalid = first_invalid_text(texts);
  if (!invalid.empty()) return invalid;
  if (is_blank(tt.serial_number)) return _("Das Messgerät hat keine Seriennummer.");
  // Comparisons that NaN fails, and bounds that an infinity breaks.
  if (!(tt.max_torque > 0) || !std::isfinite(tt.max_torque))
    return _("Der Nominalwert des Messgeräts muss eine endliche Zahl größer als 0 Nm sein.");
  if (!(tt.resolution > 0) || !std::isfinite(tt.resolution))
    return _("Die Auflösung des Messgeräts muss eine endliche Zahl größer als 0 Nm sein.");
  if (!(tt.uncertainty_of_measurement > 0 && tt.uncertainty_of_measurement < 1))
    return _("Die erweiterte Messunsicherheit des Messgeräts muss über 0 und unter 100 Prozent liegen.");
  // A date that is not known stays empty; one that is given must be a day
  // or, as the instrument gives its recommended recalibration, a month.
  for (const std::string* date : {&tt.calibration_date, &tt.next_calibration_date})
    if (!date->empty() && recalibration_date_state(*date, calendar_date{2000, 1, 1}) == recalibration_state::unreadable)
      return formatted(N_("\"%s\" ist kein Datum (JJJJ-MM-TT oder JJJJ-MM)."), *date);
  return "";
}
