// One table of tool and operator records that the station's record checks
// accept or refuse, shared by every front end's tests: each case changes a
// valid base record and names the refusal expected (its message id and the
// text that fills its "%s"), or none when the record is stored.
#pragma once

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "records.h"

namespace record_check_cases {

// Supplies inputs and expected answers for record checks, but runs no check itself. valid_tool()
// and valid_operator() build the base records, tool_cases() and operator_cases() list the changes,
// changed() applies one case to a copy of a base, and expected_refusal() turns the same case into
// the message text to compare with. The cases are written against the values of these bases, so a
// base and its table have to be edited together. The tables are constant and changed() alters only
// its copy, so cases do not influence each other.
const double infinity = std::numeric_limits<double>::infinity();

// Message ids of the refusals (German, as the station writes them untranslated).
const char* const MANDATORY_TOOL =
    "Prüfmittelnummer, Seriennummer, Hersteller, Modell und oberer Grenzwert sind Pflichtfelder";
// Also expected for a negative uncertainty (-0.002) and for a name or supervisor made only of
// blanks, not just for missing values.
const char* const MANDATORY_OPERATOR = "Name, Verantwortlicher und Messunsicherheit sind Pflichtfelder";
// The argument is the German label of the field, such as "Hebellänge", not the name of the struct
// member.
const char* const NOT_FINITE = "%s muss eine endliche Zahl sein.";
const char* const UNKNOWN_TYPE =
    "Der Typ \"%s\" ist keiner der zwölf Typen der DIN EN ISO 6789 (IA, IB, IC, ID, IE, IIA, IIB, IIC, IID, IIE, "
    "IIF, IIG).";
const char* const DIRECTION = "Die Drehrichtung muss 0 (beide), 1 (rechtsdrehend) oder 2 (linksdrehend) sein.";
// Both ends are allowed: with a maximum of 100, a minimum of 100 is accepted, while 120 and -1 are
// refused.
const char* const LOWER_LIMIT = "Der untere Grenzwert muss zwischen 0 und dem oberen Grenzwert liegen.";
// Expected for IIC and IIF with a lower limit of 0; the same 0 is accepted for IIB.
const char* const SET_VALUE = "Der Einstellwert (unterer Grenzwert) eines Werkzeugs des Typs %s muss größer als 0 Nm sein.";
const char* const LEVER_NEGATIVE = "Die Hebellänge darf nicht negativ sein.";
const char* const RESOLUTION_NEGATIVE = "Die Auflösung darf nicht negativ sein.";
// The record holds a fraction and the message speaks of percent: 0.05 is 5 percent and accepted,
// 1.0 is 100 percent and already refused.
const char* const ACCURACY =
    "Die höchstzulässige Abweichung muss von 0 bis unter 100 Prozent liegen (0: Wert der DIN EN ISO 6789).";
const char* const PEAK = "Die Peakdetektion muss von 0 bis unter 100 Prozent liegen (0: Wert des Messgeräts).";
// Names only the upper bound, because an uncertainty of zero or below is answered with
// MANDATORY_OPERATOR.
const char* const UNCERTAINTY_TOO_LARGE = "Die Messunsicherheit muss unter 100 Prozent liegen.";
const char* const UNIQUE_EQUIPMENT_NUMBER = "Die Prüfmittelnummer muss eindeutig sein.";
const char* const NOT_UTF8 = "%s ist kein gültiger UTF-8-Text.";
// The cases expect this only when a date and time follow "deleted on"; "PM-0103(deleted on
// Monday)" is accepted.
const char* const RETIREMENT_NOTE =
    "Eine Prüfmittelnummer darf nicht mit \"(deleted on …)\" enden: so werden ausgemusterte Werkzeuge bezeichnet.";

// A type IA wrench of 10-100 Nm in both directions that every check accepts.
inline test_object valid_tool() {
  test_object to;
  to.active = true;
  to.equipment_number = "PM-0101";
  to.serial_number = "A-1/2";
  to.manufacturer = "Demo";
  to.model = "Beam 100";
  to.DIN_type = "I";
  to.DIN_class = "A";
  to.dir_of_rotation = 0;
  to.lever_length = 0.3;
  // The limit cases rely on this range: 120 has to lie above the maximum and 100 has to equal it.
  to.min_torque = 10;
  to.max_torque = 100;
  to.resolution = 0.5;
  to.accuracy = 0;
  to.peak_trigger2_factor = 0;
  return to;
}

inline test_person valid_operator() {
  test_person tp;
  tp.name = "Erika Mustermann";
  tp.supervisor = "Max Mustermann";
  // A fraction, here 0.2 percent; it has to stay above 0 and below 1 for the base record to be
  // accepted.
  tp.uncertainty = 0.002;
  return tp;
}

// Splits a type code into the two fields of the record: "IIC" becomes "II" and "C", "IA" becomes
// "I" and "A". The letter is not checked, so "IIZ" can be set for the unknown type case. An empty
// code throws std::out_of_range from the second substr.
inline void set_type(test_object& to, const std::string& code) {
  const std::size_t roman = code.rfind("II", 0) == 0 ? 2 : 1;
  to.DIN_type = code.substr(0, roman);
  to.DIN_class = code.substr(roman);
}

// The tables fill this aggregate by position, so the order of the members matters. A row may leave
// out the last one.
template <class Record>
struct check_case {
  const char* name;  // letters, digits and "_": a test name
  // Must not be empty, since changed() calls it without asking; a case that changes nothing passes
  // an empty lambda.
  std::function<void(Record&)> change;
  const char* refusal;             // message id, nullptr when the record is accepted
  // Needed for each message containing "%s"; without it expected_refusal() returns the placeholder
  // as it stands.
  const char* argument = nullptr;  // fills the message's "%s"
};
using tool_case = check_case<test_object>;
using operator_case = check_case<test_person>;

// The refusal a case expects, untranslated; "" when accepted.
template <class Record>
std::string expected_refusal(const check_case<Record>& c) {
  // Tested first, because building a std::string from a null pointer is undefined.
  if (!c.refusal) return "";
  if (!c.argument) return c.refusal;
  // A longer result would be cut to 511 bytes; the messages above with their short arguments stay
  // well below that.
  char buf[512];
  // The message id is the format string, so it may hold one "%s" and no other percent sign.
  // UNKNOWN_TYPE with "IIZ" begins: Der Typ "IIZ" ist keiner.
  std::snprintf(buf, sizeof buf, c.refusal, c.argument);
  return buf;
}

// Takes the base by value, so the caller's record stays as it was and can serve the next case.
template <class Record>
Record changed(Record base, const check_case<Record>& c) {
  c.change(base);
  return base;
}

// Some cases also fix which refusal wins when several would fit. MaxZero leaves the minimum of 10
// above the maximum, yet expects MANDATORY_TOOL and not LOWER_LIMIT; MinInfinite and
// PeakMinusInfinite expect NOT_FINITE and not a range message.
inline const std::vector<tool_case>& tool_cases() {
  // Built on the first call, so the table can be used even while other globals are being
  // initialised. In ModelLatin1 the literal is split after \xfc because a hex escape takes in
  // every hex digit that follows, and the "c" of "ckmeister" is one.
  static const std::vector<tool_case> cases = {
      {"Valid", [](test_object&) {}, nullptr},
      {"ResolutionZero", [](test_object& t) { t.resolution = 0; }, nullptr},
      {"PeakZero", [](test_object& t) { t.peak_trigger2_factor = 0; }, nullptr},
      {"PeakHalf", [](test_object& t) { t.peak_trigger2_factor = 0.5; }, nullptr},
      {"AccuracyFivePercent", [](test_object& t) { t.accuracy = 0.05; }, nullptr},
      {"LeverZero", [](test_object& t) { t.lever_length = 0; }, nullptr},
      {"MinEqualsMax", [](test_object& t) { t.min_torque = 100; }, nullptr},
      {"FixedTriggerHasNoLowerLimit", [](test_object& t) { set_type(t, "IIB"); t.min_torque = 0; }, nullptr},
      {"SetValueOfIICAboveZero", [](test_object& t) { set_type(t, "IIC"); t.min_torque = 40; }, nullptr},
      {"MaxInfinite", [](test_object& t) { t.max_torque = infinity; }, NOT_FINITE, "Oberer Grenzwert"},
      {"MinInfinite", [](test_object& t) { t.min_torque = infinity; }, NOT_FINITE, "Unterer Grenzwert"},
      {"LeverInfinite", [](test_object& t) { t.lever_length = infinity; }, NOT_FINITE, "Hebellänge"},
      {"ResolutionInfinite", [](test_object& t) { t.resolution = infinity; }, NOT_FINITE, "Auflösung"},
      {"AccuracyNaN", [](test_object& t) { t.accuracy = std::nan(""); }, NOT_FINITE, "Höchstzulässige Abweichung"},
      {"PeakMinusInfinite", [](test_object& t) { t.peak_trigger2_factor = -infinity; }, NOT_FINITE, "Peakdetektion"},
      {"MaxNaN", [](test_object& t) { t.max_torque = std::nan(""); }, NOT_FINITE, "Oberer Grenzwert"},
      {"LeverNegative", [](test_object& t) { t.lever_length = -0.1; }, LEVER_NEGATIVE},
      {"ResolutionNegative", [](test_object& t) { t.resolution = -0.01; }, RESOLUTION_NEGATIVE},
      {"PeakOneAndAHalf", [](test_object& t) { t.peak_trigger2_factor = 1.5; }, PEAK},
      {"PeakOne", [](test_object& t) { t.peak_trigger2_factor = 1; }, PEAK},
      {"PeakNegative", [](test_object& t) { t.peak_trigger2_factor = -0.1; }, PEAK},
      {"AccuracyOneAndAHalf", [](test_object& t) { t.accuracy = 1.5; }, ACCURACY},
      {"AccuracyOne", [](test_object& t) { t.accuracy = 1.0; }, ACCURACY},
      {"AccuracyNegative", [](test_object& t) { t.accuracy = -0.04; }, ACCURACY},
      {"MinAboveMax", [](test_object& t) { t.min_torque = 120; }, LOWER_LIMIT},
      {"MinNegative", [](test_object& t) { t.min_torque = -1; }, LOWER_LIMIT},
      {"SetValueOfIICZero", [](test_object& t) { set_type(t, "IIC"); t.min_torque = 0; }, SET_VALUE, "IIC"},
      {"SetValueOfIIFZero", [](test_object& t) { set_type(t, "IIF"); t.min_torque = 0; }, SET_VALUE, "IIF"},
      {"EquipmentNumberEmpty", [](test_object& t) { t.equipment_number.clear(); }, MANDATORY_TOOL},
      {"SerialNumberEmpty", [](test_object& t) { t.serial_number.clear(); }, MANDATORY_TOOL},
      {"ManufacturerEmpty", [](test_object& t) { t.manufacturer.clear(); }, MANDATORY_TOOL},
      {"ModelEmpty", [](test_object& t) { t.model.clear(); }, MANDATORY_TOOL},
      {"MaxZero", [](test_object& t) { t.max_torque = 0; }, MANDATORY_TOOL},
      {"UnknownType", [](test_object& t) { set_type(t, "IIZ"); }, UNKNOWN_TYPE, "IIZ"},
      {"DirectionThree", [](test_object& t) { t.dir_of_rotation = 3; }, DIRECTION},
      {"EquipmentNumberBlank", [](test_object& t) { t.equipment_number = "   "; }, MANDATORY_TOOL},
      {"SerialNumberBlank", [](test_object& t) { t.serial_number = " "; }, MANDATORY_TOOL},
      {"ManufacturerBlank", [](test_object& t) { t.manufacturer = "  "; }, MANDATORY_TOOL},
      {"ModelBlank", [](test_object& t) { t.model = "    "; }, MANDATORY_TOOL},
      {"EquipmentNumberNotUtf8", [](test_object& t) { t.equipment_number = "PM-\xff"; }, NOT_UTF8, "Prüfmittelnummer"},
      {"SerialNumberNotUtf8", [](test_object& t) { t.serial_number = "A-1\xc3"; }, NOT_UTF8, "Seriennummer"},
      {"ManufacturerOverlongUtf8", [](test_object& t) { t.manufacturer = "Demo\xc0\xaf"; }, NOT_UTF8, "Hersteller"},
      {"ModelLatin1", [](test_object& t) { t.model = "Dr\xfc""ckmeister"; }, NOT_UTF8, "Modell"},
      {"AttachmentsNotUtf8", [](test_object& t) { t.attachments = "Vierkant \xbd Zoll"; }, NOT_UTF8, "Anbauteile"},
      {"AttachmentsUmlaut", [](test_object& t) { t.attachments = "Ratsche, Verlängerung"; }, nullptr},
      {"EquipmentNumberWithRetirementNote",
       [](test_object& t) { t.equipment_number = "PM-0103(deleted on 2020-01-01 00:00:00)"; }, RETIREMENT_NOTE},
      {"EquipmentNumberWithOtherParenthesis", [](test_object& t) { t.equipment_number = "PM-0103(deleted on Monday)"; },
       nullptr},
  };
  return cases;
}

// UncertaintyInfinite expects NOT_FINITE although infinity is also above the upper bound, so the
// finite check has to come before the range check.
inline const std::vector<operator_case>& operator_cases() {
  // The two UTF-8 cases differ: \xfc can never occur in UTF-8, while \xe2\x82 is a three-byte
  // character cut off before its last byte.
  static const std::vector<operator_case> cases = {
      {"Valid", [](test_person&) {}, nullptr},
      {"UncertaintyJustBelowOne", [](test_person& p) { p.uncertainty = 0.99; }, nullptr},
      {"UncertaintyZero", [](test_person& p) { p.uncertainty = 0; }, MANDATORY_OPERATOR},
      {"UncertaintyNegative", [](test_person& p) { p.uncertainty = -0.002; }, MANDATORY_OPERATOR},
      {"UncertaintyOneAndAHalf", [](test_person& p) { p.uncertainty = 1.5; }, UNCERTAINTY_TOO_LARGE},
      {"UncertaintyOne", [](test_person& p) { p.uncertainty = 1; }, UNCERTAINTY_TOO_LARGE},
      {"UncertaintyInfinite", [](test_person& p) { p.uncertainty = infinity; }, NOT_FINITE, "Messunsicherheit"},
      {"SupervisorEmpty", [](test_person& p) { p.supervisor.clear(); }, MANDATORY_OPERATOR},
      {"NameEmpty", [](test_person& p) { p.name.clear(); }, MANDATORY_OPERATOR},
      {"NameBlank", [](test_person& p) { p.name = "   "; }, MANDATORY_OPERATOR},
      {"SupervisorBlank", [](test_person& p) { p.supervisor = " "; }, MANDATORY_OPERATOR},
      {"NameNotUtf8", [](test_person& p) { p.name = "Erika M\xfcller"; }, NOT_UTF8, "Name"},
      {"SupervisorNotUtf8", [](test_person& p) { p.supervisor = "\xe2\x82"; }, NOT_UTF8, "Verantwortlicher"},
  };
  // The reference stays valid until the static table is destroyed at program exit, so callers may
  // keep pointers to single cases.
  return cases;
}

}  // namespace record_check_cases
