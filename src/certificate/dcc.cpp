/*
 * Turns one stored calibration run into a Digital Calibration Certificate, an XML document, and
 * writes it to a file. The outermost call loads the run, derives the certificate's identifier from
 * the laboratory and the run, builds the whole text in memory and hands it to the file writer
 * last, so a refusal on the way leaves no file behind. The XML is streamed strictly forwards: the
 * order of calls is the order of elements, and each start needs its matching end. One judgement of
 * the run, made at the beginning, feeds both the conformity statement and the results of the
 * single values. Values that must not appear in a certificate, such as a missing address or a
 * number that is not finite, end the work with a dcc_refused exception.
 */
#include "dcc.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "calendar_date.h"
#include "equipment_number.h"
#include "judgement.h"
#include "layout.h"
#include "libxml2_api.h"
#include "new_file.h"
#include "record_sections.h"
#include "result_tables.h"
#include "run_procedure.h"
#include "uuid_v5.h"
#include "wzk_build_info.h"

namespace {

// XML readers compare namespace names character by character, so these two must stay exactly as
// the schema declares them. document() binds them to the prefixes dcc and si, which the element
// names below spell out.
const char* const dcc_namespace = "https://ptb.de/dcc";
const char* const si_namespace = "https://ptb.de/si";
// Goes into the titles, the equipment class and the norm elements. The long statement texts spell
// the standard out themselves, so a change here does not reach them.
const char* const standard = "DIN EN ISO 6789:2003-10";

// ------------------------------------------------------------------ parties

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Checks the form, not whether the country exists: "de" and "XX" pass, "DEU" and "D1" do not.
// Lower case is accepted because checked_dcc_parties converts it afterwards.
bool is_country_code(const std::string& code) {
  return code.size() == 2 && is_ascii_letter(code[0]) && is_ascii_letter(code[1]);
}

// Changes ASCII letters and leaves other bytes alone, so multi-byte UTF-8 characters survive and
// the locale plays no part.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Stricter than the blank test in check_contact: a contact whose name is a single space is not
// empty here. Such a customer counts as given, and its blank fields are then reported as missing.
bool is_empty(const dcc_contact& c) { return c.name.empty() && c.email.empty() && c.city.empty() && c.country.empty(); }

// The faults of one party's keys ("<prefix>name", ...), each named.
void check_contact(const dcc_contact& c, const std::string& prefix, std::vector<std::string>& missing,
                   std::vector<std::string>& faulty) {
  // The key is appended to the prefix to name the setting in the message: "laboratory_" and
  // "email" give "laboratory_email". Both lists are appended to and never cleared, so the faults
  // of two parties add up.
  const std::pair<const char*, const std::string*> fields[] = {
      {"name", &c.name}, {"email", &c.email}, {"city", &c.city}, {"country", &c.country}};
  // An empty text is blank too, as find_first_not_of then finds nothing and returns npos.
  const auto blank = [](const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; };
  for (const auto& [key, value] : fields)
    if (blank(*value)) missing.push_back(prefix + key);
  // A blank country is already in the missing list; testing the form of filled ones alone keeps it
  // from being reported twice.
  if (!blank(c.country) && !is_country_code(c.country))
    faulty.push_back(prefix + "country must be two letters of ISO 3166-1 (for example DE), not '" + c.country + "'");
}

// The separator is left out as long as the result is still empty, so {"a", "b"} with ", " gives
// "a, b" and an empty list gives "".
std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string s;
  for (const std::string& p : parts) s += (s.empty() ? "" : separator) + p;
  return s;
}

// ------------------------------------------------------------------ values

// The shortest decimal that reads back as exactly v, whatever the locale
// ("9.5", "1e-05"); the D-SI decimal form.
std::string decimal(double v) {
  // The shortest form of a double takes at most 24 characters, for example
  // "-2.2250738585072014e-308", so 32 leave room. to_chars writes no terminating zero, which is
  // why the string is built up to r.ptr.
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, v);
  return std::string(text, r.ptr);
}

