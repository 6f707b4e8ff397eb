/*
 * Decides whether a calibration run may begin, and begins it when nothing objects. Each check
 * returns an empty string to pass or a finished translated message to refuse, and check_and_start
 * returns the first refusal, so the order of the checks decides which message the user sees. The
 * stored person and tool are put into the station before anything is judged, because the later
 * checks read the station's measurement rather than the database. The last two functions stand
 * apart from a start: one looks up which records the database lacks, the other words the result.
 */
#include "start_checks.h"

#include <cmath>
#include <cstdio>

#include "i18n.h"
#include "number_text.h"
#include "program_log.h"
#include "queries.h"
#include "record_check.h"
#include "id_range.h"

namespace {

// Says which figure is which: the budget, the quarter it must stay below,
// and the tool's permissible deviation as the panel shows it.
std::string uncertainty_message(double total_extended_uncertainty, double accuracy) {
  // A translation must keep the three %.2f conversions in this order, since snprintf matches them
  // to its arguments by position; %% prints a percent sign.
  const char* msgid =
      N_("Die erweiterte Messunsicherheit aus Messgerät und Bearbeiter (=%.2f %%) muss kleiner sein als ein Viertel "
         "(=%.2f %%) der höchstzulässigen Abweichung des Drehmoment-Schraubwerkzeugs (=%.2f %%).");
  char buf[512];
  // Fractions become percent here: an accuracy of 0.06 is shown as 6.00 with a quarter of 1.50.
  std::snprintf(buf, sizeof buf, translated_format(msgid), total_extended_uncertainty * 100, accuracy / 4 * 100,
                accuracy * 100);
  return buf;
}

// The message msgid (a translated format with one or two doubles) filled in.
std::string formatted(const char* msgid, double a, double b = 0) {
  char buf[512];
  // b is passed even when the format has a single conversion; printf functions ignore surplus
  // arguments. The conversions must be ones for doubles, such as %g or %.2f.
  std::snprintf(buf, sizeof buf, translated_format(msgid), a, b);
  return buf;
}

// The reloaded tool when it is retired: the refusal naming it, else "".
std::string retired_tool_refusal(const wzk& station) {
  const int tool = station.get_test_object_id();
  // Without a selected tool there is nothing to retire, so an id of 0 or less passes here and is
  // refused later by selection_refusal.
  if (tool <= 0 || station.get_measurement().to.active) return "";
  char buf[512];
  std::snprintf(buf, sizeof buf,
                translated_format(N_("Das Drehmoment-Schraubwerkzeug %d ist nicht mehr aktiv (gelöscht oder "
                                     "editiert) und kann nicht kalibriert werden.\nBitte das Werkzeug neu wählen.")),
                tool);
  return buf;
}

}  // namespace

std::string impossible_temperature(double temperature) {
  // The isfinite test is needed for NaN, which would compare false with -273.15 and slip through.
  // Exactly -273.15 passes.
  if (!std::isfinite(temperature) || temperature < -273.15)
    return formatted(N_("Kalibriertemperatur (=%g °C) ist kein möglicher Wert; sie kann nicht unter %g °C liegen."),
                     temperature, -273.15);
  return "";
}

std::string impossible_humidity(double humidity) {
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  // 0 and 100 themselves pass.
  if (!(humidity >= 0 && humidity <= 100))
    return formatted(N_("Relative Luftfeuchte (=%g %%) ist kein möglicher Wert; sie liegt zwischen 0 und 100 %%."),
                     humidity);
  return "";
}

std::string room_temperature_refusal(double temperature) {
  // Both limits are inclusive: 18 and 28 pass. NaN fails neither comparison, so
  // impossible_temperature has to run first, as it does in check_and_start.
  if (temperature > 28 || temperature < 18)
    return _("Kalibriertemperatur außerhalb des erlaubten Bereichs, siehe DIN EN ISO 6789:2003-10 Kapitel 6.2");
  return "";
}

std::string room_humidity_refusal(double humidity) {
  // There is an upper limit alone; negative values and NaN are left to impossible_humidity, which
  // has to come before this.
  if (humidity > 90)
    return _("relative Luftfeuchte außerhalb des erlaubten Bereichs, siehe DIN EN ISO 6789:2003-10 Kapitel 6.2");
  return "";
}

