/*
 * Holds the behaviour of the calibration records: it classifies tools by their type/class code,
 * derives the permitted deviation and rise time from it, judges measured values and turns records
 * into text. DIN_type and DIN_class are joined into one code, and the classification and the
 * accuracy table work on that code. A run owns its measured values and holds its own operator,
 * tool and tester, from which its uncertainty is computed. The text functions build on one
 * another, the run's calling the one for its values, and the stream operators only pass their
 * result on.
 */
#include "records.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <ctime>
#include <map>
#include <stdexcept>

#include "i18n.h"
#include "number_text.h"

// The result and its terminator must fit the 80 bytes: strftime leaves the buffer's content
// undefined when they do not. localtime_r fills a struct of this call, where localtime would share
// one between callers.
std::string format_localtime(const char* format) {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char buf[80];
  strftime(buf, sizeof buf, format, &local);
  return buf;
}

std::string get_localtime() { return format_localtime("%Y-%m-%d %H:%M:%S"); }

// Peels the decimals off one at a time and remembers the place of the last that is not 0, so zeros
// in between count: 0.05 gives digits 0 and 5, hence 2. The sign and the whole part play no role,
// and a whole number gives 0.
int resolution_to_digits(double d) {
  // Called for every torque drawn; the memo keeps repeated calls a lookup.
  static std::map<double, int> memo;
  auto hit = memo.find(d);
  if (hit != memo.end()) return hit->second;

  double a = std::fabs(d);
  // The addition is half a unit of the twelfth decimal, too small to become a digit itself.
  // Without it 0.3 / 0.1, just under 3 in doubles, would be cut to 2 and followed by nines, giving
  // far too many decimals.
  double f = a - std::floor(a) + 5e-13;  // absorbs representation error such as 0.1 = 0.0999...
  double p = 0.1;
  int last = 0;
  // For 0.125 the digits are 1, 2 and 5, so last ends at 3; the remaining 5e-13 is below one unit
  // of the twelfth place and yields only zeros. Going past twelve places would turn that addition
  // into a digit.
  for (int pos = 1; pos <= 12; ++pos) {
    double digit = std::trunc(f / p);
    f -= digit * p;
    p /= 10;
    if (digit != 0) last = pos;
  }
  memo[d] = last;
  return last;
}

// ---------------------------------------------------------------- test_object

const char* const type_class_codes[12] = {"IA",  "IB",  "IC",  "ID",  "IE",  "IIA",
                                          "IIB", "IIC", "IID", "IIE", "IIF", "IIG"};

// The match is exact, case included, and an empty code gives -1. The index found is also the index
// into type_class_descriptions.
int type_class_id(const std::string& tc) {
  for (int i = 0; i < 12; ++i)
    if (tc == type_class_codes[i]) return i;
  return -1;
}

static bool code_in(const std::string& tc, std::initializer_list<const char*> codes) {
  for (const char* c : codes)
    if (tc == c) return true;
  return false;
}

// Joined without a separator: "II" and "A" give "IIA", the spelling used in type_class_codes.
std::string test_object::get_type_class() const { return DIN_type + DIN_class; }

// Looks at DIN_type alone, so the class may be unknown; a type_id other than 1 or 2 is false.
bool test_object::is_type(int type_id) const {
  return (type_id == 1 && DIN_type == "I") || (type_id == 2 && DIN_type == "II");
}

// These three tests answer false for an unknown code instead of failing, so a false does not prove
// that the code is valid. The fixed-trigger codes are a subset of those without a scale.
bool test_object::is_screwdriver(const std::string& tc) { return code_in(tc, {"ID", "IE", "IID", "IIE", "IIF"}); }
bool test_object::is_screwdriver() const { return is_screwdriver(get_type_class()); }
bool test_object::has_no_scale(const std::string& tc) { return code_in(tc, {"IIB", "IIC", "IIE", "IIF"}); }
bool test_object::has_no_scale() const { return has_no_scale(get_type_class()); }
bool test_object::has_fixed_trigger(const std::string& tc) { return code_in(tc, {"IIB", "IIE"}); }
bool test_object::has_fixed_trigger() const { return has_fixed_trigger(get_type_class()); }

// The range matters only for IB, IC, IE, IIA, IIB and IIC, and exactly 10 still belongs to the
// lower range: IIA with 10 gives 0.06, with 10.5 it gives 0.04. The four lists together cover all
// twelve codes, so the throw is reached only by a code outside type_class_codes.
double test_object::get_accuracy_from_DIN(const std::string& tc, double max_torque) {
  // "> 10" is false for NaN, so a missing range gets the wider tolerance.
  const bool above_10 = max_torque > 10.0;
  if (code_in(tc, {"IA", "ID"})) return 0.06;
  if (code_in(tc, {"IB", "IC", "IE"})) return above_10 ? 0.04 : 0.06;
  if (code_in(tc, {"IIA", "IIB", "IIC"})) return above_10 ? 0.04 : 0.06;
  if (code_in(tc, {"IID", "IIE", "IIF", "IIG"})) return 0.06;
  throw std::runtime_error("Unknown DIN_type and DIN_class combination '" + tc + "'");
}