// Texts XML can carry: valid UTF-8 (other bytes become "?" as on the PDF)
// without the control characters and non-characters XML 1.0 excludes.
std::string xml_text(const std::string& text) {
  // Repairing the UTF-8 first lets the loop below recognise a three-byte character by its bytes.
  // The output never grows beyond s, so the reserved size is enough.
  std::string s = valid_utf8(text);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0 allows.
    // NUL is among the replaced ones; it would otherwise cut the text short where it is passed on
    // with c_str().
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      out += '?';
    } else if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
               (static_cast<unsigned char>(s[i + 2]) == 0xBE || static_cast<unsigned char>(s[i + 2]) == 0xBF)) {
      out += '?';  // U+FFFE, U+FFFF
      // The character takes three bytes, EF BF BE or EF BF BF; skipping two here and one in the
      // loop header makes a single '?' of it.
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// "YYYY-MM-DD" of a stored "YYYY-MM-DD hh:mm:ss", or empty.
std::string xml_date(const std::string& stored) {
  // Year 0 is turned away along with unparsable text, because the date type of XML Schema 1.0 has
  // no such year. core_data makes a refusal of the empty result.
  calendar_date d;
  if (!parse_calendar_date(stored, d) || d.year < 1) return "";
  return to_string(d);
}

// "YYYY-MM-DDThh:mm:ss" of a stored timestamp, or empty when it is none.
std::string xml_date_time(const std::string& stored) {
  // The first 10 characters are the date, the separator at index 10 is replaced by "T", and the
  // time starts at index 11. No time zone is added. For an empty result si_real leaves the time
  // stamp out instead of refusing the document.
  if (!is_station_timestamp(stored)) return "";
  return stored.substr(0, 10) + "T" + stored.substr(11);
}

const char* conformity_of(run_verdict v) { return verdict_code(v); }

// Tolerance is looked at first: a value that is out of tolerance and badly timed is a "fail", and
// one that only misses the time window is a "conditionalPass".
const char* conformity_of(const value_judgement& v) {
  if (!v.within_tolerance) return "fail";
  return v.timing_ok ? "pass" : "conditionalPass";
}

// German comes first, and the brace initialisers below rely on that order; the compiler would not
// notice two swapped texts.
struct bilingual {
  std::string de, en;
};

// An unknown code gives two empty texts, so the certificate then shows the label of the direction
// line without a value. The German words come from the certificate code, the English ones stand
// here.
bilingual direction_words(int dir_of_rotation) {
  switch (dir_of_rotation) {
    case 0: return {certificate::direction_text(0), "clockwise and counter-clockwise"};
    case 1: return {certificate::direction_text(1), "clockwise"};
    case 2: return {certificate::direction_text(2), "counter-clockwise"};
    default: return {"", ""};
  }
}

// ------------------------------------------------------------------ the writer

// The document under construction. Every text from the records goes
// through record(), which names the field when it had to be repaired.
class dcc_writer {
public:
  // Keeps a reference to m, so the measurement has to outlive the writer. The document grows in a
  // memory buffer, and no file is touched here.
  explicit dcc_writer(const measurement& m) : m_(m) {
    buffer_ = libxml2().xmlBufferCreate();
    writer_ = buffer_ ? libxml2().xmlNewTextWriterMemory(buffer_, 0) : nullptr;
    if (!writer_) throw std::runtime_error("cannot build the DCC document: out of memory");
    libxml2().xmlTextWriterSetIndent(writer_, 1);
    libxml2().xmlTextWriterSetIndentString(writer_, BAD_CAST "  ");
  }
  ~dcc_writer() {
    // The text writer goes first, because freeing it can still flush pending output into the
    // buffer, which therefore has to exist.
    if (writer_) libxml2().xmlFreeTextWriter(writer_);
    if (buffer_) libxml2().xmlBufferFree(buffer_);
  }
  // A copy would hold the same two libxml2 handles and free them a second time.
  dcc_writer(const dcc_writer&) = delete;
  dcc_writer& operator=(const dcc_writer&) = delete;

  // The buffer is not emptied between calls, so one writer serves for one document.
  std::string document(const dcc_parties& parties, const std::string& unique_id) {
    const run_judgement judged = judge_ISO6789(m_);
    e_report_style style = ISO6789_REPORT;
    // dcc_document has already turned away norms without a report style, so the result is not
    // tested. with_repeats_ must be set before measurement_results runs, which picks titles and
    // method texts by it.
    report_style_of_norm(m_.norm, style);
    with_repeats_ = style == ISO6789_LIKE_REPORT_WITH_REPEATS;
    check(libxml2().xmlTextWriterStartDocument(writer_, "1.0", "UTF-8", nullptr));
    start("dcc:digitalCalibrationCertificate");
    // Namespace declarations are written as ordinary attributes. They have to follow the root's
    // start directly, since libxml2 accepts attributes only while the start tag is still open.
    attribute("xmlns:dcc", dcc_namespace);
    attribute("xmlns:si", si_namespace);
    attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
    // The schema location and schemaVersion name the same schema release and have to be changed
    // together, along with elements that release treats differently.
    attribute("xsi:schemaLocation", "https://ptb.de/dcc https://ptb.de/dcc/v3.1.2/dcc.xsd");
    attribute("schemaVersion", "3.1.2");
    administrative_data(parties, unique_id, judged);
    measurement_results(judged);
    end();
    check(libxml2().xmlTextWriterEndDocument(writer_));
    // Moves what the text writer still holds into buffer_; read earlier, the buffer could lack the
    // end of the document.
    check(libxml2().xmlTextWriterFlush(writer_));
    // Copies the text out, because the destructor frees the buffer together with the writer.
    return std::string(reinterpret_cast<const char*>(libxml2().xmlBufferContent(buffer_)),
                       static_cast<std::size_t>(libxml2().xmlBufferLength(buffer_)));
  }

private:
  const measurement& m_;
  xmlBufferPtr buffer_ = nullptr;
  xmlTextWriterPtr writer_ = nullptr;
  // Set once by document() from the run's norm; true for a run that follows the ISO 6789 sequence
  // with repeats.
  bool with_repeats_ = false;

  // ---- primitives

  void check(int rc) {
    // The libxml2 text writer calls return a byte count, or -1 on failure, so 0 is a success.
    // Throwing abandons the half-built text, which exists in memory alone.
    if (rc < 0) throw std::runtime_error("cannot build the DCC document of run " + std::to_string(m_.id));
  }
  void start(const char* name) { check(libxml2().xmlTextWriterStartElement(writer_, BAD_CAST name)); }
  void end() { check(libxml2().xmlTextWriterEndElement(writer_)); }
  // Must come after start() and before any text or child element of that element. The value is
  // escaped by the libxml2 writer.
  void attribute(const char* name, const std::string& value) {
    check(libxml2().xmlTextWriterWriteAttribute(writer_, BAD_CAST name, BAD_CAST value.c_str()));
  }
  // An element holding text (escaped by the writer).
  void element(const char* name, const std::string& text) {
    start(name);
    check(libxml2().xmlTextWriterWriteString(writer_, BAD_CAST text.c_str()));
    end();
  }

  // A text from the records, made valid for XML; the field is named on
  // standard error when it had to be changed.
  std::string record(const std::string& text, const std::string& field) {
    // A repaired text does not stop the certificate; comparing before and after decides whether
    // the note is printed. A field written at two places is noted twice, as happens with the
    // tool's type and class.
    std::string written = xml_text(text);
    if (written != text)
      std::fprintf(stderr,
                   "note: %s of run %d holds bytes that are no UTF-8 or control characters; the DCC shows each as "
                   "'?'\n",
                   field.c_str(), m_.id);
    return written;
  }

  // The maker of a tool or torque tester ("the tool's", ...) and its model.
  void manufacturer_and_model(const std::string& manufacturer, const std::string& model, const std::string& whose) {
    start("dcc:manufacturer");
    name_element(record(manufacturer, whose + " manufacturer"));
    end();
    element("dcc:model", record(model, whose + " model"));
  }

  // A number of the run; one that is no finite number refuses the document.
  std::string number(double v, const std::string& what) {
    // Infinity and NaN would come out of decimal() as "inf" or "nan", which are no decimal
    // numbers. Throwing in the middle of the document is fine, because nothing has been written to
    // disk yet.
    if (!std::isfinite(v))
      throw dcc_refused("run " + std::to_string(m_.id) + " gets no DCC: " + what + " is not a finite number");
    return decimal(v);
  }

  // dcc:content in German and English (a textType or richContentType body).
  void contents(const bilingual& t, const char* ref_type = nullptr) {
    // Pointers avoid copying the texts; t may be a temporary of the caller, which lives until this
    // call returns.
    for (const auto& [lang, text] : {std::pair<const char*, const std::string*>{"de", &t.de}, {"en", &t.en}}) {
      start("dcc:content");
      // Both attributes have to precede the text, as the first text closes the start tag.
      attribute("lang", lang);
      if (ref_type) attribute("refType", ref_type);
      check(libxml2().xmlTextWriterWriteString(writer_, BAD_CAST text->c_str()));
      end();
    }
  }
  // A dcc:content without language (names and numbers from the records).
  void content(const std::string& text) { element("dcc:content", text); }
  void text_element(const char* name, const bilingual& t) {
    start(name);
    contents(t);
    end();
  }
  void name_element(const std::string& record_text) {
    start("dcc:name");
    content(record_text);
    end();
  }

  // si:real with its value, unit and, when given, its time stamp and
  // expanded uncertainty (k = 2, 95 %).
  void si_real(const char* label, const std::string& value, const char* unit, const std::string& date_time = "",
               const std::string& expanded_uncertainty = "") {
    // The optional parts drop out when label is null or a text is empty; value and unit are always
    // written.
    start("si:real");
    if (label) element("si:label", label);
    element("si:value", value);
    element("si:unit", unit);
    if (!date_time.empty()) element("si:dateTime", date_time);
    // The value passed in must already be expanded, because the coverage factor 2 is only stated
    // here and not applied. With a standard uncertainty of 0.5 the caller passes "1".
    if (!expanded_uncertainty.empty()) {
      start("si:expandedUnc");
      element("si:uncertainty", expanded_uncertainty);
      element("si:coverageFactor", "2");
      element("si:coverageProbability", "0.95");
      end();
    }
    end();
  }
  // dcc:quantity with a bilingual name and one si:real.
  void quantity(const char* ref_type, const bilingual& name, const char* label, const std::string& value,
                const char* unit, const std::string& date_time = "", const std::string& expanded_uncertainty = "") {
    start("dcc:quantity");
    attribute("refType", ref_type);
    text_element("dcc:name", name);
    si_real(label, value, unit, date_time, expanded_uncertainty);
    end();
  }

  // ---- administrative data

  void administrative_data(const dcc_parties& configured, const std::string& unique_id, const run_judgement& judged) {
    // The checked copy is used from here on: it has the laboratory filled in for an absent
    // customer and the country codes in upper case, which contact() relies on.
    const dcc_parties parties = checked_dcc_parties(configured);
    start("dcc:administrativeData");
    software();
    core_data(unique_id);
    items();
    // The laboratory's contact sits inside an element of its own, while the customer element is
    // itself the contact. That is why contact() takes the element name.
    start("dcc:calibrationLaboratory");
    contact("dcc:contact", parties.laboratory);
    end();
    responsible_persons();
    contact("dcc:customer", parties.customer);
    statements(judged);
    end();
  }

  void software() {
    start("dcc:dccSoftware");
    start("dcc:software");
    name_element("wzk-station");
    // The release comes from the build, so another release can give a different document for the
    // same run, though the unique identifier stays the same.
    element("dcc:release", WZK_VERSION);
    element("dcc:type", "application");
    end();
    end();
  }

  void core_data(const std::string& unique_id) {
    // Both dates are tested before the element is opened. They are mandatory here, so an
    // unreadable one refuses the document, unlike the time stamp of a single value, which is
    // simply left out.
    const std::string begin = xml_date(m_.start_time), finish = xml_date(m_.end_time);
    if (begin.empty())
      throw dcc_refused("run " + std::to_string(m_.id) + " gets no DCC: its start time '" + xml_text(m_.start_time) +
                        "' is no date YYYY-MM-DD");
    if (finish.empty())
      throw dcc_refused("run " + std::to_string(m_.id) + " gets no DCC: its end time '" + xml_text(m_.end_time) +
                        "' is no date YYYY-MM-DD");
    start("dcc:coreData");
    element("dcc:countryCodeISO3166_1", "DE");
    // Both languages used by contents() are declared, and German alone is the mandatory one, in
    // line with the language statement that gives the German text precedence.
    element("dcc:usedLangCodeISO639_1", "de");
    element("dcc:usedLangCodeISO639_1", "en");
    element("dcc:mandatoryLangCodeISO639_1", "de");
    element("dcc:uniqueIdentifier", unique_id);
    // The run number is given in addition to the unique identifier, because that identifier is a
    // hash-based UUID from which the run cannot be read back.
    start("dcc:identifications");
    identification("calibrationLaboratory", std::to_string(m_.id), {"Kalibrierung Nr.", "Calibration run no."},
                   "wzk_runId");
    end();
    element("dcc:beginPerformanceDate", begin);
    element("dcc:endPerformanceDate", finish);
    element("dcc:performanceLocation", "laboratory");
    end();
  }

  // The value is written as passed, so callers run texts from the records through record() first.
  void identification(const char* issuer, const std::string& value, const bilingual& name, const char* ref_type) {
    start("dcc:identification");
    attribute("refType", ref_type);
    element("dcc:issuer", issuer);
    element("dcc:value", value);
    text_element("dcc:name", name);
    end();
  }

  // The tool: its identity and, as text lines, its characteristics as page 1 of the PDF shows them.
  void items() {
    const test_object& to = m_.to;
    start("dcc:items");
    start("dcc:item");
    text_element("dcc:name", {"Drehmoment-Schraubwerkzeug", "Hand torque tool"});
    start("dcc:equipmentClass");
    element("dcc:reference", standard);
    element("dcc:classID", record(to.get_type_class(), "the tool's type and class"));
    end();
    start("dcc:description");
    const std::string type = record(to.DIN_type, "the tool's type"), cls = record(to.DIN_class, "the tool's class");
    contents({"Typ: " + type + " Klasse " + cls, "Type: " + type + " class " + cls}, "wzk_typeClass");
    const bilingual direction = direction_words(to.dir_of_rotation);
    contents({"Funktionsrichtung(en): " + direction.de, "Direction of rotation: " + direction.en}, "wzk_direction");
    // Lines that make no sense for a kind of tool are left out together with their number() call,
    // so a meaningless value in such a field cannot refuse the certificate. The same holds for the
    // lower limit and the resolution below.
    if (!to.is_screwdriver()) {
      const std::string lever = number(to.lever_length, "the tool's lever length") + " m";
      contents({"Abstand Kraftangriffspunkt: " + lever, "Lever length: " + lever}, "wzk_leverLength");
    }
    if (!to.has_fixed_trigger()) {
      const std::string min = number(to.min_torque, "the tool's lower limit") + " Nm";
      contents({"Unterer Grenzwert: " + min, "Min. torque: " + min}, "wzk_minTorque");
    }
    const std::string max = number(to.max_torque, "the tool's upper limit") + " Nm";
    contents({"Oberer Grenzwert: " + max, "Max. torque: " + max}, "wzk_maxTorque");
    if (!to.has_no_scale()) {
      const std::string resolution = number(to.resolution, "the tool's resolution") + " Nm";
      contents({"Auflösung: " + resolution, "Resolution: " + resolution}, "wzk_resolution");
    }
    // Accuracies are stored as fractions: 0.04 is shown as "4 %".
    const std::string deviation = number(to.get_accuracy() * 100, "the tool's permissible deviation") + " %";
    // An accuracy of 0 means that the record holds none from the manufacturer; the value from
    // get_accuracy() is then attributed to the standard.
    const bool own = to.accuracy != 0;
    contents({"höchstzulässige Abweichung: " + deviation +
                  (own ? " (gemäß Herstellerangabe)" : " (gemäß DIN EN ISO 6789)"),
              "Maximum deviation: " + deviation +
                  (own ? " (according to the manufacturer)" : " (according to DIN EN ISO 6789)")},
             "wzk_maximumDeviation");
    const std::string attachments = record(to.attachments, "the tool's attachments");
    contents({"Anbauteile: " + attachments, "Attachments: " + attachments}, "wzk_attachments");
    end();
    manufacturer_and_model(to.manufacturer, to.model, "the tool's");
    start("dcc:identifications");
    // A run of a record retired since shows the number the tool carried.
    identification("customer", record(equipment_number_in_use(to.equipment_number, to.active), "the tool's equipment number"),
                   {"Prüfmittelnummer", "Test equipment number"}, "wzk_equipmentNumber");
    identification("manufacturer", record(to.serial_number, "the tool's serial number"),
                   {"Seriennummer", "Serial number"}, "wzk_serialNumber");
    end();
    end();
    end();
  }

  // Expects a contact from checked_dcc_parties. Its texts come from the configuration and not from
  // the run, so they are repaired with xml_text without a note. The country needs no repair, being
  // two ASCII letters by then.
  void contact(const char* element_name, const dcc_contact& c) {
    start(element_name);
    name_element(xml_text(c.name));
    element("dcc:eMail", xml_text(c.email));
    start("dcc:location");
    element("dcc:city", xml_text(c.city));
    element("dcc:countryCode", c.country);
    end();
    end();
  }

  void responsible_persons() {
    start("dcc:respPersons");
    start("dcc:respPerson");
    start("dcc:person");
    name_element(record(m_.tp.name, "the operator's name"));
    end();
    // The stored fraction is turned into percent, 0.005 into "0.5 % (k=2)". It is labelled k=2 as
    // it stands, without being doubled.
    const std::string u = number(m_.tp.uncertainty * 100, "the operator's uncertainty") + " % (k=2)";
    start("dcc:description");
    contents({"Messunsicherheit Bediener: " + u, "Uncertainty by operator: " + u}, "wzk_operatorUncertainty");
    end();
    element("dcc:role", "Prüfer / Operator");
    end();
    start("dcc:respPerson");
    start("dcc:person");
    name_element(record(m_.tp.supervisor, "the operator's supervisor"));
    end();
    element("dcc:role", "Verantwortlicher / Supervisor");
    // Marks the supervisor as the main signer; the operator's entry carries no such mark.
    element("dcc:mainSigner", "true");
    end();
    end();
  }

  // The conformity statement of the run (with the footnote of a click out of
  // its time window), the decision rule it follows, the uncertainty
  // statement and the language note, as pages 4 and 5 of the PDF word them.
  void statements(const run_judgement& judged) {
    start("dcc:statements");
    start("dcc:statement");
    attribute("refType", "basic_conformity");
    element("dcc:norm", standard);
    start("dcc:declaration");
    // Tolerance and timing are stated independently: a run within tolerance but with a click too
    // early gets the "innerhalb" sentence and the timing footnote in the same declaration.
    if (judged.values_below_max_deviation)
      contents({"Messwerte liegen innerhalb der zulässigen Abweichungen nach ISO 6789:2003-10.",
                "Measurement values within allowed error of ISO 6789:2003-10."});
    else
      contents({"Messwerte liegen außerhalb der zulässigen Abweichungen nach ISO 6789:2003-10.",
                "Measurement values outside allowed error of ISO 6789:2003-10."});
    if (judged.timing_violation)
      contents({"Die Mindestzeit, um das Drehmoment von 80% des Zielwerts bis auf den Zielwert zu erhöhen, wurde nicht "
                "eingehalten (siehe DIN EN ISO 6789 Kapitel 6.3.2).",
                "The minimal rise time from 80% to 100% of nominal value was not reached (see DIN EN ISO 6789 chapter "
                "6.3.2)."});
    end();
    // The code comes from the run's overall verdict and not from the two flags above, so a change
    // to the verdict rules belongs in the judgement code.
    element("dcc:conformity", conformity_of(judged.verdict()));
    end();
    start("dcc:statement");
    attribute("refType", "wzk_decisionRule");
    element("dcc:reference", "ILAC-G8:09/2019");
    start("dcc:declaration");
    contents({certificate::decision_rule_german, certificate::decision_rule_english});
    end();
    end();
    // One text serves both languages, so the German and the English sentence cannot state
    // different figures.
    const std::string U = certificate::expanded_uncertainty_text(m_);
    start("dcc:statement");
    attribute("refType", "wzk_uncertainty");
    start("dcc:declaration");
    contents({"Das Intervall der maximalen relativen erweiterten Messunsicherheit aus Messgerät und Anwender von " + U +
                  " ist kleiner als ein Viertel der höchstzulässigen Abweichung des Drehmoment-Schraubwerkzeugs.",
              "The interval " + U +
                  " of maximum relative expanded uncertainty of measurement of device and operator is lower than 25% "
                  "of maximum error of calibration object."});
    end();
    end();
    start("dcc:statement");
    attribute("refType", "wzk_language");
    start("dcc:declaration");
    contents({"Die englische Fassung dieses Kalibrierscheines ist eine unverbindliche Übersetzung. Im Zweifelsfall gilt "
              "der deutsche Originaltext.",
              "The english version of the calibration certificate is not a binding translation. If any matter gives "
              "rise to controversy, the german original text is valid."});
    end();
    end();
    end();
  }

  // ---- measurement results

  void measurement_results(const run_judgement& judged) {
    start("dcc:measurementResults");
    start("dcc:measurementResult");
    // Only a run without repeats gets a title that claims accordance with the standard.
    text_element("dcc:name", with_repeats_ ? bilingual{"Kalibrierschein", "Calibration Certificate"}
                                          : bilingual{"Kalibrierschein nach " + std::string(standard),
                                                      "Calibration Certificate according to " + std::string(standard)});
    used_method();
    measuring_equipment();
    influence_conditions();
    start("dcc:results");
    // The series hold index ranges into the run's measurement items, so judged must come from the
    // same measurement as m_.
    for (const series_judgement& s : judged.series) series_result(s);
    end();
    end();
    end();
  }

  void used_method() {
    start("dcc:usedMethods");
    start("dcc:usedMethod");
    attribute("refType", with_repeats_ ? "wzk_ISO6789WithRepeats" : "wzk_ISO6789");
    text_element("dcc:name", with_repeats_ ? bilingual{"Ablauf wie DIN EN ISO 6789 mit Wiederholungen",
                                                      "Sequence like DIN EN ISO 6789 with repeats"}
                                          : bilingual{"Kalibrierung nach DIN EN ISO 6789",
                                                      "Calibration according to DIN EN ISO 6789"});
    // The description says the tool was calibrated by the rules of the standard, so a run with
    // repeats goes without it.
    if (!with_repeats_) {
      start("dcc:description");
      contents({"Das Gerät wurde nach den Vorschriften der DIN EN ISO 6789:2003-10 kalibriert. Angegeben ist die "
                "erweiterte Messunsicherheit, die sich aus der Standardmessunsicherheit durch Multiplikation mit dem "
                "Erweiterungsfaktor k=2 ergibt. Der Wert der Messgröße liegt mit einer Wahrscheinlichkeit von 95% im "
                "zugeordneten Werteintervall.",
                "The instrument was calibrated according directive DIN EN ISO 6789:2003-10. Stated is the expanded "
                "uncertainty. The exanded uncertainty assigned to the measurement results is obtained by multiplying "
                "the standard uncertainty by the coverage factor k=2. The value of the measurand lies within the "
                "asign range of values with a probability of 95%."});
      end();
    }
    element("dcc:norm", standard);
    end();
    end();
  }

  void measuring_equipment() {
    const torque_tester& tt = m_.tt;
    start("dcc:measuringEquipments");
    start("dcc:measuringEquipment");
    attribute("refType", "wzk_torqueTester");
    text_element("dcc:name", {"Drehmoment-Messgerät (Normal)", "Torque tester (standard)"});
    start("dcc:description");
    const std::string date = record(tt.calibration_date, "the torque tester's calibration date");
    const std::string next = record(tt.next_calibration_date, "the torque tester's recommended recalibration");
    contents({"Kalibrierdatum: " + date, "Calibration date: " + date}, "wzk_calibrationDate");
    contents({"Kalibrierempfehlung: " + next, "Recalibration recommended: " + next}, "wzk_nextCalibrationDate");
    end();
    manufacturer_and_model(tt.manufacturer, tt.model, "the torque tester's");
    start("dcc:identifications");
    identification("manufacturer", record(tt.serial_number, "the torque tester's serial number"),
                   {"Seriennummer", "Serial number"}, "wzk_serialNumber");
    identification("calibrationLaboratory", record(tt.calibration_number, "the torque tester's calibration number"),
                   {"Kalibriernummer", "Calibration number"}, "wzk_calibrationNumber");
    end();
    // Units are written in the D-SI notation, in which each unit starts with a backslash; the
    // doubled backslashes are C++ escapes, so the document shows \newton\metre.
    start("dcc:measuringEquipmentQuantities");
    equipment_quantity("wzk_maxTorque", {"Oberer Grenzwert", "Max. torque"},
                       number(tt.max_torque, "the torque tester's upper limit"), "\\newton\\metre");
    equipment_quantity("wzk_resolution", {"Skalenteilung", "Resolution"},
                       number(tt.resolution, "the torque tester's resolution"), "\\newton\\metre");
    // The stored fraction becomes percent: 0.002 gives "0.2". The name says k=2, so the figure is
    // taken as already expanded.
    equipment_quantity("wzk_uncertainty", {"Messunsicherheitsintervall (k=2)", "Uncertainty of measurement (k=2)"},
                       number(tt.uncertainty_of_measurement * 100, "the torque tester's uncertainty"), "\\percent");
    end();
    end();
    end();
  }

  void equipment_quantity(const char* ref_type, const bilingual& name, const std::string& value, const char* unit) {
    start("dcc:measuringEquipmentQuantity");
    attribute("refType", ref_type);
    text_element("dcc:name", name);
    si_real(nullptr, value, unit);
    end();
  }

  void influence_conditions() {
    start("dcc:influenceConditions");
    condition("basic_temperature", {"Temperatur", "Temperature"}, number(m_.temperature, "the run's temperature"),
              "\\degreeCelsius");
    condition("basic_humidityRelative", {"Feuchtigkeit", "Humidity"}, number(m_.humidity, "the run's humidity"),
              "\\percent");
    end();
  }

  // The inner quantity has no name of its own, because the surrounding condition carries it.
  void condition(const char* ref_type, const bilingual& name, const std::string& value, const char* unit) {
    start("dcc:influenceCondition");
    attribute("refType", ref_type);
    text_element("dcc:name", name);
    start("dcc:data");
    start("dcc:quantity");
    si_real(nullptr, value, unit);
    end();
    end();
    end();
  }

  // One direction of rotation: every value with its judgement, in the order measured.
  void series_result(const series_judgement& s) {
    // The sign of the nominal value holds the direction: positive is clockwise. The first item
    // decides for the whole series, so a series must not mix directions.
    const bool clockwise = m_.measurement_items[s.first]->nominal_value > 0;
    start("dcc:result");
    attribute("refType", clockwise ? "wzk_clockwise" : "wzk_counterClockwise");
    text_element("dcc:name", clockwise ? bilingual{"rechtsdrehend", "clockwise"}
                                       : bilingual{"linksdrehend", "counter-clockwise"});
    start("dcc:data");
    // first and last are inclusive indices into the run's items, whereas values counts from 0
    // within the series. With first = 5, item 7 has its judgement in values[2].
    for (unsigned i = s.first; i <= s.last; ++i) value_list(i, s.values[i - s.first]);
    end();
    end();
  }

  void value_list(unsigned index, const value_judgement& v) {
    const measurement_item& item = *m_.measurement_items[index];
    // Counted from 1 for people: index 0 is "value 1" in a refusal message.
    const std::string which = "value " + std::to_string(index + 1);
    const double w = m_.total_uncertainty();
    // The total uncertainty is relative, so it is scaled by the reference; fabs is needed because
    // counter-clockwise torques are negative. With w = 0.01 and a reference of -50 Nm, u is 0.5
    // Nm.
    const double u = std::fabs(w * v.reference);
    start("dcc:list");
    attribute("refType", "wzk_value");
    // Xa is the value the judgement used, which for some tools is the mean of the series rather
    // than the nominal value stored with the item.
    quantity("wzk_nominalValue",
             {"Anzeige-, Einstell-, Nenn- oder Rechenwert des Kalibriergegenstandes",
              "Nominal value of calibration object"},
             "Xa", number(v.reference, "the nominal value of " + which), "\\newton\\metre");
    // For these tools Xa no longer shows what the tool was set to, so the set value is added as a
    // quantity of its own.
    if (uses_mean_as_nominal_value(m_.to))
      quantity("wzk_setValue", {"Einstellwert", "Set value"}, nullptr,
               number(item.nominal_value, "the set value of " + which), "\\newton\\metre");
    // Carries the time of the reading and the expanded uncertainty 2 * u, matching the coverage
    // factor si_real writes. For u = 0.5 Nm that is 1 Nm.
    quantity("wzk_referenceValue",
             {"Mit Hilfe des Messgeräts bestimmter Bezugswert", "Displayed value of calibration unit"}, "Xr",
             number(item.indicated_value, "the reference value of " + which), "\\newton\\metre",
             xml_date_time(item.ts), number(2 * u, "the uncertainty of " + which));
    // Deviations are fractions like the accuracy, so both are multiplied by 100 here and can be
    // compared directly.
    quantity("wzk_relativeDeviation", {"Relative Abweichung", "Relative deviation"}, "as",
             number(100 * v.deviation, "the deviation of " + which), "\\percent");
    quantity("wzk_permissibleDeviation", {"höchstzulässige Abweichung", "Maximum deviation"}, nullptr,
             number(100 * m_.to.get_accuracy(), "the permissible deviation"), "\\percent");
    // This is the standard uncertainty u itself, half the expanded figure given with Xr.
    quantity("wzk_standardUncertainty", {"Gesamte Standardmessunsicherheit", "Total uncertainty of measurement"}, "u",
             number(u, "the uncertainty of " + which), "\\newton\\metre");
    // Other tools get no such quantity at all, and their stored rise time is not even tested for
    // being finite.
    if (clicks_are_timed(m_.to))
      quantity("wzk_riseTime", {"Anstiegszeit von 80% bis 100% des Zielwerts", "Rise time from 80% to 100% of nominal value"},
               nullptr, number(item.rise_time, "the rise time of " + which), "\\second");
    start("dcc:measurementMetaData");
    start("dcc:metaData");
    attribute("refType", "basic_conformity");
    // Holds for this one value and can differ from the verdict of the run in the statements.
    element("dcc:conformity", conformity_of(v));
    end();
    end();
    end();
  }
};

// The document, written to a file of its own first and given its name only
// when complete.
std::string write_whole(const std::string& text, const std::string& file, existing_file policy) {
  // Turns an existing file into a dcc_refused, so callers handle it like the other refusals. Other
  // write errors pass through unchanged, and the result of write_whole_file is handed up to the
  // caller.
  try {
    return write_whole_file(file, text, policy);
  } catch (const file_exists_error&) {
    throw dcc_refused("the DCC is not written: " + file + " exists");
  }
}

}  // namespace