std::string uncertainty_budget_refusal(const measurement& m) {
  // The extended uncertainties are halved, combined as the root of the sum of squares, and the
  // result doubled again. With 0.006 and 0.008 the halves are 0.003 and 0.004, the root is 0.005
  // and the total 0.01. A tool accuracy of 0.06 then passes, as its quarter 0.015 is larger; 0.03
  // is refused with 0.0075.
  const double torque_tester_uncertainty = m.tt.uncertainty_of_measurement / 2;
  const double test_person_uncertainty = m.tp.uncertainty / 2;
  const double total_extended_uncertainty =
      2 * std::sqrt(torque_tester_uncertainty * torque_tester_uncertainty +
                    test_person_uncertainty * test_person_uncertainty);
  // A type outside the known classes falls back to the accuracy stored in the record. On the way
  // through check_and_start such a type has already been refused, so the fallback matters to
  // callers that use this check by itself.
  const bool known_type = type_class_id(m.to.get_type_class()) >= 0;
  const double test_object_accuracy = known_type ? m.to.get_accuracy() : m.to.accuracy;
  // The first two figures logged are the halved uncertainties, not the values in the records.
  trace("torque_tester_uncertainty  = %s\n"
        "test_person_uncertainty    = %s\n"
        "total_extended_uncertainty = %s\n"
        "test_object_accuracy       = %s\n",
        number_text(torque_tester_uncertainty).c_str(), number_text(test_person_uncertainty).c_str(),
        number_text(total_extended_uncertainty).c_str(), number_text(test_object_accuracy).c_str());
  // The quarter must be strictly larger, so equality refuses. The negation makes a NaN on either
  // side refuse as well.
  if (!(test_object_accuracy / 4 > total_extended_uncertainty))
    return uncertainty_message(total_extended_uncertainty, test_object_accuracy);
  return "";
}

std::string unusable_torque_tester_refusal(const torque_tester& tt) {
  const std::string unusable = torque_tester_refusal(tt);
  if (unusable.empty()) return "";
  // The buffer is larger than the others because a whole reason text is embedded; snprintf cuts
  // what does not fit.
  char buf[1024];
  std::snprintf(buf, sizeof buf, translated_format(N_("Das Messgerät %d kann nicht verwendet werden: %s")), tt.id,
                unusable.c_str());
  return buf;
}

std::string tool_beyond_torque_tester_refusal(const test_object& to, const torque_tester& tt) {
  // Equal maxima pass: the tester may be used up to the end of its range.
  if (to.max_torque > tt.max_torque)
    return _("Das maximale Drehmoment des Schraubwerkzeugs überschreitet\nden Maximalwert des Messgeräts. Ggf. "
             "anderes WZK anschließen!");
  return "";
}

// Comparisons are written so that a NaN fails them.
std::string unfit_nominal(const test_object& to, const torque_tester& tt, double nominal) {
  // The sign of a nominal value carries the direction of rotation, so the range limits are
  // compared with its magnitude and the sign is judged at the end. A NaN is already refused by the
  // first comparison, which lets the later ones be written plainly.
  const double magnitude = std::fabs(nominal);
  if (!(magnitude <= tt.max_torque))
    return formatted(N_("Der Nominalwert (=%.2f Nm) überschreitet den Maximalwert des Messgeräts (=%.2f Nm)."),
                     nominal, tt.max_torque);
  if (!(magnitude <= to.max_torque))
    return formatted(
        N_("Der Nominalwert (=%.2f Nm) überschreitet das maximale Drehmoment des Schraubwerkzeugs (=%.2f Nm)."),
        nominal, to.max_torque);
  // A tool with a fixed trigger has no lower limit of its own; one measured
  // at its set value takes the nominal value 0 to mean that set value.
  const double lower_limit = to.min_torque;
  const bool has_lower_limit = !test_object::has_fixed_trigger(to.get_type_class());
  // With a lower limit of 20 Nm, 15 and -15 are refused and 20 passes. 0 is let through here;
  // check_and_start refuses it beforehand for tools that do not take their mean as the nominal
  // value.
  if (has_lower_limit && nominal != 0 && magnitude < lower_limit)
    return formatted(
        N_("Der Nominalwert (=%g Nm) unterschreitet den unteren Grenzwert des Schraubwerkzeugs (=%g Nm)."), nominal,
        lower_limit);
  // Directions other than 1 and 2 restrict nothing, and a nominal value of 0 passes for both.
  if (to.dir_of_rotation == 1 && nominal < 0)
    return formatted(N_("Der Nominalwert (=%.2f Nm) ist linksdrehend, das Schraubwerkzeug ist nur rechtsdrehend."),
                     nominal);
  if (to.dir_of_rotation == 2 && nominal > 0)
    return formatted(N_("Der Nominalwert (=%.2f Nm) ist rechtsdrehend, das Schraubwerkzeug ist nur linksdrehend."),
                     nominal);
  return "";
}

