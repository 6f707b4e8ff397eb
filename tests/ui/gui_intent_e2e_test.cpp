// The window stores only what the operator meant: records the station's
// checks refuse are refused in the command line's words, numbers take a
// decimal comma, empty ambient fields are no zeros, a record is retired and
// a run given up only on "Ja", a start reads its records again, an id field
// loads on Enter, and a stray press of "Bestätigung" confirms nothing later.
// Driven with xdotool; the SQLite file and the raw logs are read afterwards.
#include <csignal>
#include <map>

#include "../common/record_check_cases.h"
#include "number_text.h"
#include "utf8_text.h"
#include "window_at_work.h"
#include "x_environment.h"

namespace {

::testing::Environment* const x = ::testing::AddGlobalTestEnvironment(new x_environment);

using namespace record_check_cases;

struct window_intent : window_at_work {
  int rows(const std::string& table) { return std::stoi(sql("SELECT count(*) FROM " + table)); }

  // Waits for the alert or question, keeps a screenshot and answers it with keys.
  bool answer_dialog(const std::string& keys, const std::string& shot = "") {
    std::string d;
    if (!wait_until([&] { return !(d = dialog()).empty(); }, 10)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!shot.empty()) screenshot(shot, d);
    key(d, keys);
    return wait_until([&] { return dialog().empty(); }, 10);
  }

  // The question's buttons, in the question's coordinates (its size depends on its text).
  std::string wait_for_question() {
    std::string d;
    wait_until([&] { return !(d = dialog()).empty(); }, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return d;
  }
  void click_in_question(const std::string& question, bool yes) {
    const std::string geometry = shell("xdotool getwindowgeometry " + question);
    int w = 0, h = 0;
    std::sscanf(geometry.substr(geometry.find("Geometry: ") + 10).c_str(), "%dx%d", &w, &h);
    // "Ja" at the bottom right, "Nein" (the default button) left of it.
    gui_run::click(question, yes ? w - 65 : w - 185, h - 21);
  }

  // Every line of the raw log a whole record: a torque, a tab, a flag.
  static bool whole_records(const std::string& log) {
    if (log.empty() || log.back() != '\n') return false;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("#", 0) == 0) continue;
      char* end = nullptr;
      c_strtod(line.c_str(), &end);
      if (end == line.c_str() || (std::string(end) != "\t0" && std::string(end) != "\t1")) return false;
    }
    return true;
  }
  std::string newest_raw_log() {
    std::string newest;
    for (const auto& e : std::filesystem::directory_iterator(station.path("logfiles")))
      if (e.path().extension() == ".log" && e.path().filename().string().rfind("wzk_", 0) != 0)
        newest = std::max(newest, e.path().string());
    return newest;
  }
};

// ---- the record checks, as the command line's tests use them

// What the tool panel shows for a record: its fields' texts, the type's
// place in the menu and whether the accuracy is the manufacturer's.
struct tool_panel {
  std::map<std::string, std::string> text;
  int type = 0;
  bool manufacturer_accuracy = false;
};

std::string field_text(double v, double scale) {
  // A number beyond a double's range is what an operator types to reach an infinity.
  if (std::isinf(v)) return v > 0 ? "1e309" : "-1e309";
  return number_text(v * scale);
}

tool_panel panel_of(const test_object& to) {
  tool_panel p;
  p.text = {{"equipment", to.equipment_number},
            {"serial", to.serial_number},
            {"manufacturer", to.manufacturer},
            {"model", to.model},
            {"lever", field_text(to.lever_length, 100)},
            {"min", field_text(to.min_torque, 1)},
            {"max", field_text(to.max_torque, 1)},
            {"resolution", field_text(to.resolution, 1)},
            {"peak", field_text(to.peak_trigger2_factor, 100)},
            {"accuracy", field_text(to.accuracy, 100)}};
  p.type = type_class_id(to.get_type_class());
  p.manufacturer_accuracy = to.accuracy != 0;
  return p;
}