// Checked here first because the static form knows no id to put in its message.
double test_object::get_accuracy_from_DIN() const {
  if (type_class_id(get_type_class()) < 0)
    throw std::runtime_error("Unknown DIN_type and DIN_class combination '" + get_type_class() + "' of test_object " +
                             std::to_string(id));
  return get_accuracy_from_DIN(get_type_class(), max_torque);
}

std::string unknown_dir_of_rotation_message(const test_object& to) {
  return "Unknown dir_of_rotation " + std::to_string(to.dir_of_rotation) + " of test_object " + std::to_string(to.id);
}

// Only a stored 0 asks for the table, so only then can an unknown code throw.
double test_object::get_accuracy() const { return accuracy != 0 ? accuracy : get_accuracy_from_DIN(); }

// The window is the same for each code and torque; the unnamed parameters are accepted but not
// used.
void test_object::get_timing_from_DIN(const std::string&, double, double& min_t, double& max_t) {
  min_t = 0.5;
  max_t = 4.0;
}

void test_object::get_timing_from_DIN(double torque, double& min_t, double& max_t) const {
  get_timing_from_DIN(get_type_class(), torque, min_t, max_t);
}

// Turns a max_t of 0, which stands for no limit, into infinity, so that holds() needs no special
// case: compared with a plain 0 it would reject every positive rise time. Both ends of the window
// belong to it.
test_object::rise_time_window test_object::rise_time_window_at(double torque) const {
  double min_t = 0, max_t = 0;
  get_timing_from_DIN(torque, min_t, max_t);
  return {min_t, max_t == 0 ? std::numeric_limits<double>::infinity() : max_t};
}

// The order must follow type_class_codes, since an id indexes both tables. N_ only marks the texts
// for translation; the lookup happens at each use, through _().
static const char* const type_class_descriptions[12] = {
    N_("Schlüssel mit Drehstab oder Biegestab"),
    N_("Schlüssel mit festem Gehäuse, mit Skale oder Messuhr oder elektronischer Anzeige"),
    N_("Schlüssel mit festem Gehäuse und elektronischer Messung"),
    N_("Schraubendreher, mit Skale oder Messuhr oder elektronischer Anzeige"),
    N_("Schraubendreher mit elektronischer Messung"),
    N_("Schlüssel, verstellbar, mit Skale oder elektronischer Anzeige"),
    N_("Schlüssel, fest eingestellt"),
    N_("Schlüssel, verstellbar, ohne Skale"),
    N_("Schraubendreher, verstellbar, mit Skale oder elektronischer Anzeige"),
    N_("Schraubendreher, fest eingestellt"),
    N_("Schraubendreher, verstellbar, ohne Skale"),
    N_("Schlüssel mit Biegestabhebel, verstellbar, mit Skale"),
};

// The id is checked before the buffer, so a null description or a len of 0 can be used to ask
// whether an id exists. When -1 is returned the buffer is left untouched.
int test_object::type_class_description_id(int id, char* description, std::size_t len) {
  if (id < 0 || id > 11) return -1;
  if (description == nullptr || len == 0) return 0;
  const char* text = _(type_class_descriptions[id]);
  std::size_t n = std::strlen(text);
  // Leaves room for the terminator: with a len of 10 at most 9 bytes of text are copied.
  if (n >= len) n = len - 1;
  std::memcpy(description, text, n);
  description[n] = '\0';
  return 0;
}

int test_object::type_class_description_str(const std::string& tc, char* description, std::size_t len) {
  int id = type_class_id(tc);
  return id < 0 ? -1 : type_class_description_id(id, description, len);
}

// Numbers are compared exactly, without a tolerance, and a NaN in a compared field makes a record
// unequal even to itself.
bool test_object::equal(const test_object& o) const {
  return id == o.id && active == o.active && equipment_number == o.equipment_number &&
         serial_number == o.serial_number && manufacturer == o.manufacturer && model == o.model &&
         DIN_type == o.DIN_type && DIN_class == o.DIN_class && dir_of_rotation == o.dir_of_rotation &&
         min_torque == o.min_torque && max_torque == o.max_torque && resolution == o.resolution &&
         accuracy == o.accuracy && peak_trigger2_factor == o.peak_trigger2_factor;
}

// ------------------------------------------------------------ measurement

double measurement_item::rel_deviation(double Xa) const { return (Xa - indicated_value) / indicated_value; }

// The deviation is relative to the indicated value, not to Xa: 100 against an indicated 96
// deviates by 4 / 96 = 0.0417, outside 0.04 but inside 0.06. An indicated value of 0 gives NaN or
// an infinity, which no finite tolerance admits.
bool measurement_item::is_in(double tolerance, double Xa) const {
  // A NaN deviation fails the comparison and so is never in.
  return std::fabs(rel_deviation(Xa)) <= tolerance;
}

bool measurement_item::is_in(double tolerance) const { return is_in(tolerance, nominal_value); }