// Collects the faults of both parties before throwing, so that one message lists them together.
// Checking an already checked result again changes nothing, which lets several functions below
// call this on their own.
dcc_parties checked_dcc_parties(const dcc_parties& configured) {
  std::vector<std::string> missing, faulty;
  check_contact(configured.laboratory, "laboratory_", missing, faulty);
  // A wholly empty customer means the laboratory calibrates for itself and is entered as its own
  // customer below. A partly filled one is checked like the laboratory.
  const bool in_house = is_empty(configured.customer);
  if (!in_house) check_contact(configured.customer, "customer_", missing, faulty);
  if (!missing.empty() || !faulty.empty()) {
    std::string why = "no Digital Calibration Certificate (DCC) is written: ";
    if (!missing.empty())
      why += "the calibration laboratory's identity is incomplete; set " + joined(missing, ", ") +
             " in the station's wzk_gui.conf";
    // The "; " is added only when a list of missing keys stands before it. The faulty texts are
    // full phrases, hence the semicolons between them.
    if (!faulty.empty()) why += std::string(missing.empty() ? "" : "; ") + joined(faulty, "; ");
    throw dcc_refused(why);
  }
  dcc_parties p = configured;
  if (in_house) p.customer = p.laboratory;
  // Done after the customer has been filled in and on the copy, so the caller's settings keep
  // their spelling.
  p.laboratory.country = upper(p.laboratory.country);
  p.customer.country = upper(p.customer.country);
  return p;
}