std::string unknown_type_message(int tool_id, const std::string& type) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                translated_format(N_("Das Drehmoment-Schraubwerkzeug %d hat den Typ \"%s\", der keiner der zwölf Typen "
                                     "der DIN EN ISO 6789 ist.\nBitte das Werkzeug editieren und seinen Typ wählen.")),
                tool_id, type.c_str());
  return buf;
}

std::string unknown_type_message(const wzk& station) {
  return unknown_type_message(station.get_test_object_id(), station.get_test_object_type());
}

std::string selection_refusal(const wzk& station, const start_request& r) {
  // A torque tester record another program wrote, or calibration data read
  // earlier, with a value no torque tester can have would be certified.
  if (station.get_torque_tester_id() <= 0) return _("Es ist kein Messgerät geladen.");
  const measurement& m = station.get_measurement();
  const std::string unusable = unusable_torque_tester_refusal(m.tt);
  if (!unusable.empty()) return unusable;
  const std::string type = station.get_test_object_type();
  // For these tools the nominal value is the mean of the series, so no single value can be judged
  // while measuring. That is why the procedure with repeats is refused for them below.
  const bool use_mean_as_nominal_value = test_object::has_no_scale(type) && !test_object::has_fixed_trigger(type);
  const std::string beyond = tool_beyond_torque_tester_refusal(m.to, m.tt);
  if (!beyond.empty()) return beyond;
  if (station.get_test_object_id() <= 0) return _("Es ist kein Drehmoment-Schraubwerkzeug ausgewählt.");
  if (station.get_test_person_id() <= 0) return _("Es ist kein Bearbeiter ausgewählt.");
  if (r.editing_tool)
    return _("Bitte zuerst das Anlegen eines neuen Drehmoment-Schraubwerkzeugs beenden oder abbrechen.");
  if (r.editing_operator) return _("Bitte zuerst das Anlegen eines neuen Bearbeiters beenden oder abbrechen.");
  if (r.procedure == ISO6789_LIKE_REPORT_WITH_REPEATS && use_mean_as_nominal_value)
    return _("Bei Drehmoment-Schraubwerkzeugen des Typs IIC und IIF ist keine automatische Wiederholung möglich,\nda "
             "das arithmetische Mittel erst am Ende der Messreihe berechnet werden kann\nund eine Bewertung somit "
             "erst dann möglich ist.");
  // A type written by another program that is none of the twelve has no
  // plan, tolerance or picture: such a tool is not calibrated.
  if (type_class_id(type) < 0) return unknown_type_message(station);
  return "";
}

// Takes a connection and ids instead of the station, so the database work of a start can be done
// apart from changing the station. An id of 0 or less leaves its optional empty, which
// check_and_start takes as keeping the record the station already holds.
stored_selection read_stored_selection(db_connection* db, int person_id, int tool_id) {
  stored_selection stored;
  if (person_id > 0) {
    stored.person.emplace();
    stored.person->load_with_id(db, person_id);
  }
  if (tool_id > 0) {
    stored.tool.emplace();
    stored.tool->load_with_id(db, tool_id);
  }
  // A run whose id would not fit could never be stored: refuse it before anything is measured.
  require_room_for_new_id(db, "measurement", "starting the run");
  return stored;
}

// The read is an argument of the inner call and so finishes before the station is touched: if it
// throws, neither record has been replaced and no run starts.
std::string check_and_start(wzk& station, const start_request& r) {
  return check_and_start(
      station, r, read_stored_selection(station.get_db(), station.get_test_person_id(), station.get_test_object_id()));
}