void measurement::add_measurement_item(std::string ts, double nominal_value, double indicated_value,
                                       double rise_time) {
  measurement_items.push_back(
      std::make_unique<measurement_item>(std::move(ts), nominal_value, indicated_value, rise_time));
}

// The vector deletes the item later, so the caller must not, and the item must come from new. It
// must not be null either, since record_text dereferences each item.
void measurement::add_measurement_item(measurement_item* item) { measurement_items.emplace_back(item); }

void measurement::add_measurement_item(std::unique_ptr<measurement_item> item) {
  measurement_items.push_back(std::move(item));
}

// Each stored uncertainty is halved to a standard uncertainty before the two are combined as the
// root of their squares: 0.006 and 0.008 become 0.003 and 0.004, giving 0.005. The result is not
// doubled again.
double measurement::total_uncertainty() const {
  const double u_tt = tt.uncertainty_of_measurement / 2;
  const double u_tp = tp.uncertainty / 2;
  return std::sqrt(u_tt * u_tt + u_tp * u_tp);
}

// ------------------------------------------------------------ record texts

namespace {

// One "label value" line of a record's text.
std::string line(const char* label, const std::string& value) { return label + value + "\n"; }
// Without this overload an int would convert to double and lose digits: 1234567 would read
// "1.23457e+06".
std::string line(const char* label, int value) { return line(label, std::to_string(value)); }
// Six significant digits are kept, so 1234.567 reads "1234.57"; the text is for reading, not for
// restoring the value.
std::string line(const char* label, double value) { return line(label, number_text(value)); }

}  // namespace

std::string record_text(const test_person& r) {
  return "test_person:\n" +
         line("  id          = ", r.id) +
         line("  name        = ", r.name) +
         line("  supervisor  = ", r.supervisor) +
         line("  uncertainty = ", r.uncertainty);
}

// The label of equipment_number is test_equipment_nr, and active is written as 1 or 0.
std::string record_text(const test_object& r) {
  return "test_object:\n" +
         line("  id                   = ", r.id) +
         line("  active               = ", r.active ? 1 : 0) +
         line("  test_equipment_nr    = ", r.equipment_number) +
         line("  serial_number        = ", r.serial_number) +
         line("  manufacturer         = ", r.manufacturer) +
         line("  model                = ", r.model) +
         line("  DIN_type             = ", r.DIN_type) +
         line("  DIN_class            = ", r.DIN_class) +
         line("  dir_of_rotation      = ", r.dir_of_rotation) +
         line("  lever_length         = ", r.lever_length) +
         line("  min_torque           = ", r.min_torque) +
         line("  max_torque           = ", r.max_torque) +
         line("  resolution           = ", r.resolution) +
         line("  attachments          = ", r.attachments) +
         line("  accuracy             = ", r.accuracy) +
         line("  peak_trigger2_factor = ", r.peak_trigger2_factor);
}

std::string record_text(const torque_tester& r) {
  return "torque_tester:\n" +
         line("  id                         = ", r.id) +
         line("  serial_number              = ", r.serial_number) +
         line("  manufacturer               = ", r.manufacturer) +
         line("  model                      = ", r.model) +
         line("  next_calibration_date      = ", r.next_calibration_date) +
         line("  calibration_date           = ", r.calibration_date) +
         line("  calibration_number         = ", r.calibration_number) +
         line("  max_torque                 = ", r.max_torque) +
         line("  resolution                 = ", r.resolution) +
         line("  uncertainty_of_measurement = ", r.uncertainty_of_measurement);
}

// Indented one step deeper than the other records, because it also appears inside the text of a
// run.
std::string record_text(const measurement_item& r) {
  return "  measurement_item:\n" +
         line("    ts              = ", r.ts) +
         line("    nominal_value   = ", r.nominal_value) +
         line("    indicated_value = ", r.indicated_value) +
         line("    rise_time       = ", r.rise_time);
}

// Operator, tool and tester appear by id only, while the measured values follow in full, in the
// order they were added.
std::string record_text(const measurement& r) {
  std::string text = "measurement:\n" +
                     line("  id               = ", r.id) +
                     line("  norm             = ", r.norm) +
                     line("  test_person.id   = ", r.tp.id) +
                     line("  test_object.id   = ", r.to.id) +
                     line("  torque_tester.id = ", r.tt.id) +
                     line("  start_time       = ", r.start_time) +
                     line("  end_time         = ", r.end_time) +
                     line("  temperature      = ", r.temperature) +
                     line("  humidity         = ", r.humidity);
  for (const auto& item : r.measurement_items) text += record_text(*item);
  return text;
}

// The numbers are already text when they reach the stream, so its precision and locale do not
// alter them.
std::ostream& operator<<(std::ostream& os, const test_person& r) { return os << record_text(r); }
std::ostream& operator<<(std::ostream& os, const test_object& r) { return os << record_text(r); }
std::ostream& operator<<(std::ostream& os, const torque_tester& r) { return os << record_text(r); }
std::ostream& operator<<(std::ostream& os, const measurement_item& r) { return os << record_text(r); }
std::ostream& operator<<(std::ostream& os, const measurement& r) { return os << record_text(r); }