std::string dcc_document(const measurement& m, const dcc_parties& parties, const std::string& unique_id) {
  e_report_style style;
  // style has no value until report_style_of_norm succeeds, so the order of the two tests matters:
  // the second one is skipped when the norm is unknown.
  if (!report_style_of_norm(m.norm, style) || style == QUICK_CHECK_REPORT)
    throw std::runtime_error("run " + std::to_string(m.id) + " is a \"" + m.norm +
                             "\" run; only ISO 6789 runs have a certificate");
  // Must precede the writer, which judges the run and dereferences its items without testing them.
  require_complete_run(m);
  // The checked copy is dropped, as administrative_data makes its own; this call is there to
  // refuse before any XML is built.
  checked_dcc_parties(parties);  // refused before anything else is looked at
  dcc_writer writer(m);
  return writer.document(parties, unique_id);
}

// The same laboratory, run number and start time always give the same identifier, so writing a
// certificate again does not make a new one. Changing the namespace, the parts or their order
// would give runs with issued certificates new identifiers. The country is put in upper case so
// that "de" and "DE" count as one.
std::string certificate_identifier(const dcc_contact& laboratory, int run_id, const std::string& start_time) {
  // The station's own namespace: identifiers of other systems never coincide with its own.
  static const char* const certificates_of_wzk_station = "5c1f62ff-9a86-420c-85dc-7fc9a2fa43e2";
  // Each part with its length first, so that no two lists of parts make the same name.
  std::string name;
  // "ab" and "c" become "2:ab1:c", while "a" and "bc" become "1:a2:bc"; without the lengths both
  // would be "abc". The lengths count bytes, so an umlaut in UTF-8 counts as two.
  for (const std::string& part :
       {laboratory.name, laboratory.city, upper(laboratory.country), std::to_string(run_id), start_time})
    name += std::to_string(part.size()) + ":" + part;
  return name_based_uuid(certificates_of_wzk_station, name);
}