// A case the window can be given: its fields hold typed numbers, never a
// NaN, and its type and direction are in the menus.
bool typeable(const test_object& to) {
  for (double v : {to.lever_length, to.min_torque, to.max_torque, to.resolution, to.peak_trigger2_factor, to.accuracy})
    if (std::isnan(v)) return false;
  // Keys give UTF-8 only; bytes that are none come from other programs' databases.
  for (const std::string* text : {&to.equipment_number, &to.serial_number, &to.manufacturer, &to.model, &to.attachments})
    if (!is_valid_utf8(*text)) return false;
  return type_class_id(to.get_type_class()) >= 0 && to.dir_of_rotation == 0;
}

TEST_F(window_intent, ToolsTheChecksRefuseAreNotStoredAndSayWhyInTheCommandLinesWords) {
  start_window({"1", "run.sim"});
  const std::map<std::string, point> where = {
      {"equipment", equipment}, {"serial", serial},       {"manufacturer", manufacturer}, {"model", model},
      {"lever", lever_length},  {"min", min_torque},      {"max", max_torque},           {"resolution", resolution},
      {"peak", peak_detection}, {"accuracy", accuracy}};
  click(tool_new);
  tool_panel shown;  // what the panel holds now: "neu" empties it
  for (auto& [name, at] : where) shown.text[name] = "";
  int n = rows("test_object"), tried = 0;
  for (const tool_case& c : tool_cases()) {
    test_object base = valid_tool();
    base.equipment_number = std::string("W-") + c.name;
    test_object record = changed(base, c);
    if (!typeable(record)) continue;
    // The panel has a peak detection field for click tools only.
    if (record.DIN_type == "I" && record.peak_trigger2_factor != 0) set_type(record, "IIA");
    SCOPED_TRACE(c.name);
    ++tried;
    const tool_panel wanted = panel_of(record);
    if (wanted.type != shown.type) {
      click(type_choice);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const int steps = wanted.type - shown.type;
      std::string keys;
      for (int i = 0; i < std::abs(steps); ++i) keys += steps > 0 ? " Down" : " Up";
      shell("xdotool key --delay 50" + keys + " Return");
    }
    if (wanted.manufacturer_accuracy != shown.manufacturer_accuracy)
      click(wanted.manufacturer_accuracy ? manufacturer_accuracy : accuracy_from_standard);
    // Fields the type hides keep their text; the record checks do not ask them.
    const std::string code = record.get_type_class();
    for (auto& [name, at] : where) {
      if (wanted.text.at(name) == shown.text[name]) continue;
      if (name == "min" && test_object::has_fixed_trigger(code)) continue;
      if (name == "resolution" && test_object::has_no_scale(code)) continue;
      if (name == "peak" && record.DIN_type != "II") continue;
      if (name == "accuracy" && !wanted.manufacturer_accuracy) continue;
      set_text(at, wanted.text.at(name));
      shown.text[name] = wanted.text.at(name);
    }
    shown.type = wanted.type;
    shown.manufacturer_accuracy = wanted.manufacturer_accuracy;
    const std::string refusal = expected_refusal(c);
    const int refusals = count_in("stderr", "ERROR: the tool was not saved: ");
    const int these = count_in("stderr", "ERROR: the tool was not saved: " + refusal + "\n");
    click(tool_save);
    if (refusal.empty()) {
      ++n;
      ASSERT_TRUE(wait_until([&] { return rows("test_object") == n; }, 5)) << station.read("stderr");
      EXPECT_EQ(sql("SELECT active, equipment_number, DIN_type || DIN_class FROM test_object WHERE id = "
                    "(SELECT max(id) FROM test_object)"),
                "1|" + record.equipment_number + "|" + code);
      // The next case starts from a copy of the stored record.
      click(tool_copy);
      shown.text["equipment"] = shown.text["serial"] = "";
      continue;
    }
    ASSERT_TRUE(answer_dialog("Return", std::string("tool_refused_") + c.name))
        << "no alert; the window: " << screenshot(std::string("tool_not_refused_") + c.name, window) << "\n"
        << station.read("stderr");
    EXPECT_EQ(count_in("stderr", "ERROR: the tool was not saved: " + refusal + "\n"), these + 1)
        << station.read("stderr");
    EXPECT_EQ(count_in("stderr", "ERROR: the tool was not saved: "), refusals + 1);
    EXPECT_EQ(rows("test_object"), n);
  }
  EXPECT_GE(tried, 20);
  click(tool_abort);
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

TEST_F(window_intent, OperatorsTheChecksRefuseAreNotStoredAndSayWhyInTheCommandLinesWords) {
  start_window({"1", "run.sim"});
  int n = rows("test_person");
  for (const operator_case& c : operator_cases()) {
    const test_person record = changed(valid_operator(), c);
    if (std::isnan(record.uncertainty) || !is_valid_utf8(record.name) || !is_valid_utf8(record.supervisor)) continue;
    SCOPED_TRACE(c.name);
    click(person_new);
    set_text(person_name, record.name);
    set_text(person_supervisor, record.supervisor);
    set_text(person_uncertainty, field_text(record.uncertainty, 100));
    const std::string refusal = expected_refusal(c);
    const int refusals = count_in("stderr", "ERROR: the operator was not saved: ");
    const int these = count_in("stderr", "ERROR: the operator was not saved: " + refusal + "\n");
    click(person_save);
    if (refusal.empty()) {
      ++n;
      ASSERT_TRUE(wait_until([&] { return rows("test_person") == n; }, 5)) << station.read("stderr");
      continue;
    }
    ASSERT_TRUE(answer_dialog("Return")) << "no alert";
    EXPECT_EQ(count_in("stderr", "ERROR: the operator was not saved: " + refusal + "\n"), these + 1)
        << station.read("stderr");
    EXPECT_EQ(count_in("stderr", "ERROR: the operator was not saved: "), refusals + 1);
    EXPECT_EQ(rows("test_person"), n);
    click(person_abort);
  }
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

TEST_F(window_intent, AnActiveToolsEquipmentNumberIsTakenOnceAndOtherFailuresSayTheirOwnCause) {
  start_window({"1", "run.sim"});
  // A copy of tool 1 under the number of the active tool 2.
  click(tool_copy);
  type_into(equipment, "PM-0102");
  type_into(serial, "S-9");
  click(tool_save);
  ASSERT_TRUE(answer_dialog("Return", "tool_number_taken"));
  EXPECT_EQ(count_in("stderr", std::string("ERROR: the tool was not saved: ") + UNIQUE_EQUIPMENT_NUMBER + "\n"), 1)
      << station.read("stderr");
  EXPECT_EQ(rows("test_object"), 2);
  // Retired by another program, tool 2 leaves its number free.
  EXPECT_EQ(shell(std::string(WZK_CLI) + " retire-tool --db '" + station.path("kalvimo.db") + "' 2 2>&1"), "1");
  click(tool_save);
  ASSERT_TRUE(wait_until([&] { return rows("test_object") == 3; }, 5)) << station.read("stderr");
  EXPECT_EQ(sql("SELECT active, equipment_number FROM test_object WHERE id = 3"), "1|PM-0102");

  // A database another program holds locked: the alert says so, not that
  // the number is taken.
  const std::string lock = "sqlite3 '" + station.path("kalvimo.db") +
                           "' 'BEGIN EXCLUSIVE;' '.shell sleep 15' 'COMMIT;' >/dev/null 2>&1 & echo $!";
  const std::string holder = shell(lock);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  click(tool_copy);
  type_into(equipment, "PM-0301");
  type_into(serial, "S-10");
  click(tool_save);
  ASSERT_TRUE(answer_dialog("Return", "tool_save_locked"));
  shell("kill " + holder);
  const std::string err = station.read("stderr");
  EXPECT_NE(err.find("ERROR: the tool was not saved: "), std::string::npos) << err;
  EXPECT_NE(err.find("locked"), std::string::npos) << err;
  EXPECT_EQ(count_in("stderr", UNIQUE_EQUIPMENT_NUMBER), 1) << err;
  ASSERT_TRUE(wait_until([&] { return shell("sqlite3 '" + station.path("kalvimo.db") + "' 'SELECT 1' 2>&1") == "1"; }, 20));
  EXPECT_EQ(rows("test_object"), 3);
  click(tool_abort);
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

// Another station retires (or edits) the tool this window shows: its edit
// and its "löschen" are refused with the cause, and nothing is stored.
TEST_F(window_intent, AToolChangedElsewhereIsNeitherEditedNorRetiredAgain) {
  start_window({"1", "run.sim"});
  const std::string changed_elsewhere =
      "Das Werkzeug wurde inzwischen an anderer Stelle geändert oder gelöscht; bitte neu wählen";
  EXPECT_EQ(shell(std::string(WZK_CLI) + " retire-tool --db '" + station.path("kalvimo.db") + "' 1 2>&1"), "2");
  const std::string retired = sql("SELECT equipment_number FROM test_object WHERE id = 1");
  int refused = 0;
  for (const char* number : {"PM-0101", "PM-0109"}) {
    SCOPED_TRACE(number);
    click(tool_edit);
    type_into(model, "Beam 100 neu");
    type_into(equipment, number);
    click(tool_save);
    ASSERT_TRUE(answer_dialog("Return", std::string("tool_changed_elsewhere_") + number));
    EXPECT_EQ(count_in("stderr", "ERROR: the tool was not saved: " + changed_elsewhere + "\n"), ++refused)
        << station.read("stderr");
    click(tool_abort);
  }
  click(tool_delete);
  const std::string question = wait_for_question();
  ASSERT_NE(question, "");
  click_in_question(question, true);
  ASSERT_TRUE(answer_dialog("Return", "tool_retired_elsewhere"));
  EXPECT_EQ(count_in("stderr", "ERROR: tool 1 was not retired: " + changed_elsewhere + "\n"), 1)
      << station.read("stderr");
  EXPECT_EQ(rows("test_object"), 2);
  EXPECT_EQ(sql("SELECT equipment_number FROM test_object WHERE id = 1"), retired);
  EXPECT_EQ(sql("SELECT count(*) FROM test_object WHERE active = 1"), "1");
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

// The window is closed while a tool is being saved into a database that
// another program holds locked: the save fails after the window is gone,
// and that is said on standard error and in the exit status.
// Closing waits for the record save: the window stays, says why, shows the
// save's failure, then ends with a non-zero status and the reason in the log.
TEST_F(window_intent, ARecordSaveThatFailsWhileTheWindowClosesIsShownAndEndsNonZero) {
  start_window({"1", "run.sim"});
  const std::string holder = shell("sqlite3 '" + station.path("kalvimo.db") +
                                   "' 'BEGIN EXCLUSIVE;' '.shell sleep 25' 'COMMIT;' >/dev/null 2>&1 & echo $!");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  click(tool_copy);
  type_into(equipment, "PM-0301");
  type_into(serial, "S-10");
  click(tool_save);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  key(window, "Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_NE(shell("xdotool getwindowname " + window + " 2>/dev/null").find("Wird beendet"), std::string::npos)
      << "the window says that it ends once the save has ended";
  screenshot("closing_while_saving", window);
  int status = wait_for_exit();
  if (status == -1) status = wait_for_exit();  // the save waits for the lock up to ten seconds
  shell("kill " + holder);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(count_in("stderr", "ERROR: the record being saved when the window was closed was not stored"), 1)
      << station.read("stderr");
  const std::string log = station.read("logfiles/wzk_gui.log");
  EXPECT_NE(log.find("ERROR: the record being saved when the window was closed was not stored"), std::string::npos)
      << log;
  EXPECT_NE(log.find("ALERT: Das Drehmoment-Schraubwerkzeug wurde nicht gespeichert"), std::string::npos) << log;
  ASSERT_TRUE(wait_until([&] { return shell("sqlite3 '" + station.path("kalvimo.db") + "' 'SELECT 1' 2>&1") == "1"; }, 20));
  EXPECT_EQ(rows("test_object"), 2);
}

// ---- numbers as a technician types them

struct typed_numbers {
  const char* locale;
  const char* temperature;
  const char* humidity;
  const char* nominal;
  const char* min;
  const char* lever;
};

void PrintTo(const typed_numbers& t, std::ostream* os) { *os << t.locale; }

class window_numbers : public window_intent, public ::testing::WithParamInterface<typed_numbers> {};

TEST_P(window_numbers, TakeADecimalCommaOrPointAndAnEmptyAmbientFieldIsNoZero) {
  const typed_numbers& t = GetParam();
  locale = t.locale;
  station.sql("UPDATE test_object SET dir_of_rotation = 1 WHERE id = 1;");
  const std::string sim =
      simulate("--type IA --direction cw --min 10 --max 100 --procedure quick --nominal 50", "quick.sim");
  start_window({"1", sim});
  screenshot(std::string("ambient_fields_empty_") + t.locale, window);
  click(quick);
  type_into(quick_nominal, t.nominal);
  // Both ambient fields start empty; each is asked for by its name.
  click(start_button);
  ASSERT_TRUE(answer_dialog("Return", std::string("ambient_empty_") + t.locale));
  EXPECT_EQ(count_in("stderr", "start refused: Das Feld \"Kalibriertemperatur [°C]\" ist leer"), 1)
      << station.read("stderr");
  type_into(temperature, t.temperature);
  click(start_button);
  ASSERT_TRUE(answer_dialog("Return"));
  EXPECT_EQ(count_in("stderr", "start refused: Das Feld \"relative Luftfeuchte [%rH]\" ist leer"), 1)
      << station.read("stderr");
  type_into(humidity, "45%");
  click(start_button);
  ASSERT_TRUE(answer_dialog("Return"));
  EXPECT_EQ(count_in("stderr", "start refused: Das Feld \"relative Luftfeuchte [%rH]\" enthält keine Zahl: \"45%\""),
            1)
      << station.read("stderr");
  type_into(humidity, t.humidity);
  click(start_button);
  EXPECT_EQ(wait_for_banner(std::string("decimal_comma_quick_check_") + t.locale, 40), green) << station.read("stderr");
  EXPECT_EQ(sql("SELECT temperature, humidity FROM measurement"), "21.5|45.5");
  EXPECT_EQ(sql("SELECT DISTINCT nominal_value FROM measurement_item"), "50.5");

  // A new tool: the same in the tool panel.
  click(tool_new);
  type_into(equipment, "PM-0900");
  type_into(serial, "K-1");
  type_into(manufacturer, "Werk");
  type_into(model, "M");
  type_into(lever_length, t.lever);
  type_into(min_torque, t.min);
  type_into(max_torque, "100");
  type_into(resolution, "0,5");
  click(tool_save);
  ASSERT_TRUE(wait_until([&] { return rows("test_object") == 3; }, 5)) << station.read("stderr");
  EXPECT_EQ(sql("SELECT lever_length, min_torque, max_torque, resolution FROM test_object WHERE id = 3"),
            "0.425|12.5|100.0|0.5");
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(locales, window_numbers,
                         ::testing::Values(typed_numbers{"C.UTF-8", "21,5", "45,5", "50,5", "12,5", "42,5"},
                                           typed_numbers{"de_DE.UTF-8", "21.5", "45,5", "50.5", "12,5", "42.5"}),
                         [](const ::testing::TestParamInfo<typed_numbers>& i) {
                           return std::string(i.param.locale).substr(0, 1) == "C" ? "C" : "German";
                         });

TEST_F(window_intent, IdFieldsLoadOnEnterOrWhenLeftNotAtEveryKey) {
  station.sql("INSERT INTO test_object VALUES (12, 1, 'PM-0112', 'Z-12', 'Demo', 'Beam 50', 'I', 'A', 0, 0.3, 5, "
              "50, 0.5, '', 0, 0);");
  start_window({"1", "run.sim"});
  const auto loads = [&] { return count_in("logfiles/wzk_gui.log", "search_active_adjacent_test_object returns"); };
  const int at_start = loads();
  // Emptied and typed anew: nothing loads while typing ("" would load tool 1, then "12").
  click(tool_id);
  key(window, "ctrl+a BackSpace");
  type_text("2");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(loads(), at_start);
  key(window, "Return");
  ASSERT_TRUE(wait_until([&] { return loads() == at_start + 1; }, 5));
  EXPECT_NE(station.read("logfiles/wzk_gui.log").rfind("search_active_adjacent_test_object returns 2"),
            std::string::npos);
  // Typed and left for another field: it loads once, when left.
  click(tool_id);
  key(window, "ctrl+a BackSpace");
  type_text("12");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(loads(), at_start + 1);
  click(temperature);
  ASSERT_TRUE(wait_until([&] { return loads() == at_start + 2; }, 5));
  // An emptied field that is left loads nothing and shows its tool again.
  click(tool_id);
  key(window, "ctrl+a BackSpace");
  click(temperature);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(loads(), at_start + 2);
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
  const std::string conf = station.read("wzk_gui.conf");
  EXPECT_NE(conf.find("selected_test_object=12\n"), std::string::npos) << conf;
}

// ---- questions before something is given up

TEST_F(window_intent, AToolIsRetiredOnlyOnYes) {
  start_window({"2", "run.sim"});
  struct answer {
    const char* what;
    std::function<void(const std::string& question)> give;
  } no_answers[] = {
      {"Escape", [&](const std::string& q) { key(q, "Escape"); }},
      {"close box", [&](const std::string& q) { shell(std::string(XCLOSE) + " " + q); }},
      {"Return, the default button", [&](const std::string& q) { key(q, "Return"); }},
      {"Nein", [&](const std::string& q) { click_in_question(q, false); }},
  };
  for (const answer& a : no_answers) {
    SCOPED_TRACE(a.what);
    click(tool_delete);
    const std::string question = wait_for_question();
    ASSERT_NE(question, "");
    a.give(question);
    ASSERT_TRUE(wait_until([&] { return dialog().empty(); }, 5));
    EXPECT_EQ(sql("SELECT active, equipment_number FROM test_object WHERE id = 2"), "1|PM-0102");
  }
  click(tool_delete);
  const std::string question = wait_for_question();
  screenshot("delete_question_yes_no", question);
  click_in_question(question, true);
  EXPECT_TRUE(wait_until([&] { return sql("SELECT active FROM test_object WHERE id = 2") == "0"; }, 5));
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

TEST_F(window_intent, ClosingDuringARunAsksAndYesEndsItLikeStopAndWritesTheConfiguration) {
  station.sql("UPDATE test_object SET dir_of_rotation = 1 WHERE id = 1;");
  const std::string sim = simulate("--type IA --direction cw --min 10 --max 100", "close.sim");
  start_window({"1", sim});
  start_run(iso);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // Escape asks; Escape in the question goes on with the run.
  key(window, "Escape");
  std::string question = wait_for_question();
  ASSERT_NE(question, "");
  screenshot("close_during_run_question", question);
  key(question, "Escape");
  ASSERT_TRUE(wait_until([&] { return dialog().empty(); }, 5));
  // The close box asks too; "Nein" goes on.
  shell(std::string(XCLOSE) + " " + window);
  question = wait_for_question();
  ASSERT_NE(question, "");
  click_in_question(question, false);
  ASSERT_TRUE(wait_until([&] { return dialog().empty(); }, 5));
  const std::string log = newest_raw_log();
  const auto size = std::filesystem::file_size(log);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_GT(std::filesystem::file_size(log), size) << "the run goes on";
  // "Ja" ends it: nothing stored, the raw log closed after a whole record, the configuration written.
  shell(std::string(XCLOSE) + " " + window);
  question = wait_for_question();
  ASSERT_NE(question, "");
  click_in_question(question, true);
  EXPECT_EQ(wait_for_exit(), 0) << station.read("stderr");
  EXPECT_EQ(rows("measurement"), 0);
  EXPECT_TRUE(whole_records(station.read(log.substr(station.dir.string().size() + 1))));
  EXPECT_NE(station.read("wzk_gui.conf").find("selected_test_object=1\n"), std::string::npos);
}

TEST_F(window_intent, TermAndHangupEndARunLikeStopAndWriteTheConfiguration) {
  station.sql("UPDATE test_object SET dir_of_rotation = 1 WHERE id = 1;");
  const std::string sim = simulate("--type IA --direction cw --min 10 --max 100", "signal.sim");
  for (int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    std::filesystem::remove(station.path("wzk_gui.conf"));
    start_window({"1", sim});
    start_run(iso);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::string log = newest_raw_log();
    ASSERT_NE(log, "");
    kill(pid, signal_number);
    EXPECT_EQ(wait_for_exit(), 0) << station.read("stderr");
    EXPECT_EQ(rows("measurement"), 0);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_GT(text.str().size(), 900u * 5) << "seconds of samples";
    EXPECT_TRUE(whole_records(text.str()));
    EXPECT_NE(station.read("wzk_gui.conf").find("selected_test_object=1\n"), std::string::npos);
  }
}

// ---- a start reads its records again

TEST_F(window_intent, StartRefusesAToolRetiredElsewhereAndTakesAnOperatorAsStored) {
  start_window({"1", "run.sim"});
  // Retired by another station while the window shows it.
  EXPECT_EQ(shell(std::string(WZK_CLI) + " retire-tool --db '" + station.path("kalvimo.db") + "' 1 2>&1"), "2");
  start_run(iso);
  ASSERT_TRUE(answer_dialog("Return", "start_retired_tool"));
  EXPECT_EQ(count_in("stderr", "start refused: "), 1);
  EXPECT_NE(station.read("stderr").find("start refused: " + std::string("Das Drehmoment-Schraubwerkzeug 1")),
            std::string::npos)
      << station.read("stderr");
  EXPECT_EQ(rows("measurement"), 0);
  // The operator's uncertainty raised elsewhere: the start judges the stored one.
  type_into(tool_id, "2");
  key(window, "Return");
  station.sql("UPDATE test_person SET uncertainty = 0.05 WHERE id = 1;");
  start_run(iso);
  ASSERT_TRUE(answer_dialog("Return"));
  EXPECT_EQ(count_in("stderr", "start refused: Die erweiterte Messunsicherheit aus Messgerät und Bearbeiter "
                               "(=5.00 %)"),
            1)
      << station.read("stderr");
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

// ---- the confirmation on the instrument

TEST_F(window_intent, AStrayPressOfConfirmDoesNotZeroTheToolLater) {
  station.sql("UPDATE test_object SET dir_of_rotation = 1 WHERE id = 1;");
  // The instrument plays the simulated operator's run without its
  // confirmation flags; each confirmation becomes 20 s of an unloaded tool.
  const std::string sim = simulate("--type IA --direction cw --min 10 --max 100 --procedure iso6789", "iso.sim");
  const std::vector<double> confirmation_starts = write_played_run(sim, station.path("played.sim"), 20);
  ASSERT_EQ(confirmation_starts.size(), 2u) << "the zeroing of the torque tester and of the tool";
  std::ofstream(station.path("wzk.prof")) << "serial = C.4711\nf_max = 100\ndigits = 2\ntorque_file = "
                                          << station.path("played.sim") << "\nfifo_packets = 1000\n";
  std::ofstream(station.path("wzk_gui.conf")) << "selected_test_person=1\nselected_test_object=1\n";
  const std::string profiles = station.path("wzk.prof");
  start_window({}, &profiles);
  start_run(iso);
  const auto started = std::chrono::steady_clock::now();
  // Pressed while the torque tester zeroes itself (or the tool waits for its preload).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  click(confirm_button);
  // The tool's zeroing begins five seconds before the simulated operator's
  // confirmation and waits for a press of its own: a latched press would
  // have completed it, flagging every sample up to it.
  const double tool_zeroing_asks = confirmation_starts[1];
  std::this_thread::sleep_until(started + std::chrono::milliseconds(long((tool_zeroing_asks + 12) * 1000)));
  const std::string log = newest_raw_log();
  ASSERT_NE(log, "");
  std::vector<bool> flags;
  {
    std::ifstream raw(log);
    for (std::string line; std::getline(raw, line);)
      if (line.rfind("#", 0) != 0) flags.push_back(line.size() > 2 && line.compare(line.size() - 2, 2, "\t1") == 0);
  }
  ASSERT_GT(flags.size(), std::size_t((tool_zeroing_asks + 10) * 900)) << "samples up to now";
  int confirmed_while_zeroing = 0;
  for (std::size_t i = std::size_t((tool_zeroing_asks - 4) * 900); i < std::size_t((tool_zeroing_asks + 10) * 900); ++i)
    confirmed_while_zeroing += flags[i];
  EXPECT_EQ(confirmed_while_zeroing, 0);
  EXPECT_EQ(rows("measurement_item"), 0);
  screenshot("stray_confirmation_tool_zeroing_waits", window);
  click(confirm_button);
  EXPECT_EQ(wait_for_banner("stray_confirmation_banner", 120), green) << station.read("stderr");
  EXPECT_EQ(sql("SELECT count(*) FROM measurement_item"), "15");
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

}  // namespace