std::string check_and_start(wzk& station, const start_request& r, const stored_selection& stored) {
  // The fresh records stay in the station even when a later check refuses the start.
  if (stored.person) station.use_test_person(*stored.person);
  if (stored.tool) station.use_test_object(*stored.tool);
  // Must follow use_test_object, as it reads the active mark from the station's copy of the tool.
  const std::string retired = retired_tool_refusal(station);
  if (!retired.empty()) return retired;
  const std::string type = station.get_test_object_type();
  const bool use_mean_as_nominal_value = test_object::has_no_scale(type) && !test_object::has_fixed_trigger(type);

  const std::string refused = selection_refusal(station, r);
  if (!refused.empty()) return refused;

  // Both messages are built before the loop tests them; the temperature is reported first when
  // both values are impossible. After this loop neither value can be NaN, which the room limits
  // below rely on.
  for (const std::string& impossible : {impossible_temperature(r.temperature), impossible_humidity(r.humidity)})
    if (!impossible.empty()) return impossible;

  // A quick check returns from inside this block, so the uncertainty budget and the room limits
  // are not applied to it.
  if (r.procedure == QUICK_CHECK_REPORT) {
    // A NaN counts as not 0 here; the range check below refuses it.
    if (r.quick_nominal == 0 && !use_mean_as_nominal_value) return _("Der Nominalwert muss ungleich 0 Nm sein.");
    const std::string unfit = unfit_nominal(station.get_measurement().to, station.get_measurement().tt, r.quick_nominal);
    if (!unfit.empty()) return unfit;
    station.start_sequencer_quick_check(r.temperature, r.humidity, r.quick_nominal);
    return "";
  }
  // The whole list is evaluated before the first test, so the budget's figures are traced even
  // when the room temperature is what refuses. The budget's message comes first, then temperature,
  // then humidity.
  for (const std::string& refused_now : {uncertainty_budget_refusal(station.get_measurement()),
                                         room_temperature_refusal(r.temperature), room_humidity_refusal(r.humidity)})
    if (!refused_now.empty()) return refused_now;
  // The last argument switches on repeats for the procedure with repeats and is false for the
  // other ISO run.
  station.start_sequencer_ISO6789(r.temperature, r.humidity, r.repeat_on_timing,
                                  r.procedure == ISO6789_LIKE_REPORT_WITH_REPEATS);
  return "";
}

missing_start_records find_missing_start_records(db_connection* db, int operator_id, int tool_id, bool simulation) {
  missing_start_records missing;
  if (operator_id > 0 && !test_person_exists(db, operator_id)) missing.operator_id = operator_id;
  // A search result of 0 means that no active tool was found. Without a wanted id the search
  // starts from 1.
  missing.tool = search_active_adjacent_test_object(db, tool_id > 0 ? tool_id : 1) == 0;
  // Record 1 is looked up just for a simulation; otherwise the short circuit skips the query.
  missing.torque_tester = simulation && !torque_tester_exists(db, 1);
  return missing;
}

std::string missing_start_records_text(const missing_start_records& missing) {
  // Returning early keeps the heading from standing alone without an entry below it.
  if (!missing.any()) return "";
  std::string text = _("Der Station fehlt noch, was eine Kalibrierung braucht:");
  char line[512];
  // The operator's entry needs formatting because it names the id; the other two are fixed texts
  // and are appended as they are, each on its own bulleted line.
  if (missing.operator_id) {
    std::snprintf(line, sizeof line,
                  translated_format(N_("Bearbeiter %d: unter „Bearbeiter“ mit „neu“ anlegen und speichern.")),
                  missing.operator_id);
    text += std::string("\n• ") + line;
  }
  if (missing.tool)
    text += std::string("\n• ") + _("ein Werkzeug: unter „Drehmoment-Schraubwerkzeug“ mit „neu“ anlegen und speichern.");
  if (missing.torque_tester)
    text += std::string("\n• ") + _("Messgerät 1, mit dem eine Simulation misst: mit „wzk_cli add-torque-tester“ "
                                      "anlegen (siehe „man wzk_cli“), dann das Programm neu starten.");
  return text;
}