// "run_7.pdf" gives "run_7.xml". The comparison respects case, so "run_7.PDF" becomes
// "run_7.PDF.xml", and a bare ".pdf" has no stem and becomes ".pdf.xml".
std::string dcc_file_name_beside(const std::string& pdf_file_name) {
  const std::string ext = ".pdf";
  if (pdf_file_name.size() > ext.size() &&
      pdf_file_name.compare(pdf_file_name.size() - ext.size(), ext.size(), ext) == 0)
    return pdf_file_name.substr(0, pdf_file_name.size() - ext.size()) + ".xml";
  return pdf_file_name + ".xml";
}

// The flag chooses between numbering and refusing when the file exists; replacing it is possible
// only through the overload that takes a policy.
std::string write_ISO6789_dcc(const measurement& m, const dcc_parties& parties, const std::string& file,
                              bool numbered) {
  return write_ISO6789_dcc(m, parties, file, numbered ? existing_file::number : existing_file::refuse);
}

std::string write_ISO6789_dcc(const measurement& m, const dcc_parties& parties, const std::string& file,
                              existing_file policy) {
  // The identifier is built from the checked laboratory, so incomplete parties are refused here,
  // before the run itself is looked at.
  const std::string id = certificate_identifier(checked_dcc_parties(parties).laboratory, m.id, m.start_time);
  // The document is complete before write_whole is entered, so a refusal while building it leaves
  // the disk untouched.
  return write_whole(dcc_document(m, parties, id), file, policy);
}

std::string create_ISO6789_dcc(db_connection* db, int measurement_id, const dcc_parties& parties, const std::string& file,
                               bool numbered) {
  // The run lives in this function until the file is written, as the writer refers to it instead
  // of copying it.
  measurement m;
  m.load_with_id(db, measurement_id);
  return write_ISO6789_dcc(m, parties, file, numbered);
}
